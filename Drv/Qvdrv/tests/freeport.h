// A TCP port on the loopback address that no one listens on, as the system
// hands one out, for tests that start a service of their own ("" when the
// system gives none).
#pragma once

#include <string>

std::string FreePort();
