/*
 * Carries out every slot of the host unit operation table by turning each call into one or more
 * driver control calls through the installed UnitDevApi. All traffic goes through Io; Cmd, Family,
 * SetTimeout and Completion are thin wrappers that fix the request layout. The fatal argument is
 * the code for the DSP error report, and 0 means a failure is only returned. Start-up slots return
 * message ids (0 on success), most others 1 or 0, and the 9-pin exchange keeps its last error in a
 * file-level variable that UnitNinePinError reads. The kUnitOps initializer lists the functions by
 * position, so its order must match the UnitOps fields.
 */
#include "mixer/units/unitops.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The time-out in ms put back after the longer waits of the L56 load and the block set-up, and
// used by the locked transfer when the driver hands back no earlier value.
constexpr uint32_t kDefaultTimeout = 2000;
// Written only by UnitOpNinePinIo on a failure and never reset, so it keeps the code of the most
// recent failed exchange; it is 0 until the first failure.
int ninePinError = 0;

// One device call; a failure with a code ends the program through the fatal
// report (which returns only in tests) and gives 0.
int Io(UnitHandle h, uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
       int fatal, uint32_t* got = nullptr) {
  uint32_t n = 0;
  // *got is written only on success, so on a failed call the caller's earlier value stays as it
  // was.
  if (UnitDev().ioctl(h, code, in, inLen, out, outLen, &n)) {
    if (got) *got = n;
    return 1;
  }
  // When fatal returns (only in tests), the caller still gets 0, so a chain of calls joined by &&
  // stops at this step.
  if (fatal) UnitDev().fatal(h, fatal);
  return 0;
}

// A generic command: the command number in, the reply out.
int Cmd(UnitHandle h, uint32_t cmd, void* out, uint32_t outLen, int fatal) {
  // The command number goes out as a 4-byte input; commands without a reply pass a null out with
  // outLen 0.
  return Io(h, kPtCommand, &cmd, sizeof cmd, out, outLen, fatal);
}

// A command of a family: the command number, then its parameter words.
int Family(UnitHandle h, uint32_t code, uint32_t cmd, const uint32_t* params, int count, int fatal) {
  // Room for the command plus up to 11 parameters; the largest count used here is 9, e.g.
  // UnitOpPrepPlayBufs sends (1 + 9) * 4 = 40 bytes.
  uint32_t request[12] = {cmd};
  for (int i = 0; i < count; ++i) request[1 + i] = params[i];
  return Io(h, code, request, static_cast<uint32_t>((1 + count) * 4), nullptr, 0, fatal);
}

int SetTimeout(UnitHandle h, uint32_t ms, int fatal) { return Io(h, kIoTimeout, &ms, 4, nullptr, 0, fatal); }

int Completion(UnitHandle h, int fatal) {
  // The single reply word is read and then dropped; sequences here call this as their closing step
  // after a transfer.
  uint32_t word = 0;
  return Io(h, kPtCompletion, nullptr, 0, &word, 4, fatal);
}

// Splits a position into a low 24-bit word and the bits above it, e.g. 0x1234567 becomes 0x234567
// and 0x1; UnitOpGetCloc joins them back the same way.
uint32_t Low24(int64_t v) { return static_cast<uint32_t>(v) & 0xFFFFFF; }
uint32_t High(int64_t v) { return static_cast<uint32_t>(static_cast<uint64_t>(v) >> 24); }

// Appends to *bytes rather than replacing it, so callers pass an empty vector; a null name or a
// failed open gives false, and a read error gives false after partial data.
bool ReadFile(const char* name, std::vector<uint8_t>* bytes) {
  std::FILE* f = name ? std::fopen(name, "rb") : nullptr;
  if (!f) return false;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes->insert(bytes->end(), buf, buf + n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// The body of a DSP program file after its mark 10 F3 29, in whole 24-bit
// words; false when the mark is missing or the body is empty or ragged.
bool DspBody(const std::vector<uint8_t>& file) {
  // A file needs more than the 3 mark bytes, and the body after them must be whole 24-bit words,
  // e.g. a 7-byte file leaves 4 body bytes and is refused.
  return file.size() > 3 && file[0] == 0x10 && file[1] == 0xF3 && file[2] == 0x29 &&
         (file.size() - 3) % 3 == 0;
}

int Close(UnitHandle h) { return UnitDev().close(h); }

uint32_t UnitOpReset(UnitHandle h) {
  // Not fatal: start-up reports kMsgUnitComm itself. The 200 ms pause after the boot call comes
  // before the unit is used again.
  if (!Io(h, kIoBoot, nullptr, 0, nullptr, 0, 0)) return kMsgUnitComm;
  UnitDev().sleep(200);
  return 0;
}

uint32_t UnitOpGetHwVersion(UnitHandle h, uint32_t* kind) {
  uint32_t word = 0, version = 0;
  if (!Io(h, kPtHwVersion, &word, 4, &version, 4, 0)) return kMsgUnitComm;
  *kind = 1;
  // The kind is set to 1 before the second query, so older units (version below 4098) and a failed
  // second read both leave kind 1.
  if (version < 4098) return 0;
  word = 1;
  uint32_t hw = 0;
  if (!Io(h, kPtHwVersion, &word, 4, &hw, 4, 0)) return kMsgUnitComm;
  *kind = hw == 1 ? 2 : hw == 2 ? 3 : 1;
  return 0;
}

uint32_t UnitOpLoadProgram(UnitHandle h, const char* file) {
  std::vector<uint8_t> image;
  // An empty file counts as a bad DSP file, not as a communication failure.
  if (!ReadFile(file, &image) || image.empty()) return kMsgDspFile;
  uint32_t size = static_cast<uint32_t>(image.size());
  // The load start, the byte count and then the whole image are sent in this order; any failure
  // stops the chain and gives kMsgUnitComm.
  if (!Io(h, kPtLoadStart, nullptr, 0, nullptr, 0, 0) || !Io(h, kPtSize, &size, 4, nullptr, 0, 0) ||
      !Io(h, kPtData, image.data(), size, nullptr, 0, 0))
    return kMsgUnitComm;
  return 0;
}

uint32_t UnitOpLoadL56(UnitHandle h, const char* file, uint32_t timeoutMs) {
  std::vector<uint8_t> image;
  if (!ReadFile(file, &image) || !DspBody(image)) return kMsgDspFile;
  // E.g. a 3003-byte file gives 1000 words, sent as 3000 bytes starting after the mark.
  uint32_t words = static_cast<uint32_t>((image.size() - 3) / 3);
  // A timeoutMs of 0 means 300000 ms; if setting the time-out fails, nothing is loaded.
  uint32_t ok = SetTimeout(h, timeoutMs ? timeoutMs : 300000, 0) &&
                Io(h, kPtLoadL56, &words, 4, nullptr, 0, 0) &&
                Io(h, kPtData, image.data() + 3, words * 3, nullptr, 0, 0);
  // Runs whether or not the load succeeded, so the unit always returns to the default time-out.
  SetTimeout(h, kDefaultTimeout, 0);
  return ok ? 0u : static_cast<uint32_t>(kMsgUnitComm);
}

uint32_t UnitOpLoadL56Boot(UnitHandle h, const char* file) {
  std::vector<uint8_t> image;
  if (!ReadFile(file, &image) || !DspBody(image)) return kMsgDspFile;
  uint32_t words = static_cast<uint32_t>((image.size() - 3) / 3);
  // The boot call takes the total word count, but the data goes in two parts: at most 512 words
  // first, then the rest. E.g. 1000 words go as 1536 bytes, then 1464 bytes from offset 3 + 1536.
  uint32_t first = words < 512 ? words : 512;
  if (!Io(h, kPtBootL56, &words, 4, nullptr, 0, 0) ||
      !Io(h, kPtData, image.data() + 3, first * 3, nullptr, 0, 0))
    return kMsgUnitComm;
  if (words > first && !Io(h, kPtData, image.data() + 3 + first * 3, (words - first) * 3, nullptr, 0, 0))
    return kMsgUnitComm;
  return 0;
}

int UnitOpMemTest(UnitHandle h) {
  uint32_t result = 0;
  // Passes only when command 17 succeeds and its reply word is 0; a failed call is not fatal.
  return Cmd(h, 17, &result, 4, 0) && result == 0;
}

int UnitOpCmd18(UnitHandle h, uint32_t* hwId, uint32_t* property) {
  uint32_t reply[2] = {};
  if (!Cmd(h, 18, reply, sizeof reply, 5)) return 0;
  *hwId = reply[0];
  *property = reply[1];
  return 1;
}

int UnitOpReadWords(UnitHandle h, uint32_t address, uint32_t* words, uint32_t count) {
  // Command 16 with the address and the word count; words must hold count words, and a completion
  // read follows.
  uint32_t request[3] = {16, address, count};
  return Io(h, kPtReadWords, request, sizeof request, words, count * 4, 0) && Completion(h, 0);
}

int UnitOpWriteBlock(UnitHandle h, const uint32_t header[3], const uint8_t data[256]) {
  // The 12-byte header goes through the family code and the 256 data bytes through kPtSize, then a
  // completion read.
  return Io(h, kPtFamily, header, 12, nullptr, 0, 0) && Io(h, kPtSize, data, 256, nullptr, 0, 0) &&
         Completion(h, 0);
}

int BlkCmd(UnitHandle h, uint32_t cmd, uint32_t arg, int fatal) {
  uint32_t request[2] = {cmd, arg};
  return Io(h, kPtBlockCmd, request, sizeof request, nullptr, 0, fatal);
}
int BlkSetup(UnitHandle h) {
  // Command 0 gets a 40000 ms time-out, which is put back to the default before the completion.
  // Each step has its own fatal code (10 to 13), so the report tells which step failed.
  return SetTimeout(h, 40000, 10) && BlkCmd(h, 0, 0, 11) && SetTimeout(h, kDefaultTimeout, 12) &&
         Completion(h, 13);
}
int BlkWrite(UnitHandle h, uint32_t sector, const uint8_t data[512]) {
  // Command 2 names the sector, then 512 bytes go out and a completion read closes; fatal codes 30
  // to 32 mark the steps.
  return BlkCmd(h, 2, sector, 30) && Io(h, kPtBlockWrite, data, 512, nullptr, 0, 31) && Completion(h, 32);
}
int BlkRead(UnitHandle h, uint32_t sector, uint8_t data[512]) {
  // Command 3 names the sector, then 512 bytes come back, with no completion read.
  return BlkCmd(h, 3, sector, 40) && Io(h, kPtBlockRead, nullptr, 0, data, 512, 41);
}
int Blk4(UnitHandle h, uint32_t arg) { return BlkCmd(h, 4, arg, 50); }
int BlkReadN(UnitHandle h, uint32_t sector, uint32_t n, uint8_t* data) {
  // Command 5 takes a sector and a count, and data must hold n * 512 bytes.
  uint32_t request[3] = {5, sector, n};
  return Io(h, kPtBlockCmd, request, sizeof request, nullptr, 0, 60) &&
         Io(h, kPtBlockRead, nullptr, 0, data, n * 512, 61);
}
int Blk6(UnitHandle h, uint32_t arg) { return BlkCmd(h, 6, arg, 70); }
int Blk7(UnitHandle h, uint32_t arg) { return BlkCmd(h, 7, arg, 80); }

// The fatal code 90 is shared with UnitOpWaitIdle's time-out, so both failures give the same
// report.
int UnitOpGetStatus(UnitHandle h, uint32_t* status) { return Io(h, kPtStatus, nullptr, 0, status, 4, 90); }
// A unit is busy for the length of one command. Status reads follow each
// other at once for a while, then with pauses; a unit still busy after
// kWaitIdleLimitMs of pauses no longer answers, which ends the program as a
// failed status read does.
constexpr uint32_t kWaitIdleSpins = 1000;
constexpr uint32_t kWaitIdlePauseMs = 10;
constexpr uint32_t kWaitIdleLimitMs = 10000;

int UnitOpWaitIdle(UnitHandle h) {
  uint32_t status = 0;
  uint32_t paused = 0;
  // The low 6 status bits show a busy unit. Reads 1 to 999 follow at once; from read 1000 on, each
  // busy read adds a 10 ms pause. After 1000 pauses (10000 ms), read 2000 ends in fatal code 90.
  for (uint32_t reads = 1;; ++reads) {
    if (!UnitOpGetStatus(h, &status)) return 0;
    if ((status & 63) == 0) return 1;
    if (reads < kWaitIdleSpins) continue;
    if (paused >= kWaitIdleLimitMs) {
      UnitDev().fatal(h, 90);
      return 0;
    }
    UnitDev().sleep(kWaitIdlePauseMs);
    paused += kWaitIdlePauseMs;
  }
}

int UnitOpGetFlags(UnitHandle h, UnitFlags* flags) {
  uint32_t reply[3] = {};
  if (!Cmd(h, 1, reply, sizeof reply, 100)) return 0;
  flags->flag = reply[0];
  // The 48-bit value is reply word 2 shifted above word 1, e.g. words 1 = 0x10 and 2 = 0x2 give
  // 0x2000010.
  flags->value = (static_cast<uint64_t>(reply[2]) << 24 | reply[1]) & 0xFFFFFFFFFFFFull;
  // Bits 11 to 13 of reply word 2, e.g. 0x1800 gives 3.
  flags->field = reply[2] >> 11 & 7;
  return 1;
}
int UnitOpGetCloc(UnitHandle h, int64_t* location) {
  uint32_t reply[2] = {};
  // Each reply word carries 24 bits, so {0x234567, 0x1} becomes 0x1234567, the reverse of Low24
  // and High.
  if (!Io(h, kPtCloc, nullptr, 0, reply, sizeof reply, 110)) return 0;
  *location = static_cast<int64_t>(static_cast<uint64_t>(reply[1] & 0xFFFFFF) << 24 | (reply[0] & 0xFFFFFF));
  return 1;
}
int UnitOpGetExpandedCloc(UnitHandle h, int64_t* location) {
  uint32_t reply[2] = {};
  // Unlike UnitOpGetCloc, both reply words are used whole, as the low and high 32 bits.
  if (!Cmd(h, 4, reply, sizeof reply, 111)) return 0;
  *location = static_cast<int64_t>(static_cast<uint64_t>(reply[1]) << 32 | reply[0]);
  return 1;
}
int UnitOpReadN(UnitHandle h, uint32_t* words, uint32_t n) {
  uint32_t request[2] = {15, n};
  return Io(h, kPtCommand, request, sizeof request, words, n * 4, 120);
}
int UnitOpGetSerial(UnitHandle h, char* text, int size) {
  uint32_t reply[2] = {};
  if (!Cmd(h, 0, reply, sizeof reply, 130)) return 0;
  // Zero-padded to at least 7 and 6 hex digits, so 14 bytes hold the usual text whole; snprintf
  // cuts it short in a smaller buffer.
  std::snprintf(text, static_cast<size_t>(size), "%07lX%06lX", static_cast<unsigned long>(reply[0]),
                static_cast<unsigned long>(reply[1]));
  return 1;
}
int UnitOpLockedTransfer(UnitHandle h, const void* in, uint32_t inLen, void* out, uint32_t outLen) {
  // The long wait is set while the driver hands back the time-out it had,
  // which the end puts back (the default when no previous value came back).
  uint32_t longWait = 40000, previous = 0, got = 0;
  // The time-out call both sets 40000 ms and reads back the driver's previous time-out.
  if (!Io(h, kIoTimeout, &longWait, 4, &previous, 4, 150, &got)) return 0;
  if (got < 4) previous = kDefaultTimeout;
  int ok = Io(h, kPtLocked, in, inLen, out, outLen, 151);
  // The restore comes first in the &&, so it runs even when the transfer failed.
  return SetTimeout(h, previous, 152) && ok;
}
int UnitOpGetSyncStatus(UnitHandle h, uint32_t reply[3]) { return Cmd(h, 2, reply, 12, 160); }
int UnitOpCmd13(UnitHandle h) { return Cmd(h, 13, nullptr, 0, 180); }
int UnitOpGetInfo264(UnitHandle h, uint8_t reply[264]) { return Cmd(h, 16, reply, 264, 185); }
int UnitOpCmd18b(UnitHandle h, uint32_t* word) { return Cmd(h, 18, word, 4, 187); }

// 549504 bytes are 137376 words, an exact multiple of 8, so every output line is full.
constexpr uint32_t kDumpBytes = 549504;
int UnitOpDumpMemory(UnitHandle h, const char* file) {
  std::vector<uint32_t> words(kDumpBytes / 4);
  // The dump arrives in one command-19 reply and is closed with a completion read before the file
  // opens, so a null or unopenable file name still costs the transfer.
  if (!Cmd(h, 19, words.data(), kDumpBytes, 188)) return 0;
  if (!Completion(h, 189)) return 0;
  std::FILE* f = file ? std::fopen(file, "w") : nullptr;
  if (!f) return 0;
  // Each word is written as its low 24 bits in 6 hex digits, eight per line.
  for (size_t i = 0; i < words.size(); ++i)
    std::fprintf(f, (i % 8 == 7 || i + 1 == words.size()) ? "%06X\n" : "%06X ",
                 static_cast<unsigned>(words[i] & 0xFFFFFF));
  return std::fclose(f) == 0;
}
int UnitOpGetDebugStatus(UnitHandle h, uint32_t* word) { return Cmd(h, 3, word, 4, 186); }

int UnitOpSendCmdList(UnitHandle h, const uint32_t header[5], const uint8_t* list, uint32_t count) {
  // Each list entry is 16 bytes, so count << 4 is the byte length, e.g. 3 entries are 48 bytes.
  return Io(h, kPtFamily, header, 20, nullptr, 0, 190) &&
         Io(h, kPtSize, list, count << 4, nullptr, 0, 191);
}
// Builds the list of 16-byte entries in a buffer grown in 4096-byte steps
// and sends it with a header naming the count.
int CmdList(UnitHandle h, const uint32_t* entries, uint32_t count) {
  std::vector<uint8_t> list;
  for (uint32_t i = 0; i < count; ++i) {
    // Each entry is 4 words of entries; capacity grows by 4096 bytes whenever the next entry would
    // not fit.
    if (list.size() + 16 > list.capacity()) list.reserve(list.capacity() + 4096);
    const uint8_t* e = reinterpret_cast<const uint8_t*>(entries + i * 4);
    list.insert(list.end(), e, e + 16);
  }
  // Command 31 with the entry count; unlike UnitOpSendCmdList, failures here are not fatal.
  uint32_t header[5] = {31, count, 0, 0, 0};
  return Io(h, kPtFamily, header, 20, nullptr, 0, 0) &&
         Io(h, kPtSize, list.data(), count << 4, nullptr, 0, 0);
}

int UnitOpSetSrate(UnitHandle h, uint32_t flag, uint32_t rate, uint32_t speed) {
  int code = UnitRateCode(rate);
  // A rate outside the table sends nothing and is not fatal: it sets the invalid-parameter error
  // and gives 0.
  if (code < 0) {
    UnitDev().setLastError(kErrorInvalidParameter);
    return 0;
  }
  // E.g. 48000 at normal speed 10000 sends {flag, 5, 8388608}.
  uint32_t p[3] = {flag, static_cast<uint32_t>(code), UnitSpeedWord(speed)};
  return Family(h, kPtFamily, 5, p, 3, 200);
}
int UnitOpSetVideoSync(UnitHandle h, uint32_t flag) {
  // Any nonzero flag is sent as 1.
  uint32_t p = flag ? 1 : 0;
  return Family(h, kPtFamily, 6, &p, 1, 210);
}
int UnitOpSetOptionFlags(UnitHandle h, uint32_t flags, int addBit1) {
  // addBit1 adds bit value 2 to the flags sent with command 1.
  uint32_t p = flags | (addBit1 ? 2u : 0u);
  return Family(h, kPtFamily, 1, &p, 1, 220);
}
int UnitOpSetSync(UnitHandle h, const uint32_t config[7]) { return Family(h, kPtFamily, 0, config, 7, 230); }
int UnitOpSetSyncMode(UnitHandle h, uint32_t mode, uint32_t clock) {
  uint32_t p[2] = {mode, clock};
  return Family(h, kPtFamily, 2, p, 2, 240);
}
int UnitOpCmd4(UnitHandle h) { return Family(h, kPtFamily, 4, nullptr, 0, 250); }
int UnitOpSetPlayFlags(UnitHandle h, uint32_t flags) { return Family(h, kPtFamily, 7, &flags, 1, 260); }
int UnitOpLocate(UnitHandle h, int64_t position) {
  // E.g. position 0x1234567 goes out as {0x234567, 0x1}.
  uint32_t p[2] = {Low24(position), High(position)};
  return Family(h, kPtFamily, 3, p, 2, 270);
}
int UnitOpCmd8(UnitHandle h) { return Family(h, kPtFamily, 8, nullptr, 0, 265); }
int UnitOpCmd11Block(UnitHandle h, const void* block, uint32_t size) {
  return Family(h, kPtFamily, 11, &size, 1, 280) && Io(h, kPtSize, block, size, nullptr, 0, 281);
}
// The unit must be idle first; if the wait fails, command 23 is not sent.
int UnitOpCmd23(UnitHandle h) { return UnitOpWaitIdle(h) && Family(h, kPtFamily, 23, nullptr, 0, 350); }
int UnitOpSetPlayRecEndLoc(UnitHandle h, int64_t end) {
  uint32_t p[2] = {Low24(end), High(end)};
  return Family(h, kPtFamily, 17, p, 2, 355);
}
int UnitOpSetLoop(UnitHandle h, const uint32_t params[8]) { return Family(h, kPtFamily, 18, params, 8, 356); }

// One exchange with the 9-pin engine of the unit's firmware: the header
// {19, code, parameter count}, then the parameters out and the reply head
// {kind, data count} back, then the data bytes. A failure is recorded and
// returned as 0 (never fatal: a 9-pin glitch must not end a session).
int UnitOpNinePinIo(UnitHandle h, const uint8_t* request, uint32_t length, uint8_t* reply, uint32_t capacity) {
  // A request is a code byte plus 0 to 4 parameter bytes, and the reply needs room for the kind
  // byte and at least one data byte.
  if (!request || length < 1 || length > 5 || !reply || capacity < 2) {
    ninePinError = kNinePinIoFailed;
    UnitDev().setLastError(kErrorInvalidParameter);
    return 0;
  }
  // E.g. request {code, a, b} with length 3 gives header {19, code, 2}, and the second call sends
  // a and b.
  uint8_t header[3] = {19, request[0], static_cast<uint8_t>(length - 1)};
  uint8_t head[2] = {};
  if (!Io(h, kPtNinePin, header, 3, nullptr, 0, 0) ||
      !Io(h, kPtNinePinReply, request + 1, length - 1, head, 2, 0)) {
    ninePinError = kNinePinIoFailed;
    return 0;
  }
  if (head[1] > capacity - 1) {
    // Take the data off the port all the same, so that the next exchange
    // starts clean, and refuse the reply.
    uint8_t discard[255];
    // A reply count above capacity - 1 is refused, e.g. 5 data bytes with capacity 4. A count byte
    // is at most 255, so discard always fits.
    Io(h, kPtNinePinReply, nullptr, 0, discard, head[1], 0);
    ninePinError = kNinePinTooLong;
    UnitDev().setLastError(kErrorInvalidParameter);
    return 0;
  }
  if (head[1] && !Io(h, kPtNinePinReply, nullptr, 0, reply + 1, head[1], 0)) {
    ninePinError = kNinePinIoFailed;
    return 0;
  }
  // reply[0] holds the kind and reply[1..] the data, so 4 data bytes give a return of 5.
  reply[0] = head[0];
  return 1 + head[1];
}

int UnitOpPrepPlayBufs(UnitHandle h, const uint32_t params[9]) {
  // Waits for idle before preparing; the nine words go out after play command 0.
  return UnitOpWaitIdle(h) && Family(h, kPtPlay, 0, params, 9, 360);
}
int UnitOpStartPlayRec(UnitHandle h) { return Family(h, kPtPlay, 1, nullptr, 0, 370); }
int UnitOpLink(UnitHandle h, uint32_t* cookie, int out) {
  // With out set, the driver returns the cookie; otherwise the caller's cookie is sent in.
  return out ? Io(h, kIoLink, nullptr, 0, cookie, 4, 380) : Io(h, kIoLink, cookie, 4, nullptr, 0, 380);
}
int UnitOpGo(UnitHandle h) { return Io(h, kPtGo, nullptr, 0, nullptr, 0, 390); }
int UnitOpCmdA3(UnitHandle h) { return Family(h, kPtPlay, 3, nullptr, 0, 395); }
int UnitOpTimeCodeSlaveArm(UnitHandle h, const uint32_t params[3]) { return Family(h, kPtPlay, 2, params, 3, 400); }
int UnitOpStop(UnitHandle h) { return Io(h, kPtStop, nullptr, 0, nullptr, 0, 420); }
int UnitOpCmd9Read(UnitHandle h, uint32_t* reply, uint32_t words) {
  uint32_t cmd = 9;
  return Io(h, kPtCmdRead, &cmd, 4, reply, words * 4, 650);
}
uint32_t UnitOpCmd10Read(UnitHandle h, uint8_t reply[16]) {
  // Command 10 expects no reply; its 16 bytes come back through the completion call, and a failure
  // gives a message id rather than 0.
  if (!Cmd(h, 10, nullptr, 0, 0) || !Io(h, kPtCompletion, nullptr, 0, reply, 16, 0)) return kMsgUnitComm;
  return 0;
}
int UnitOpCmdA7(UnitHandle h) { return Family(h, kPtPlay, 7, nullptr, 0, 660); }
int UnitOpCmdA8(UnitHandle h, const uint32_t params[6]) { return Family(h, kPtPlay, 8, params, 6, 670); }
int UnitOpCmdA9(UnitHandle h, const uint32_t params[4]) { return Family(h, kPtPlay, 9, params, 4, 671); }
int UnitOpCmdA10(UnitHandle h, const uint32_t params[7]) { return Family(h, kPtPlay, 10, params, 7, 680); }
int UnitOpSetScrubLoc(UnitHandle h, int64_t location, int32_t speed) {
  // A negative speed goes out as its two's-complement word.
  uint32_t p[3] = {Low24(location), High(location), static_cast<uint32_t>(speed)};
  return Family(h, kPtFamily, 16, p, 3, 720);
}
int UnitOpPrepScrubBufs(UnitHandle h) { return Family(h, kPtPlay, 11, nullptr, 0, 730); }
int UnitOpStartScrub(UnitHandle h) { return Family(h, kPtPlay, 12, nullptr, 0, 740); }
int UnitOpMixDspWrite(UnitHandle h, uint32_t address, uint32_t value, uint16_t* reply) {
  uint32_t request[2] = {address, value};
  // Address and value go out as 8 bytes, and a 2-byte reply comes back.
  return Io(h, kPtMixWrite, request, 8, reply, 2, 330);
}
int UnitOpMixDspRead(UnitHandle h, uint8_t reply[10]) { return Io(h, kPtMixRead, nullptr, 0, reply, 10, 340); }

}  // namespace

int UnitRateCode(uint32_t rate) {
  // The rate code is the index in this table, e.g. 44100 gives 3 and 48000 gives 5; only exact
  // matches count.
  static const uint32_t rates[] = {22050, 32000, 44056, 44100, 47952, 48000,
                                   64000, 88112, 88200, 95904, 96000};
  for (int i = 0; i < 11; ++i)
    if (rates[i] == rate) return i;
  return -1;
}

uint32_t UnitSpeedWord(uint32_t speed) {
  // The 64-bit product avoids overflow, since 10000 * 8388608 exceeds 32 bits. E.g. 10000 gives
  // 8388608, and 10050 gives 84305515400 / 10000 = 8430551.
  return static_cast<uint32_t>((static_cast<uint64_t>(speed) * 8388608 + 5000) / 10000);
}

int UnitNinePinError() { return ninePinError; }

// Positional: the nth entry fills the nth UnitOps field, so an entry added, dropped or moved here
// must match the struct; Close fills slot 0.
const UnitOps kUnitOps = {
    Close,        UnitOpReset,          UnitOpGetHwVersion,  UnitOpLoadProgram,     UnitOpLoadL56,        UnitOpLoadL56Boot,
    UnitOpMemTest,      UnitOpCmd18,          UnitOpReadWords,     UnitOpWriteBlock,      BlkSetup,       BlkWrite,
    BlkRead,      Blk4,           BlkReadN,      Blk6,            Blk7,           UnitOpGetStatus,
    UnitOpWaitIdle,     UnitOpGetFlags,       UnitOpGetCloc,       UnitOpGetExpandedCloc, UnitOpReadN,          UnitOpGetSerial,
    UnitOpLockedTransfer, UnitOpGetSyncStatus, UnitOpCmd13,        UnitOpGetInfo264,      UnitOpCmd18b,         UnitOpDumpMemory,
    UnitOpGetDebugStatus, CmdList,      UnitOpSendCmdList,   UnitOpSetSrate,        UnitOpSetVideoSync,   UnitOpSetOptionFlags,
    UnitOpSetSync,      UnitOpSetSyncMode,    UnitOpCmd4,          UnitOpSetPlayFlags,    UnitOpLocate,         UnitOpCmd8,
    UnitOpCmd11Block,   UnitOpCmd23,          UnitOpSetPlayRecEndLoc, UnitOpSetLoop,      UnitOpNinePinIo,      UnitOpPrepPlayBufs,
    UnitOpStartPlayRec, UnitOpLink,           UnitOpGo,            UnitOpCmdA3,           UnitOpTimeCodeSlaveArm, UnitOpStop,
    UnitOpCmd9Read,     UnitOpCmd10Read,      UnitOpCmdA7,         UnitOpCmdA8,           UnitOpCmdA9,          UnitOpCmdA10,
    UnitOpSetScrubLoc,  UnitOpPrepScrubBufs,  UnitOpStartScrub,    UnitOpMixDspWrite,     UnitOpMixDspRead,
};
