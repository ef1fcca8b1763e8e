/*
 * Formats printf-style text into bounded buffers; the variadic forms wrap the va_list forms, and
 * the by-id forms format a string-table text loaded into a stack buffer.
 */
#include "format.h"

#include <cstdio>

#include "strtab.h"

int FormatTextV(char* buf, int size, const char* format, va_list args) {
  if (size <= 0) return 0;
  int n = std::vsnprintf(buf, static_cast<size_t>(size), format, args);
  if (n < 0) {
    buf[0] = '\0';
    return 0;
  }
  // vsnprintf reports the untruncated length; size 10 with 15 characters needed returns 9, the
  // length actually stored.
  return n < size ? n : size - 1;
}

int FormatText(char* buf, int size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatTextV(buf, size, format, args);
  va_end(args);
  return n;
}

int FormatByIdV(char* buf, int size, uint32_t id, va_list args) {
  char format[kMsgFormatMax + 1];
  StrLoad(id, format, sizeof format);
  return FormatTextV(buf, size, format, args);
}

int FormatById(char* buf, int size, uint32_t id, ...) {
  va_list args;
  va_start(args, id);
  int n = FormatByIdV(buf, size, id, args);
  va_end(args);
  return n;
}
