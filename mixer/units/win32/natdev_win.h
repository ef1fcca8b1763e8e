// The program's native devices: qvNatDev.dll bound by name and the link's
// devices opened over it.
#pragma once

#include "mixer/units/natlink.h"

// The library's calls; null when qvNatDev.dll (or the recorder library
// under it) cannot be loaded.
const NatDevApi* NatDevLibraryApi();
