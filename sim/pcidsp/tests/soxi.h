// What a common audio tool (soxi) reads of a WAV file: the value one of its
// options prints ("-c" channels, "-r" rate, "-b" bits, "-s" samples a
// channel, "-e" encoding), empty when it does not read the file. Whether
// the tool is there at all, and if not, why.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
// Under Wine the tool is the host's, out of reach of a Windows program.
inline bool SoxiPresent() { return false; }
inline const char* SoxiAbsence() { return "soxi is the host's, out of a Windows program's reach (the native builds run it)"; }
inline std::string Soxi(const char*, const std::string&) { return ""; }
#else
inline bool SoxiPresent() { return std::system("command -v soxi >/dev/null 2>&1") == 0; }
inline const char* SoxiAbsence() { return "no soxi on this machine"; }

inline std::string Soxi(const char* option, const std::string& path) {
  const std::string command = std::string("soxi -V1 ") + option + " '" + path + "' 2>/dev/null";
  std::FILE* p = popen(command.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}
#endif
