/*
 * Connects a control-surface library to the host program. ConsoleBind stores both interfaces, and
 * ConsoleLinkRegister registers the command and query callbacks, then pushes the current
 * transport, rates, locators, markers, mixer, tracks and modes. Every later ConsoleSend call goes
 * through Send, which drops it unless linked. ConsoleCommandProc filters incoming commands and
 * dispatches them to the motion, transport, locate, nudge, mode and other handlers, and
 * ConsoleQueryProc writes answers into the caller's word or record. Jog, scrub and shuttle state
 * is kept in file statics, and ConsoleShuttleStep advances the shuttle by elapsed time.
 */
#include "mixer/units/console.h"

#include <algorithm>
#include <cstring>

namespace {

// ConsoleBind sets these; ConsoleCommandProc refuses commands until gHost is set and the link is
// up, and the handlers then use gHost directly.
const ConsoleLib* gLib = nullptr;
ConsoleHost* gHost = nullptr;
bool gLinked = false;
// gShuttleSpeed is the step Nudge sets while shuttling, gScrubTarget the last scrub position, and
// gLastTick the host time of the previous shuttle step.
int gMotion = kMotionNone;
int32_t gShuttleSpeed = 0;
int32_t gScrubTarget = 0;
uint32_t gLastTick = 0;

constexpr int kStopped = 2, kRecording = 4;
// The play/record mode bits the surface shows and sets: its mode bit 1 is
// the loop (the seamless loop of the surface), 2 and 4 the two options.
constexpr uint32_t kModeLoopBit = 0x1, kModeBit8 = 0x8, kModeBit16 = 0x10;
constexpr uint32_t kModeMask = kModeLoopBit | kModeBit8 | kModeBit16;  // 25
// The main menu's check marks of those bits.
constexpr uint32_t kMenuModeBit8 = 41428, kMenuModeBit16 = 41429, kMenuLoop = 41430;
// ConsoleFrameRateIndex maps a host code to its index here, and the surface is only ever given
// that index.
constexpr uint32_t kFrameCodes[6] = {24, 25, 28, 29, 30, 31};
// Transport keys 0..7 and the commands they run (-1 refused); keys 2, 6 and
// 7 run a second command.
constexpr int kKeyFirst[8] = {15, 13, 3, 1, 0, -1, 6, 7};
constexpr int kKeySecond[8] = {-1, -1, 5, -1, -1, -1, 12, 12};

// Every notification passes through here, so nothing is sent before ConsoleLinkRegister succeeds
// or after ConsoleUnregister.
void Send(int32_t kind, int32_t a, intptr_t b) {
  if (gLinked && gLib != nullptr) gLib->notify(kind, a, b);
}

// Takes int64 so that callers can add steps before the result is held to 0..kConsoleMaxLoc.
int32_t Clamp(int64_t position) {
  return static_cast<int32_t>(std::clamp<int64_t>(position, 0, kConsoleMaxLoc));
}

// One count is half the zoom, and at least 1: zoom 1000 and 3 counts give 1500. The product is
// clamped into int32.
int32_t Step(int32_t steps) {
  return static_cast<int32_t>(std::clamp<int64_t>(
      int64_t{std::max(gHost->Zoom() / 2, 1)} * steps, INT32_MIN, INT32_MAX));
}

// A scrub target is held within one second of the now position.
int32_t ScrubTarget(int64_t target) {
  // With now 100000 and rate 48000, a target of 200000 becomes 148000.
  const int64_t now = gHost->NowLoc(), rate = gHost->SampleRate();
  return Clamp(std::clamp(target, now - rate, now + rate));
}

bool Scrubbing() { return gMotion == kMotionScrubBack || gMotion == kMotionScrubForward; }

}  // namespace

void ConsoleNotifyMixer() {
  if (!gLinked || gHost == nullptr) return;
  const int32_t strips = gHost->MixStripCount();
  Send(kCnMixer, 0, strips);
  for (int32_t s = 0; s < strips; ++s) {
    ConsoleStripRec strip{};
    if (!gHost->MixStrip(s, &strip)) continue;
    Send(kCnMixer, 1, reinterpret_cast<intptr_t>(&strip));
    for (int32_t e = 0; e < strip.elements; ++e) {
      ConsoleElemRec elem{};
      if (gHost->MixElem(s, e, &elem)) Send(kCnMixer, 2, reinterpret_cast<intptr_t>(&elem));
    }
  }
  Send(kCnMixer, 4, 0);
}

namespace {

// a 0 ends any motion: a scrub is ended first, the app windows are re-enabled and now is located
// to itself. It returns 0 when no motion was running. Other values start a motion only from none
// with the transport stopped.
int Motion(int32_t a) {
  if (a == 0) {
    if (gMotion == kMotionNone) return 0;
    if (Scrubbing()) gHost->ScrubEnd();
    gMotion = kMotionNone;
    gShuttleSpeed = 0;
    gHost->EnableAppWindows(1);
    gHost->LocateNow(gHost->NowLoc());
    return 1;
  }
  if (a < kMotionJog || a > kMotionShuttle || gMotion != kMotionNone) return 0;
  if (gHost->TransportState() != kStopped) return 0;
  gHost->EnableAppWindows(0);
  gMotion = a;
  gShuttleSpeed = 0;
  gScrubTarget = gHost->NowLoc();
  // Resetting the tick here makes the first shuttle step measure from the start of the motion.
  gLastTick = gHost->TimeMs();
  return 1;
}

int TransportKey(int32_t a) {
  // Keys are refused during any motion, and key 5 has no command.
  if (a < 0 || a > 7 || kKeyFirst[a] < 0 || gMotion != kMotionNone) return 0;
  gHost->TransportCommand(kKeyFirst[a]);
  if (kKeySecond[a] >= 0) gHost->TransportCommand(kKeySecond[a]);
  return 1;
}

// a chooses the target. 0 is now: during jog it only moves the view, otherwise it locates and only
// with no motion and the transport stopped. 1 is the scrub target, 2 and 3 are the left and right
// locators, and those two are refused while recording.
int Locate(int32_t a, intptr_t b) {
  const int32_t position = Clamp(b);
  switch (a) {
    case 0:
      if (gMotion == kMotionJog) {
        gHost->SetNowView(position);
        return 1;
      }
      if (gMotion != kMotionNone || gHost->TransportState() != kStopped) return 0;
      gHost->LocateNow(position);
      return 1;
    case 1:
      if (!Scrubbing()) return 0;
      gScrubTarget = ScrubTarget(position);
      gHost->ScrubStep(gScrubTarget);
      return 1;
    case 2:
    case 3:
      if (gHost->TransportState() == kRecording) return 0;
      gHost->SetLocator(a, position);
      return 1;
    default: return 0;
  }
}

// The targets are the same as Locate's, but b is a count of steps. With zoom 200 and b of -5 the
// step is -500. While shuttling, target 0 sets the speed instead of moving anything.
int Nudge(int32_t a, intptr_t b) {
  const int32_t step = Step(static_cast<int32_t>(b));
  switch (a) {
    case 0:
      if (gMotion == kMotionShuttle) {
        gShuttleSpeed = step;
        return 1;
      }
      if (gMotion == kMotionJog) {
        gHost->SetNowView(Clamp(int64_t{gHost->NowLoc()} + step));
        return 1;
      }
      if (gMotion != kMotionNone || gHost->TransportState() != kStopped) return 0;
      gHost->LocateNow(Clamp(int64_t{gHost->NowLoc()} + step));
      return 1;
    case 1:
      if (!Scrubbing()) return 0;
      // Scrub nudges move from the last target rather than from now, and are then held within a
      // second of now.
      gScrubTarget = ScrubTarget(int64_t{gScrubTarget} + step);
      gHost->ScrubStep(gScrubTarget);
      return 1;
    case 2:
    case 3: {
      if (gHost->TransportState() == kRecording) return 0;
      const int32_t from = a == 2 ? gHost->LeftLoc() : gHost->RightLoc();
      gHost->SetLocator(a, Clamp(int64_t{from} + step));
      return 1;
    }
    default: return 0;
  }
}

uint32_t WithBit(uint32_t mode, uint32_t bit, bool on) { return on ? mode | bit : mode & ~bit; }

// mask picks which surface bits to apply from values: 1 is the loop, 2 and 4 the options. A loop
// request is dropped entirely when LoopAllowed is false, including its check mark and
// SeamlessLoopChanged.
int Modes(int32_t mask, intptr_t values) {
  uint32_t mode = gHost->PlayRecMode();
  // The loop only where the transport can loop (its sync lets it).
  const bool loop = (mask & 1) && gHost->LoopAllowed();
  if (loop) mode = WithBit(mode, kModeLoopBit, values & 1);
  if (mask & 2) mode = WithBit(mode, kModeBit8, values & 2);
  if (mask & 4) mode = WithBit(mode, kModeBit16, values & 4);
  gHost->SetPlayRecMode(mode);
  // The check marks show the mode the program now holds.
  const uint32_t now = gHost->PlayRecMode();
  if (loop) {
    gHost->SeamlessLoopChanged();
    gHost->MenuCheck(kMenuLoop, (now & kModeLoopBit) ? 1 : 0);
  }
  if (mask & 2) gHost->MenuCheck(kMenuModeBit8, (now & kModeBit8) ? 1 : 0);
  if (mask & 4) gHost->MenuCheck(kMenuModeBit16, (now & kModeBit16) ? 1 : 0);
  gHost->ShowModeLamps();
  // The surface always gets all three bits back, not just the ones it changed.
  ConsoleSendModes(now, kModeMask);
  return 1;
}

}  // namespace

// Binding leaves the link down and motion cleared, so ConsoleLinkRegister must follow before
// anything is sent or accepted.
void ConsoleBind(const ConsoleLib* lib, ConsoleHost* host) {
  gLib = lib;
  gHost = host;
  gLinked = false;
  gMotion = kMotionNone;
  gShuttleSpeed = 0;
}

int ConsoleLinked() { return gLinked ? 1 : 0; }

int ConsoleLinkRegister() {
  gLinked = false;
  if (gLib == nullptr || gHost == nullptr) return 0;
  // Any answer other than kConsoleVersion leaves the link down. gLinked is set before the state
  // push because Send drops everything while unlinked.
  if (gLib->registerConsole(0, ConsoleCommandProc, ConsoleQueryProc) != kConsoleVersion) return 0;
  gLinked = true;
  ConsoleSendTransport(gHost->TransportState());
  ConsoleSendSampleRate(gHost->SampleRate());
  ConsoleSendFrameRate(gHost->FrameRateCode());
  ConsoleSendTimecodeOffset(gHost->TimecodeOffset());
  // The locators as every other notification numbers them: now, left, right.
  ConsoleSendLocator(0, gHost->NowLoc());
  ConsoleSendLocator(2, gHost->LeftLoc());
  ConsoleSendLocator(3, gHost->RightLoc());
  // Markers are numbered from 1 here, and ConsoleSendMarker sends them as n-1.
  for (int32_t n = 1; n <= kConsoleMarkers; ++n) ConsoleSendMarker(n);
  ConsoleNotifyMixer();
  Send(kCnZoom, 0, gHost->Zoom());
  Send(kCnTrackCount, 0, kConsoleTracks);
  for (int32_t t = 1; t <= kConsoleTracks; ++t) ConsoleSendRecReady(t);
  // 25 equals kModeMask, so the surface starts with all three mode bits.
  ConsoleSendModes(gHost->PlayRecMode(), 25);
  return 1;
}

void ConsoleUnregister() {
  if (gLinked && gLib != nullptr) gLib->unregisterConsole();
  gLinked = false;
}

// Returns -1 for a code not in the table; the sender then skips the notification, and query 2
// fails.
int32_t ConsoleFrameRateIndex(uint32_t code) {
  for (int32_t i = 0; i < 6; ++i)
    if (kFrameCodes[i] == code) return i;
  return -1;
}

// Repacks the host's bits into the surface's 1, 2 and 4, so mode 0x19 gives 7.
uint32_t ConsoleModeBits(uint32_t mode) {
  uint32_t bits = 0;
  if (mode & kModeLoopBit) bits |= 1;
  if (mode & kModeBit8) bits |= 2;
  if (mode & kModeBit16) bits |= 4;
  return bits;
}

// The query uses the same 4 minus state, so kStopped goes out as 2 and kRecording as 0.
void ConsoleSendTransport(int state) { Send(kCnTransport, 4 - state, 0); }

// mask is given in host bits and is repacked like mode. Mode 0x9 with mask 0x19 sends values 3 and
// mask 7.
void ConsoleSendModes(uint32_t mode, uint32_t mask) {
  uint32_t m = 0;
  if (mask & kModeLoopBit) m |= 1;
  if (mask & kModeBit8) m |= 2;
  if (mask & kModeBit16) m |= 4;
  Send(kCnModes, static_cast<int32_t>(ConsoleModeBits(mode) & m), m);
}

void ConsoleSendLocator(int which, int32_t position) { Send(kCnLocator, which, position); }

// An invalid marker goes out as the default record, with -1 first and an empty name. The last name
// byte is always zeroed so the surface gets a terminated name.
void ConsoleSendMarker(int32_t n) {
  if (!gLinked || n < 1 || n > kConsoleMarkers) return;
  ConsoleMarkerRec rec{-1, {}};
  if (gHost->MarkerValid(n)) gHost->Marker(n, &rec);
  rec.name[sizeof rec.name - 1] = '\0';
  Send(kCnMarker, n - 1, reinterpret_cast<intptr_t>(&rec));
}

void ConsoleSendRecReady(int32_t track) {
  if (!gLinked || track < 1 || track > kConsoleTracks) return;
  Send(kCnRecReady, track - 1, gHost->RecState(track));
}

void ConsoleSendZoom(int32_t samplesPerPixel) { Send(kCnZoom, 0, samplesPerPixel); }

void ConsoleSendSampleRate(uint32_t rate) { Send(kCnSampleRate, static_cast<int32_t>(rate), 0); }

void ConsoleSendFrameRate(uint32_t code) {
  const int32_t i = ConsoleFrameRateIndex(code);
  if (i >= 0) Send(kCnFrameRate, i, 0);
}

void ConsoleSendTimecodeOffset(uint32_t offset) {
  Send(kCnTimecodeOffset, static_cast<int32_t>(offset), 0);
}

void ConsoleSendKnob(int32_t elem, int32_t knob, int32_t value) {
  if (!gLinked) return;
  // The surface counts knob values in its own units, as its queries get
  // them: the element's value shifted back right by the knob's count.
  ConsoleKnobRec rec{knob, value >> gHost->KnobShift(elem, knob)};
  Send(kCnKnob, elem, reinterpret_cast<intptr_t>(&rec));
}

// Commands are refused while unlinked, while the mouse is captured and while ModalOpen is true.
// Motion, transport keys and nudges are also refused while NinePinDriveArmed. It returns 1 only
// when the command took effect.
int32_t HRL_CONAPI ConsoleCommandProc(int32_t kind, int32_t a, intptr_t b) {
  if (!gLinked || gHost == nullptr) return 0;
  if (gHost->MouseCaptured() || gHost->ModalOpen()) return 0;
  const bool motionKind = kind == 0 || kind == 1 || kind == 3;
  if (motionKind && gHost->NinePinDriveArmed()) return 0;
  switch (kind) {
    case 0: return Motion(a);
    case 1: return TransportKey(a);
    case 2: return Locate(a, b);
    case 3: return Nudge(a, b);
    case 4: {
      if (a < 0 || a >= kConsoleMarkers) return 0;
      const int32_t position = Clamp(b);
      const bool exists = gHost->MarkerValid(a + 1) != 0;
      // A new marker records undo kind 1 and is added with MarkerEdit mode 0. An existing one
      // records kind 0 and is changed with mode 1, at the 1-based number a+1.
      gHost->UndoRecord(exists ? 0 : 1);
      gHost->MarkerEdit(exists ? 1 : 0, a + 1, position);
      return 1;
    }
    case 5:
      if (a < 0 || a > 7) return 0;
      // For window 1, a b of 8 or 9 goes to ToolButton instead of being sent as a window message.
      if (a == 1 && (b == 8 || b == 9)) gHost->ToolButton(b);
      else gHost->WindowMessage(a, b);
      return 1;
    case 6: {
      if (a < 0 || a > 63) return 0;
      // A returned 99 selects nothing, but the command still reports success.
      const int tool = gHost->ToolAtIndex(a);
      if (tool != 99) gHost->ToolSelect(1, tool);
      return 1;
    }
    case 7: {
      const auto* rec = reinterpret_cast<const ConsoleKnobRec*>(b);
      if (rec == nullptr) return 0;
      // Shifts left by the knob's count into host units, the reverse of ConsoleSendKnob and query
      // 7, so value 5 with shift 4 becomes 80. The shift goes through uint32 so that negative
      // values can be shifted.
      const int32_t value = static_cast<int32_t>(static_cast<uint32_t>(rec->value)
                                                 << gHost->KnobShift(a, rec->knob));
      if (!gHost->SetKnob(a, rec->knob, value)) return 0;
      gHost->MxaSetKnobValue(a, rec->knob, value);
      return 1;
    }
    case 8:
      if (a < 0 || a >= kConsoleTracks) return 0;
      // Refused while recording with PlayRecMode at 128 or above. b of 1 sets state 2, the one
      // query 10 reports as 1, and anything else sets 0.
      if (gHost->TransportState() == kRecording && gHost->PlayRecMode() >= 128) return 0;
      gHost->SetRecReady(a + 1, b == 1 ? 2 : 0);
      return 1;
    case 9: return Modes(a, b);
    case 10: return gHost->ElemSet(a, 16, b) ? 1 : 0;
    default: return 0;
  }
}

// out is an int32 for most kinds, and a marker record for kind 5. Kind 7 reads the knob from the
// record and writes its value back. It returns 0 when unlinked, when out is null or when the item
// is out of range.
int32_t HRL_CONAPI ConsoleQueryProc(int32_t kind, int32_t a, intptr_t out) {
  if (!gLinked || gHost == nullptr || out == 0) return 0;
  auto* word = reinterpret_cast<int32_t*>(out);
  switch (kind) {
    case 0: *word = 4 - gHost->TransportState(); return 1;
    case 1: *word = static_cast<int32_t>(gHost->SampleRate()); return 1;
    case 2: {
      const int32_t i = ConsoleFrameRateIndex(gHost->FrameRateCode());
      if (i < 0) return 0;
      *word = i;
      return 1;
    }
    case 3: *word = static_cast<int32_t>(gHost->TimecodeOffset()); return 1;
    case 4: {
      const int state = gHost->TransportState();
      // While the transport state is 3 or 4, the now locator comes from ClockLoc.
      if (a == 0) *word = state == 3 || state == 4 ? gHost->ClockLoc() : gHost->NowLoc();
      else if (a == 2) *word = gHost->LeftLoc();
      else if (a == 3) *word = gHost->RightLoc();
      else return 0;
      return 1;
    }
    case 5: {
      if (a < 0 || a >= kConsoleMarkers) return 0;
      auto* rec = reinterpret_cast<ConsoleMarkerRec*>(out);
      *rec = ConsoleMarkerRec{-1, {}};
      if (gHost->MarkerValid(a + 1)) gHost->Marker(a + 1, rec);
      rec->name[sizeof rec->name - 1] = '\0';
      return 1;
    }
    case 6:
      if (a < 0 || a > 3 || gHost->MixRebuilding()) return 0;
      return gHost->MixQuery(a, out) ? 1 : 0;
    case 7: {
      auto* rec = reinterpret_cast<ConsoleKnobRec*>(out);
      int32_t value = 0;
      if (!gHost->KnobValue(a, rec->knob, &value)) return 0;
      rec->value = value >> gHost->KnobShift(a, rec->knob);
      return 1;
    }
    case 8:
      if (a != 0) return 0;
      *word = gHost->Zoom();
      return 1;
    case 9: *word = kConsoleTracks; return 1;
    case 10:
      if (a < 0 || a >= kConsoleTracks) return 0;
      *word = gHost->RecState(a + 1) == 2 ? 1 : 0;
      return 1;
    // a masks the surface bits: a 2 returns 2 only when the first option is on.
    case 11: *word = static_cast<int32_t>(ConsoleModeBits(gHost->PlayRecMode()) & static_cast<uint32_t>(a)); return 1;
    default: return 0;
  }
}

int ConsoleMotionState() { return gMotion; }
int32_t ConsoleShuttleSpeed() { return gShuttleSpeed; }

int32_t ConsoleShuttleTarget(int32_t position, int32_t speed, uint32_t rate, uint32_t ms) {
  // speed x rate x ms / 524288000 without leaving 64 bits: the quotient and
  // the remainder of speed x rate are scaled apart.
  constexpr int64_t kDiv = 524288000;
  // With speed 1000, rate 48000 and 100 ms, q is 48000000, below kDiv. So moved is
  // 4800000000/524288000 = 9, truncated toward zero.
  const int64_t q = int64_t{speed} * std::min<int64_t>(rate, INT32_MAX);
  const int64_t moved = q / kDiv * int64_t{ms} + q % kDiv * int64_t{ms} / kDiv;
  return Clamp(int64_t{position} + moved);
}

// Each call moves now by the shuttle speed over the time since the previous call. The unsigned
// subtraction keeps elapsed right when the millisecond counter wraps.
void ConsoleShuttleStep() {
  if (gHost == nullptr || gMotion != kMotionShuttle) return;
  const uint32_t now = gHost->TimeMs();
  const uint32_t elapsed = now - gLastTick;
  gLastTick = now;
  gHost->LocateNow(ConsoleShuttleTarget(gHost->NowLoc(), gShuttleSpeed, gHost->SampleRate(), elapsed));
}
