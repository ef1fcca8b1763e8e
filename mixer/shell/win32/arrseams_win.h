// The arrangement's seam tables filled by the program at start-up
// (arrseams_win.cpp).
#pragma once
#include <string>
#include <vector>

// Connects the arrange editor's record pass, processing runs and overview
// builds to the program (called by ProgramLinksInit).
void ProgramArrangeSeamsInit();
// The start-up seams of the arrangement and its windows that are not set
// (empty in a whole program); start-up shows them in a box.
std::vector<std::string> ProgramUnsetSeams();
