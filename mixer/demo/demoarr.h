// Writes the demo song as Audio Takes and an arrangement file, through the
// model's Take store, arrangement, marker list and arrangement writer.
#pragma once

#include <cstdint>

// `takeDir` is the Take folder (ending in '\'); `arrPath` the arrangement
// file to write. Takes of the demo's names already in the folder are
// replaced. Sets the project's sample rate (`rate`, Hz), tempo and locators
// for the file. 1 written; 0 failed, with the failing string id in *error.
int MakeDemoArrangement(const char* takeDir, const char* arrPath, uint32_t* error, uint32_t rate = 44100);
