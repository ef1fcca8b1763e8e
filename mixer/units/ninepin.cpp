/*
 * Sends one-byte-command requests to the device behind unit 1's interface and keeps a single
 * status line for display. Every request goes through Exchange, which resends while the engine
 * answers busy and, on failure, reports the reply's second byte as the status. The Send and Query
 * helpers only pack their arguments as BCD or raw bytes and unpack the reply bytes after the
 * first. Status messages are composed into one shared line holding class, code, colour, hold count
 * and text; NinePinShowStatus both changes and ticks that line, drawing through a hook the caller
 * installs.
 */
#include "mixer/units/ninepin.h"

#include <cstdio>
#include <cstring>

#include "mixer/model/timecode.h"
#include "mixer/units/unittable.h"
#include "mixer/units/unitops.h"

namespace {

// Runs one request with the busy retry: the first send and at most 1000
// re-sends while the engine answers busy. The reply is preset to {1, 255}
// with zeroed data before every exchange, so an exchange that writes nothing
// reads as error status 255.
int Exchange(const uint8_t* request, int length, uint8_t* reply, int capacity, int* replyLength,
             int* status) {
  for (int sends = 0;; ++sends) {
    std::memset(reply, 0, static_cast<size_t>(capacity));
    reply[0] = 1;
    reply[1] = 255;
    *replyLength = NinePinIo(request, length, reply, capacity);
    // Any first byte other than 1 means success, and no status is reported then.
    if (reply[0] != 1) return 1;
    // Busy answers are resent up to the limit; the final busy answer is then reported as the
    // status, like any other error.
    if (reply[1] != kNinePinBusy || sends == kNinePinMaxResends) {
      if (status) *status = reply[1];
      return 0;
    }
  }
}

int Plain(const uint8_t* request, int length, int* status) {
  uint8_t reply[2];
  int n;
  return Exchange(request, length, reply, sizeof reply, &n, status);
}

void TcFromBcd(const uint8_t* bytes, TcRec* tc) {
  tc->Hours = static_cast<uint8_t>(FromBcd(bytes[0]));
  tc->Minutes = static_cast<uint8_t>(FromBcd(bytes[1]));
  tc->Seconds = static_cast<uint8_t>(FromBcd(bytes[2]));
  tc->Frames = static_cast<uint8_t>(FromBcd(bytes[3]));
  tc->SubFrames = 0;
}

// The one status line shared by composing, ticking and drawing; it starts as class 0 with empty
// text.
NinePinStatusLine line = {0, 0, 0, {}, 0};
NinePinDrawFn drawHook = nullptr;

constexpr uint32_t kBlack = 0x000000, kRed = 0x0000FF, kBlue = 0xFF0000;

const char* const kRefused[] = {
    "APP ERR: Unknown Command or Invalid Parameters!", "APP ERR: Wrong mode!",
    "No device connected!", "No tape!", "FIRMW ERR: Overrun!"};
const char* const kDeviceResponse[] = {
    "Device response: Unknown command!", "Device response: Checksum error!",
    "Device response: Parity error!",    "Device response: Overrun error!",
    "Device response: Framing error!",   "Device response: Time out!"};
const char* const kConfirmed[] = {
    "Device locator position adopted.", "Device STOP command adopted.", "Device PLAY command adopted.",
    "Device REWIND command adopted.", "Device FORWARD command adopted."};

// The format takes at most one unsigned argument; an empty format leaves empty text, which callers
// then overwrite with a fixed message.
void Set(int cls, uint32_t code, uint32_t color, int hold, const char* format, uint32_t arg = 0) {
  line.cls = cls;
  line.code = code;
  line.color = color;
  line.hold = hold;
  std::snprintf(line.text, sizeof line.text, format, arg);
}

// Builds the text, colour and hold of a message class.
void Compose(int cls, uint32_t code) {
  switch (cls) {
    case 3:
      if (code >= 1 && code <= 5) {
        // Codes 3 and 4 show in black and the other refusals in red; every class-3 message holds
        // for 40 ticks.
        Set(cls, code, code == 3 || code == 4 ? kBlack : kRed, 40, "");
        std::snprintf(line.text, sizeof line.text, "%s", kRefused[code - 1]);
      } else {
        Set(cls, code, kRed, 40, "FIRMW ERR: Unknown code! (0x%08X)", code);
      }
      return;
    case 4: {
      // Only the low byte picks the message; the upper 24 bits are shown, as six hex digits, only
      // for 230 to 232.
      uint32_t low = code & 0xFF;
      const char* fixed = nullptr;
      uint32_t color = kBlack;
      int hold = 0;
      switch (low) {
        case 64: fixed = "Initializing device (Device ID)"; break;
        case 65: fixed = "Initializing device (Status sense)"; break;
        case 66: fixed = "Initializing device (Time sense)"; break;
        case 209: fixed = "FIRMW ERR: Buffer overflow! -> Inactive"; color = kRed; break;
        case 210: fixed = "FIRMW ERR: Internal error! -> Inactive"; color = kRed; break;
        case 211: fixed = "Communication error! -> Inactive"; break;
        case 212: fixed = "Communication time out! -> Inactive"; break;
        case 230: Set(cls, code, kRed, 0, "Invalid device response! (0x%06X) -> Inactive", code >> 8); return;
        case 231: Set(cls, code, kRed, 0, "Unrecognized device response! (0x%06X) -> Inactive", code >> 8); return;
        case 232:
          Set(cls, code, kRed, 0, "FIRMW ERR: Unexpected device response! (0x%06X) -> Inactive", code >> 8);
          return;
        default:
          // Low bytes 224 to 229 index the device-response texts in order and hold for 40 ticks;
          // the fixed 209 to 212 texts hold 0, so they stay until replaced.
          if (low >= 224 && low <= 229) {
            fixed = kDeviceResponse[low - 224];
            hold = 40;
          } else {
            Set(cls, code, kRed, 40, "FIRMW ERR: Unknown status code! (0x%08X)", code);
            return;
          }
      }
      Set(cls, code, color, hold, "");
      std::snprintf(line.text, sizeof line.text, "%s", fixed);
      return;
    }
    case 5:
      Set(cls, code, kBlue, 40, "");
      // A code above 4 keeps the blue line with empty text.
      if (code <= 4) std::snprintf(line.text, sizeof line.text, "%s", kConfirmed[code]);
      return;
    case 6:
      Set(cls, code, kBlack, 0, "Inactive");
      return;
    default:
      Set(cls, code, kBlack, 0, "");
      return;
  }
}

void Draw(void* window) {
  // Nothing is drawn without a window or a hook, but the line has changed anyway.
  if (window && drawHook) drawHook(window, line.text, line.color, kNinePinStatusBackground);
}

}  // namespace

int NinePinIo(const uint8_t* request, int length, uint8_t* reply, int capacity) {
  UnitHandle h = kNoUnitHandle;
  const UnitOps* ops = UnitInterface(1, &h);
  // Returns 0 bytes without a unit interface, with an empty request or with a reply too small for
  // the two status bytes, so Exchange then sees its preset error.
  if (!ops || length < 1 || capacity < 2) return 0;
  return ops->UnitOpNinePinIo(h, request, static_cast<uint32_t>(length), reply, static_cast<uint32_t>(capacity));
}

uint8_t ToBcd(int value) {
  if (value < 0) value = 0;
  // Keeps the last two decimal digits: 123 becomes 23, stored as 0x23; negatives become 0x00.
  value %= 100;
  return static_cast<uint8_t>(value / 10 << 4 | value % 10);
}
// Reads each nibble as one digit: 0x59 gives 59.
int FromBcd(uint8_t bcd) { return (bcd >> 4) * 10 + (bcd & 0x0F); }

int NinePinSend(NinePinCmd code, int* status) { return Plain(&code, 1, status); }

int NinePinSendByte(NinePinCmd code, uint8_t value, int* status) {
  const uint8_t request[2] = {code, value};
  return Plain(request, 2, status);
}

int NinePinSendTimecode(NinePinCmd code, const TcRec& tc, int* status) {
  const uint8_t request[5] = {code, ToBcd(tc.Hours), ToBcd(tc.Minutes), ToBcd(tc.Seconds), ToBcd(tc.Frames)};
  return Plain(request, 5, status);
}

int NinePinQueryValue(NinePinCmd code, uint32_t* value, int* status) {
  uint8_t reply[5];
  int n = 0;
  *value = 0;
  if (!Exchange(&code, 1, reply, sizeof reply, &n, status)) return 0;
  // The bytes after the first, up to the reply length, read little-endian: a reply of length 3
  // ending in 0x34, 0x12 gives 0x1234.
  for (int i = n - 1; i >= 1; --i) *value = *value << 8 | reply[i];
  return 1;
}

int NinePinQueryTimecode(NinePinCmd code, TcRec* tc, int* status) {
  uint8_t reply[5];
  int n = 0;
  *tc = TcRec{};
  if (!Exchange(&code, 1, reply, sizeof reply, &n, status)) return 0;
  // Hours, minutes, seconds and frames follow the first byte; subframes are cleared.
  TcFromBcd(reply + 1, tc);
  return 1;
}

int NinePinSend0D(uint8_t a, uint8_t b, int* status) {
  const uint8_t request[4] = {0x0D, 0x00, a, b};
  return Plain(request, 4, status);
}

int NinePinQuery19(int32_t* value, int* status) {
  uint8_t reply[3];
  int n = 0;
  const NinePinCmd code = 0x19;
  if (!Exchange(&code, 1, reply, sizeof reply, &n, status)) {
    *value = -1;
    return 0;
  }
  *value = reply[1] * 256 + reply[2];
  return 1;
}

int NinePinSend36(const TcRec& tc, int* status) {
  // Only the seconds and frames are sent.
  const uint8_t request[3] = {0x36, ToBcd(tc.Seconds), ToBcd(tc.Frames)};
  return Plain(request, 3, status);
}

int NinePinSend39(int first, int second, int* status) {
  // `first` sets bit 0 and `second` sets bit 1, so both together give 3.
  return NinePinSendByte(0x39, static_cast<uint8_t>((first ? 1 : 0) + (second ? 2 : 0)), status);
}

int NinePinQuery4F(uint32_t* value, int* status) {
  uint8_t reply[3];
  int n = 0;
  const NinePinCmd code = 0x4F;
  *value = 0;
  if (!Exchange(&code, 1, reply, sizeof reply, &n, status)) return 0;
  *value = reply[1] + reply[2] * 256u;
  return 1;
}

int NinePinSend80(uint16_t value, int* status) {
  // High byte first.
  const uint8_t request[3] = {0x80, static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return Plain(request, 3, status);
}

// The reply holds at most five data bytes: the first two are the two bytes,
// and the time code's four BCD bytes start at the second (which is both the
// second byte and the hours).
int NinePinQuery9F(uint8_t* a, uint8_t* b, TcRec* tc, int* status) {
  uint8_t reply[6];
  int n = 0;
  const NinePinCmd code = 0x9F;
  *a = 0;
  *b = 0;
  *tc = TcRec{};
  if (!Exchange(&code, 1, reply, sizeof reply, &n, status)) return 0;
  *a = reply[1];
  *b = reply[2];
  TcFromBcd(reply + 2, tc);
  return 1;
}

int NinePinSendA5(const TcRec& tc, int* status) {
  const uint8_t request[3] = {0xA5, ToBcd(tc.Seconds), ToBcd(tc.Frames)};
  return Plain(request, 3, status);
}

void NinePinDeviceName(int32_t type, char* text, int size) {
  if (size <= 0) return;
  text[0] = 0;
  // A type of -1 leaves the text empty.
  if (type == -1) return;
  // Only bits 0 to 7 and 12 to 15 are kept: 0x1234 shows as "1034", and only the all-ones pattern
  // gets a name instead of a number.
  uint32_t masked = static_cast<uint32_t>(type) & 0xF0FF;
  // The machines of this system's own maker; others are shown by number.
  if (masked == 0xF0FF)
    std::snprintf(text, static_cast<size_t>(size), "Quorvale");
  else
    std::snprintf(text, static_cast<size_t>(size), "%04X", static_cast<unsigned>(masked));
}

const NinePinStatusLine& NinePinStatus() { return line; }
void SetNinePinDraw(NinePinDrawFn draw) { drawHook = draw; }

int NinePinShowStatus(int cls, uint32_t code, void* window) {
  switch (cls) {
    case 1:
      // Class 1 is a tick: a held message counts down, and when it reaches zero the line is
      // cleared to class 0 and redrawn. A hold of 0 never expires this way.
      if (line.hold > 0 && --line.hold == 0) {
        Compose(0, code);
        Draw(window);
      }
      return line.cls;
    case 2:
      // Class 2 redraws the line unchanged.
      Draw(window);
      return line.cls;
    case 7: {
      // Class 7 shows "Inactive" unless the line already shows one of the errors that end in "->
      // Inactive" (low byte 209 to 212 or 230 to 232), whose text is kept.
      bool keep = line.cls == 4 && (((line.code & 0xFF) >= 209 && (line.code & 0xFF) <= 212) ||
                                    ((line.code & 0xFF) >= 230 && (line.code & 0xFF) <= 232));
      if (!keep) {
        Compose(6, 0);
        Draw(window);
      }
      return line.cls;
    }
    default:
      // Any other class, including 3 to 6 and unknown ones, is composed anew; an unknown class
      // gives an empty black line.
      Compose(cls, code);
      Draw(window);
      return line.cls;
  }
}
