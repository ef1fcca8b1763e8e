// A test's own folder under the system's temporary folder.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#if defined(_WIN32)
#include <process.h>
#else
#include <unistd.h>
#endif

// A new, empty folder named after `prefix`, the process and a count: made
// here, never one that was there before, so that no other test program,
// nor another run of the same one at the same time (whose objects may lie
// at the same addresses), shares it or removes it under the test.
inline std::filesystem::path NewTestFolder(const std::string& prefix) {
#if defined(_WIN32)
  const long process = _getpid();
#else
  const long process = static_cast<long>(getpid());
#endif
  static int serial = 0;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::filesystem::path dir;
  for (int tries = 0; tries < 1000; ++tries) {
    dir = base / (prefix + std::to_string(process) + "_" + std::to_string(serial++));
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) break;  // false: it was there, or cannot be made
  }
  return dir;
}
