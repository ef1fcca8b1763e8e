// The Take file head: validation, reading, writing; kind names; Take ids.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

#include "common/util/paths.h"
#include "common/util/strtab.h"
#include "common/util/strutil.h"
#include "mixer/model/take.h"

// Header records are read and written by copying their bytes straight to and from the file, so the
// in-memory layout must already use the file's byte order.
static_assert(std::endian::native == std::endian::little,
              "Take files are little-endian and read by copying the record");

namespace {

// Links a Take kind to the string ids of its file extension and its display name.
struct KindNames {
  uint32_t kind;
  uint32_t ext;
  uint32_t name;
};
constexpr KindNames kKinds[] = {
    {kTakeAudio, IDS_TAKE_EXT_AUDIO, IDS_AUDIO_TAKE},
    {kTakeAutom, IDS_TAKE_EXT_AUTOM, IDS_AUTOM_TAKE},
    {kTakeMidi, IDS_TAKE_EXT_MIDI, IDS_MIDI_TAKE},
};

// Linear search of the three-entry table. A kind it lacks gives null, which callers turn into an
// empty extension or the unknown-Take name.
const KindNames* FindKind(uint32_t kind) {
  for (const KindNames& k : kKinds)
    if (k.kind == kind) return &k;
  return nullptr;
}

// The version text as written: string 23 in an 8-byte zeroed buffer.
void VersionBytes(char out[kTakeVersionSize]) {
  // Zeroing first gives defined values to the bytes past the loaded text. Both the compare in
  // TakeHeadIsValid and the written version depend on all eight bytes.
  std::memset(out, 0, kTakeVersionSize);
  StrLoad(IDS_TAKE_VERSION, out, kTakeVersionSize);
}

// Audio needs word1 1, word2 0, word3 16 or 24 and word4 2 or 3. Autom needs only word2 0. Midi
// needs word2 non-negative as a signed value. Every other kind passes unchecked.
bool KindWordsValid(const TakeHeader& h) {
  switch (h.Kind) {
    case kTakeAudio:
      return h.Word1 == 1 && h.Word2 == 0 && (h.Word3 == 16 || h.Word3 == 24) &&
             (h.Word4 == 2 || h.Word4 == 3);
    case kTakeAutom:
      return h.Word2 == 0;
    case kTakeMidi:
      // For example, word2 0x80000000 reads as negative and the header is rejected.
      return static_cast<int32_t>(h.Word2) >= 0;
    default:
      return true;
  }
}

// Characters of the file-name stem (name without its extension).
int StemLength(const char* path) {
  const char* name = PathFindName(path);
  // This is the pointer distance from the name's start to its extension. For example,
  // "D:\t\Drum01.x" gives 6.
  return static_cast<int>(PathFindExt(path, 0) - name);
}

void FillImage(const char* path, const TakeHeader& h, TakeImage* image) {
  *image = TakeImage{};
  StrCopyN(image->path, path, sizeof image->path);
  std::memcpy(image->description, h.Description, sizeof image->description);
  // The description is copied as raw bytes, so a header without a terminator is cut at the last
  // byte.
  image->description[sizeof image->description - 1] = '\0';
  FioFileTimes(path, &image->created, &image->modified);
  image->id = h.Id;
  image->creatorValue = h.CreatorValue;
  image->sampleRate = h.SampleRate;
  image->frameRate = h.FrameRate;
  image->tcStamp = h.TcStamp;
  image->kind = h.Kind;
  if (h.Kind == kTakeAudio || h.Kind == kTakeAutom || h.Kind == kTakeMidi) {
    image->word1 = h.Word1;
    image->word2 = h.Word2;
    image->word3 = h.Word3;
    // A Midi image's word4 holds an in-memory value (the log set through the attribute setter), so
    // it starts at 0 instead of the file's word.
    image->word4 = h.Kind == kTakeMidi ? 0 : h.Word4;
  }
  image->dataOffset = kTakeDataOffset;
  image->dataStart = h.DataStart;
  image->dataEnd = h.DataEnd;
}

// Packs 0..99 into two decimal digits, e.g. 47 becomes 0x47.
uint8_t Bcd(int v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

std::tm LocalNow() {
  std::time_t t = std::time(nullptr);
  std::tm out{};
#ifdef _WIN32
  // Both calls fill the caller's struct instead of a shared static one.
  localtime_s(&out, &t);
#else
  localtime_r(&t, &out);
#endif
  return out;
}

// Milliseconds since an arbitrary start, / 55: the 55 ms tick.
uint32_t Tick55() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // For example, 1,000 ms gives tick 18.
  return static_cast<uint32_t>(ms.count() / 55);
}

}  // namespace

const char* TakeKindExt(uint32_t kind) {
  const KindNames* k = FindKind(kind);
  return k ? StrText(k->ext) : "";
}

const char* TakeKindName(uint32_t kind) {
  const KindNames* k = FindKind(kind);
  return StrText(k ? k->name : IDS_UNKNOWN_TAKE);
}

// Returns 1 when the upper-cased text after the dot starts with a kind's extension text. A known
// kind tries only its own extension. An unknown kind tries all three.
int TakeNameFitsKind(const char* path, uint32_t kind) {
  const char* ext = PathFindExt(path, 0);
  if (*ext != '.') return 0;
  char upper[kTakePathSize];
  StrCopyN(upper, ext + 1, sizeof upper);
  for (char* c = upper; *c; ++c)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  for (const KindNames& k : kKinds) {
    // For an unknown kind FindKind is null, so no entry is skipped.
    if (FindKind(kind) && k.kind != kind) continue;
    char pattern[16];
    // Copying one byte short leaves room for the '*' appended next.
    StrCopyN(pattern, StrText(k.ext), sizeof pattern - 1);
    StrCatN(pattern, "*", sizeof pattern);
    if (WildcardMatch(upper, pattern)) return 1;
  }
  return 0;
}

int TakeHeadIsValid(const TakeFile& head, uint64_t fileSize) {
  char version[kTakeVersionSize];
  VersionBytes(version);
  if (std::memcmp(head.Version, version, kTakeVersionSize) != 0) return 0;
  const TakeHeader& h = head.Header;
  // DataEnd must equal exactly the bytes after the data offset. A file shorter than the offset is
  // rejected before the unsigned subtraction could wrap.
  if (fileSize < kTakeDataOffset || fileSize - kTakeDataOffset != h.DataEnd) return 0;
  // Data start beyond data end would make the data length negative.
  if (h.DataStart > h.DataEnd) return 0;
  return KindWordsValid(h) ? 1 : 0;
}

int ReadTakeHeader(const char* path, TakeImage* image) {
  // The path, with its terminator, must fit kTakePathSize. The stem must not exceed kTakeNameMax,
  // the header's name length.
  if (!path || std::strlen(path) >= kTakePathSize) return 0;
  if (StemLength(path) > kTakeNameMax) return 0;
  FioHandle file = FioOpen(path, kFioRead);
  if (file == kFioInvalid) return 0;
  TakeFile head;
  uint32_t got = 0;
  uint64_t size = 0;
  // The size and the header are checked only after a full read. The file is closed on every path
  // once opened.
  bool ok = FioRead(file, &head, sizeof head, &got) && got == sizeof head &&
            FioGetSize(file, &size) && TakeHeadIsValid(head, size);
  FioClose(file);
  if (!ok) return 0;
  if (image) FillImage(path, head.Header, image);
  return 1;
}

// Writes the header of an image; the record's last-write time follows.
int WriteTakeImageHeader(TakeImage* take, int newFile) {
  FioHandle file = FioOpen(take->path, kFioReadWrite);
  if (file == kFioInvalid) return 0;
  char version[kTakeVersionSize];
  VersionBytes(version);
  bool ok;
  // A new file gets the version written. An existing one must already hold matching version bytes,
  // or nothing is written.
  if (newFile) {
    ok = FioWrite(file, version, kTakeVersionSize);
  } else {
    char found[kTakeVersionSize];
    uint32_t got = 0;
    ok = FioRead(file, found, kTakeVersionSize, &got) && got == kTakeVersionSize &&
         std::memcmp(found, version, kTakeVersionSize) == 0;
  }
  if (ok) {
    TakeHeader h{};
    const char* name = PathFindName(take->path);
    StrCopyCount(h.Name, name, std::min(StemLength(take->path), kTakeNameMax), sizeof h.Name);
    StrCopyN(h.Description, take->description, sizeof h.Description);
    h.Created = take->created;
    // The record's modified time is set to now, so memory and file agree.
    take->modified = FioNow();
    h.Modified = take->modified;
    h.Id = take->id;
    h.CreatorValue = take->creatorValue;
    h.SampleRate = take->sampleRate;
    h.FrameRate = take->frameRate;
    h.TcStamp = take->tcStamp;
    h.Kind = take->kind;
    if (take->kind == kTakeAudio || take->kind == kTakeAutom || take->kind == kTakeMidi) {
      h.Word1 = take->word1;
      h.Word2 = take->word2;
      h.Word3 = take->word3;
      // A Midi header's word4 stays zero in the file, since the image uses that word in memory
      // only.
      if (take->kind != kTakeMidi) h.Word4 = take->word4;
    }
    h.DataStart = take->dataStart;
    h.DataEnd = take->dataEnd;
    // The seek places the header right after the version bytes, whichever branch ran.
    ok = FioSeek(file, kTakeVersionSize) && FioWrite(file, &h, sizeof h);
  }
  FioClose(file);
  return ok ? 1 : 0;
}

int WriteTakeHeader(TakeRec* take, int newFile) {
  return take ? WriteTakeImageHeader(take, newFile) : 0;
}

void NewTakeId(TakeId* id) {
  // counter: ids made in this run; wrapTick: the tick of the last id made
  // before the counter's low byte came round to 0. Waiting at each wrap
  // until the tick has moved past every tick of the previous round keeps
  // (tick, counter) pairs distinct within a run.
  static uint32_t counter = 0;
  static uint32_t lastTick = 0xFFFFFFFFu;
  uint32_t tick = Tick55();
  // This branch runs for the first id and every 256th after it.
  if ((counter & 0xFF) == 0) {
    while (tick == lastTick) {
      // 100 ms is longer than one 55 ms tick, so each pass moves the tick.
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      tick = Tick55();
    }
  }
  lastTick = tick;
  std::tm now = LocalNow();
  id->Bytes[0] = Bcd(now.tm_mday);
  id->Bytes[1] = Bcd(now.tm_mon + 1);
  // tm_year counts years since 1900 and is stored raw, not BCD. For example, 2024 gives 124.
  id->Bytes[2] = static_cast<uint8_t>(now.tm_year);
  id->Bytes[3] = Bcd(now.tm_hour);
  id->Bytes[4] = Bcd(now.tm_min);
  id->Bytes[5] = Bcd(now.tm_sec);
  id->Bytes[6] = static_cast<uint8_t>(tick);
  id->Bytes[7] = static_cast<uint8_t>(counter);
  ++counter;
}
