// The profile store over the Windows profile functions.
#pragma once

#include "common/util/profile.h"

// The store over GetPrivateProfileStringA and WritePrivateProfileStringA;
// the program installs it with SetProfile at start-up.
Profile& WindowsProfile();

// While on, WindowsProfile() reads each file once, section by section
// through the profile functions, and answers later reads of it from memory
// with the values and lengths those functions give; a value they might give
// otherwise (a quoted one, one outside ASCII) is still read from the file.
// Any write forgets what was read. The program turns it on for its start-up,
// which reads hundreds of keys, and off once the main frame stands, so that
// files changed after that are read as they are.
void SetWindowsProfileCaching(bool on);
