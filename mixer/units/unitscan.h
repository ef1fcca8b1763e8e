// The unit scan behind the unit configuration dialog: the devices of this
// machine that the unit table would open, and the path lists of the ini keys
// QV32DevicePath and CorbDevicePath in the form OpenUnits reads them.
#pragma once

#include <string>
#include <vector>

struct UnitScan {
  std::vector<std::string> hosts;  // host-interface units ("Qvdev<n>")
  std::vector<std::string> cards;  // RQ7/Corbelle and Dunvell cards ("Qvcbl<n>", "Qvdnv<n>")
};

// Device numbers tried per name stem. The driver numbers each stem's devices
// from 0 and never reuses a number while it is loaded, so a removed board can
// leave a gap below a later one.
constexpr int kUnitScanNumbers = 16;

// Opens and closes every device name the driver gives units and cards, and
// keeps those that answer as the unit table's open would accept them.
UnitScan ScanUnitDevices();

// The paths of a key's value: words separated by one or more blanks.
std::vector<std::string> SplitUnitPaths(const char* list);
// The paths joined by single blanks.
std::string JoinUnitPaths(const std::vector<std::string>& paths);
