// What the locators, the record-ready changes and the project's settings
// tell the 9-pin engine. Only the drive mode sends: in the sync modes the
// machine leads and the transport follows it. A refused command is shown
// on the 9-pin status line.
#include "mixer/model/settings.h"
#include "mixer/model/timecode.h"
#include "mixer/units/ninepin.h"
#include "mixer/units/ninepinlink.h"
#include "mixer/units/services.h"

namespace {

bool Driving() { return NinePinModeId() == kNinePinModeDrive; }

void SendPosition(uint8_t code, int32_t position) {
  TcRec tc{};
  LocToTimeCode(&tc, position, Settings().TcOffset);
  int status = 0;
  const int ok = NinePinSendTimecode(code, tc, &status);
  NinePinReport(ok, status);
}

void SendByte(uint8_t code, uint32_t value) {
  int status = 0;
  const int ok = NinePinSendByte(code, static_cast<uint8_t>(value), &status);
  NinePinReport(ok, status);
}

void SendFlag(bool on, uint8_t setCode, uint8_t clearCode) {
  int status = 0;
  const int ok = NinePinSend(on ? setCode : clearCode, &status);
  NinePinReport(ok, status);
}

}  // namespace

// The machine hears the now position while the transport stands (while it
// runs the machine runs with it) and every change of the locators.
void NinePinTransportEvent(int event, int32_t position) {
  if (!Driving()) return;
  static const uint8_t kCodes[3] = {kNinePinCueNow, kNinePinInPoint, kNinePinOutPoint};
  if (event < 0 || event > 2) return;
  const int state = TransportState();
  if (event == 0 && (state == kTransportPlaying || state == kTransportRecording)) return;
  SendPosition(kCodes[event], position);
}

// The project's frame-rate code and the time code of position 0; the
// engine needs them in every mode to read and send time code.
void NinePinSetTimecodeFormat(uint32_t code) {
  if (NinePinModeId() == kNinePinModeOff) return;
  SendByte(kNinePinFrameFormat, code);
  SendPosition(kNinePinTcStart, 0);
}

void NinePinSetMachineFlags(uint32_t mode, uint32_t mask) {
  if (!Driving()) return;
  if (mask & kModeOption3) SendFlag((mode & kModeOption3) != 0, kNinePinBit3On, kNinePinBit3Off);
  if (mask & kModeOption4) SendFlag((mode & kModeOption4) != 0, kNinePinBit4On, kNinePinBit4Off);
}
