// The arrangement's seam tables filled by the program at start-up
// (arrseams_win.cpp).
#pragma once

// Connects the arrange editor's record pass, processing runs and overview
// builds to the program (called by ProgramLinksInit).
void ProgramArrangeSeamsInit();
