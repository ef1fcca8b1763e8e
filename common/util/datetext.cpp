/*
 * Packs decimal numbers into BCD and reads BCD bytes back, formatting Take header times and dates
 * through FormatText and the [Intl] settings. The time and date formatters validate or convert the
 * BCD input, then append pieces at the running length n. BcdLocalTime writes the six-byte stamp in
 * the order the header declares.
 */
#include "datetext.h"

#include <cstring>

#include "format.h"
#include "strtab.h"

// Each pass takes the lowest decimal digit into the next nibble, e.g. 1234 becomes 0x1234; digits
// past the eighth are dropped, and 0 gives 0.
uint32_t ToBcd(uint32_t n) {
  uint32_t bcd = 0;
  for (int nibble = 0; nibble < 8 && n != 0; ++nibble, n /= 10) bcd |= (n % 10) << (4 * nibble);
  return bcd;
}

namespace {

int FromBcd(uint8_t bcd) { return (bcd >> 4) * 10 + (bcd & 0x0F); }

bool IsBcd(uint8_t bcd) { return (bcd >> 4) <= 9 && (bcd & 0x0F) <= 9; }

// Only the last two decimal digits are kept, e.g. 2024 becomes 0x24.
uint8_t ByteBcd(int32_t n) { return static_cast<uint8_t>(ToBcd(static_cast<uint32_t>(n % 100))); }

// Letters per month name in the month-names string.
constexpr int kMonthLetters = 3;

}  // namespace

int FormatBcdTime(const IntlTime& intl, uint8_t hour, uint8_t minute, uint8_t second, char* out,
                  int size) {
  int h = FromBcd(hour);
  bool twelveHour = intl.iTime == 0;
  // The designator is chosen from the 0..23 hour before the 12-hour remapping below changes h.
  const char* designator = twelveHour && h < 12 ? intl.s1159 : intl.s2359;
  if (twelveHour) {
    if (h == 0) h = 12;
    else if (h > 12) h -= 12;
  }
  const char* hourFormat = intl.iTLZero || h >= 10 ? "%02d" : "%d";
  int n = FormatText(out, size, hourFormat, h);
  // The BCD bytes printed in hexadecimal show their decimal digits.
  n += FormatText(out + n, size - n, "%s%02X%s%02X", intl.sTime, minute, intl.sTime, second);
  if (designator[0] != '\0') n += FormatText(out + n, size - n, " %s", designator);
  return n;
}

int FormatBcdDate(uint8_t day, uint8_t month, int32_t yearSince1900, char* out, int size) {
  int m = FromBcd(month);
  const char* names = StrText(IDS_MONTH_NAMES);
  // The length check keeps the three-letter read inside the month-names string.
  if (!IsBcd(month) || m < 1 || m > 12 || std::strlen(names) < static_cast<size_t>(m * kMonthLetters)) {
    if (size > 0) out[0] = '\0';
    return 0;
  }
  const char* name = names + (m - 1) * kMonthLetters;
  // Printing the day with %X shows its BCD digits, e.g. 0x07 as "7".
  return FormatText(out, size, "%c%c%c %X, %4u", name[0], name[1], name[2], static_cast<unsigned>(day),
                    static_cast<unsigned>(yearSince1900 + 1900));
}

int LocalTimeStamp(const CivilTime& time, char* out, int size) {
  // The second modulo keeps negative years in 0..99, e.g. -1 gives 99.
  int yy = (time.year % 100 + 100) % 100;
  return FormatText(out, size, "%02d%02d%02d-%02d%02d%02d", yy, time.month, time.day, time.hour,
                    time.minute, time.second);
}

void BcdLocalTime(const CivilTime& time, uint8_t out[kBcdTimeSize]) {
  out[0] = ByteBcd(time.day);
  out[1] = ByteBcd(time.month);
  // The year is binary, not BCD: 2024 gives 124, that is 0x7C.
  out[2] = static_cast<uint8_t>((time.year - 1900) & 0xFF);
  out[3] = ByteBcd(time.hour);
  out[4] = ByteBcd(time.minute);
  out[5] = ByteBcd(time.second);
}
