/*
 * Reads and writes mix files as byte images. MixBuildImage sizes a zero-filled block from the
 * document's columns and elements, then fills it in the 2.1 layout, and MixWriteFile stores it.
 * MixReadFile loads a whole file into memory. MixCheckImage then walks each record to prove that
 * the counts and lengths fit, before MixOpenImage rebuilds the columns and elements from them.
 * While rebuilding, it converts older track types, places elements of missing units and turns
 * unknown types into dummies. All four versions share the Get/Put helpers and the per-version
 * layout from LayoutOf, and the notes gathered while reading are shown only once the document is
 * whole.
 */
#include "mixer/mix/mixfile.h"

#include <cstring>
#include <new>

#include "mixer/mix/mixaut.h"
#include "mixer/mix/mixhost.h"
#include "common/util/fileio.h"
#include "common/util/strtab.h"

namespace {

// A magic's index here is its MixVersion: MixVersionOf casts the loop index and the writer takes
// kMagics[kMixV21].
const char* const kMagics[] = {"MFFV1.B", "MFFV2.0", "MFFV2.1", "MFFV2.2"};

// Reads four bytes at any offset through memcpy, so records need no alignment; the byte order is
// the host's.
uint32_t Get(const uint8_t* p, uint32_t off) {
  uint32_t v;
  std::memcpy(&v, p + off, 4);
  return v;
}
int32_t GetI(const uint8_t* p, uint32_t off) { return static_cast<int32_t>(Get(p, off)); }
void Put(uint8_t* p, uint32_t off, uint32_t v) { std::memcpy(p + off, &v, 4); }
void PutI(uint8_t* p, uint32_t off, int32_t v) { Put(p, off, static_cast<uint32_t>(v)); }

// The record sizes and field offsets of a mix file (MFF) version.
struct MFF {
  uint32_t header, column, elem, stateAt, knobAt, countAt;
};
// A 1.B file has smaller records, its state length at 16 of the element record, no knob count
// (knobAt 0 stands for none) and the column count at 28. Every 2.x file keeps the state length at
// 24, the knob count at 28 and the column count at 40.
MFF LayoutOf(MixVersion v) {
  if (v == kMixV1B) return {kMixOldHeaderSize, kMixOldColumnSize, kMixOldElemSize, 16, 0, 28};
  return {kMixHeaderSize, kMixColumnSize, kMixElemSize, 24, 28, 40};
}

}  // namespace

// All 8 bytes are compared, so the eighth must be zero; for example "MFFV2.1" then a zero byte
// gives version 2.
MixVersion MixVersionOf(const char magic[8]) {
  for (int v = 0; v < 4; ++v) {
    char want[8] = {};
    std::memcpy(want, kMagics[v], 7);
    if (std::memcmp(magic, want, 8) == 0) return static_cast<MixVersion>(v);
  }
  return kMixVUnknown;
}

// The magic (zero-padded when the image is shorter than 8 bytes) is copied out before any check,
// so a caller sees it even when the image fails. The result is 1 only if the last record ends
// exactly at length: trailing bytes fail too.
int MixCheckImage(const uint8_t* image, uint32_t length, char magicOut[8]) {
  char magic[8] = {};
  std::memcpy(magic, image, length < 8 ? length : 8);
  if (magicOut) std::memcpy(magicOut, magic, 8);
  if (length < 8) return 0;
  const MixVersion v = MixVersionOf(magic);
  if (v == kMixVUnknown) return 0;
  const MFF lay = LayoutOf(v);
  if (length < lay.header) return 0;
  const uint32_t columns = Get(image, lay.countAt);
  uint64_t pos = lay.header;
  // Every record takes bytes, so a count larger than what is left fails on
  // the way without walking further than the image.
  for (uint32_t c = 0; c < columns; ++c) {
    // Every earlier step kept pos within length, so this subtraction cannot wrap, and pos fits the
    // 32-bit offset below.
    if (length - pos < lay.column) return 0;
    const uint32_t elems = Get(image, static_cast<uint32_t>(pos) + 68);
    pos += lay.column;
    for (uint32_t e = 0; e < elems; ++e) {
      if (length - pos < lay.elem) return 0;
      const uint8_t* rec = image + pos;
      const uint64_t s = Get(rec, lay.stateAt);
      const uint64_t k = lay.knobAt ? Get(rec, lay.knobAt) : 0;
      // The sum is taken in 64 bits, so a huge knob count cannot wrap it. For example, a state of
      // 12 bytes with 2 knobs needs kMixElemSize + 12 + 2 * kMixKnobRecSize bytes.
      const uint64_t need = lay.elem + s + kMixKnobRecSize * k;
      if (need > length - pos) return 0;
      // The state is an element state: its own length word first.
      if (s < 4 || Get(rec, lay.elem) != s) return 0;
      pos += need;
    }
  }
  return pos == length;
}

// Writing.

namespace {

// A negative knob count counts as zero.
uint32_t KnobCountOf(const MixElem* e) { return e->KnobCount > 0 ? static_cast<uint32_t>(e->KnobCount) : 0; }

// A column's unit comes from its first element; it is 0 for an empty column or a negative routing.
int32_t ColumnUnit(const MixColumn* col) {
  return col->First && col->First->Routing >= 0 ? MixDecodeRouting(col->First->Routing).Unit : 0;
}

}  // namespace

// Makes two passes: the first sums the record sizes and rounds them up to the grain, and the
// second fills the zeroed block. *length is the part used, which can be less than the vector's
// size. The result is false, after the allocation message, when the block passes 32 bits or cannot
// be allocated.
bool MixBuildImage(MixDoc* doc, std::vector<uint8_t>* image, uint32_t* length) {
  MixHost& host = MixHostGet();
  uint64_t size = kMixHeaderSize;
  uint32_t columns = 0;
  for (MixColumn* c = doc->First; c; c = c->Next) {
    ++columns;
    size += kMixColumnSize;
    // A dummy's state is its whole record, so this counts 44 bytes more
    // than a dummy writes: the block is never too small.
    for (MixElem* e = c->First; e; e = e->Next)
      size += kMixElemSize + MixElemStateLength(e) + uint64_t{kMixKnobRecSize} * KnobCountOf(e);
  }
  // Rounds up to a whole number of grains: a size one byte past a multiple of the grain takes one
  // more grain.
  const uint64_t block = (size + kMixImageGrain - 1) / kMixImageGrain * kMixImageGrain;
  try {
    // Keeps the block within 32 bits, so the length and the size_t cast stay exact.
    if (block > 0xFFFFFFFFu) throw std::bad_alloc();
    image->assign(static_cast<size_t>(block), 0);
  } catch (const std::bad_alloc&) {
    host.Message(IDS_GLOBAL_ALLOC_FAILED, kMixMsgExclamation, nullptr);
    return false;
  }
  uint8_t* p = image->data();
  std::memcpy(p, kMagics[kMixV21], 7);
  PutI(p, 8, doc->FramePos[0]);
  PutI(p, 12, doc->FramePos[1]);
  PutI(p, 16, doc->VisibleColumns);
  PutI(p, 20, doc->FirstVisible);
  PutI(p, 24, doc->StripWidth);
  // The transforms wrap as the reader's do, so that any stored value reads
  // back unchanged.
  PutI(p, 28, static_cast<int32_t>(int64_t{doc->ContentHeight} - kMixBottomMargin));
  // The window height is stored in frame terms. The reader undoes this with the border and top
  // offset of the host in use when it reads.
  PutI(p, 32, static_cast<int32_t>(int64_t{doc->WndHeight} + 2 * host.FrameBorder() + host.MixerTopOffset() - 25));
  PutI(p, 36, static_cast<int32_t>(int64_t{doc->VScroll} - 16));
  Put(p, 40, columns);
  // Bit 1 is automation and bit 2 is delay compensation, read back by MixOpenImage.
  Put(p, 44, (doc->AutomEnable ? 1u : 0u) | (doc->DelayComp ? 2u : 0u));
  uint64_t at = kMixHeaderSize;
  for (MixColumn* c = doc->First; c; c = c->Next) {
    uint8_t* cr = p + at;
    uint32_t elems = 0;
    for (MixElem* e = c->First; e; e = e->Next) ++elems;
    PutI(cr, 0, c->Number);
    std::memcpy(cr + 4, c->Name, kMixNameSize);
    // The stored name is always terminated, even when the column's name fills the field.
    cr[4 + kMixNameSize - 1] = 0;
    Put(cr, 68, elems);
    Put(cr, 72, c->Colors[0]);
    Put(cr, 76, c->Colors[1]);
    at += kMixColumnSize;
    const int32_t colUnit = ColumnUnit(c);
    for (MixElem* e = c->First; e; e = e->Next) {
      uint8_t* er = p + at;
      // A dummy's record is written back as it was read, with only blocked, y position and the
      // column's unit put at the same offsets as in a normal record.
      if (e->DummyRecord) {
        const std::vector<uint8_t>& rec = *e->DummyRecord;
        std::memcpy(er, rec.data(), rec.size());
        PutI(er, 4, e->Blocked);
        PutI(er, 8, e->YPos);
        PutI(er, 12, colUnit);
        at += rec.size();
        continue;
      }
      const uint32_t s = MixElemStateLength(e);
      const uint32_t k = KnobCountOf(e);
      MixRouting r{colUnit, 0, 0};
      // Effects store the column's unit with class and index 0. When reading, an effect after the
      // first element takes the first element's routing again.
      if (e->Kind != kMixEffect && e->Kind != kMixNatEffect) r = MixDecodeRouting(e->Routing);
      Put(er, 0, e->Type);
      PutI(er, 4, e->Blocked);
      PutI(er, 8, e->YPos);
      PutI(er, 12, r.Unit);
      PutI(er, 16, r.Class);
      PutI(er, 20, r.Index);
      Put(er, 24, s);
      Put(er, 28, k);
      PutI(er, 32, e->DspNumber);
      PutI(er, 36, e->Word2);
      // The element writes its state straight into the image after its record. When Knobs is null,
      // the knob records stay zero.
      if (s) CallGetElement(e->Ref, kGetState, er + kMixElemSize);
      uint8_t* kr = er + kMixElemSize + s;
      for (uint32_t j = 0; j < k; ++j, kr += kMixKnobRecSize)
        if (e->Knobs) {
          PutI(kr, 0, e->Knobs[j].EnableMode);
          PutI(kr, 4, e->Knobs[j].TrackOverride);
        }
      at += kMixElemSize + s + uint64_t{kMixKnobRecSize} * k;
    }
  }
  *length = static_cast<uint32_t>(at);
  return true;
}

// Returns 1 only when building, opening, writing and closing all succeed; each failure shows one
// message.
int MixWriteFile(MixDoc* doc, const char* path) {
  MixHost& host = MixHostGet();
  std::vector<uint8_t> image;
  uint32_t length = 0;
  if (!MixBuildImage(doc, &image, &length)) return 0;
  FioHandle f = FioOpen(path, kFioCreateAlways);
  if (f == kFioInvalid) {
    host.Message(IDS_MIX_CANT_OPEN, kMixMsgExclamation, path);
    return 0;
  }
  const int wrote = FioWrite(f, image.data(), length);
  // The file is closed before the write result is checked, so the handle is closed on both paths.
  const int closed = FioClose(f);
  if (!wrote || !closed) {
    host.Message(IDS_MIX_RW_ERROR, kMixMsgExclamation, nullptr);
    return 0;
  }
  return 1;
}

// Reading.

namespace {

// Collects what to tell the user after the open. The unit question is asked at most once per file,
// and its answer is kept as 1 for yes and 2 for no.
struct OpenNotes {
  bool converted = false, unknown = false, dropped = false;
  int unitAnswer = 0;  // 0 not asked, else the answer to 298
};

// Covers the old track types 200..202 and the new ones 220..222.
bool IsTrackType(uint32_t t) { return (t >= 200 && t <= 202) || (t >= 220 && t <= 222); }

// The 2.x element record of a 1.B one, so that a dummy made of it is
// written back in the layout of the file it goes into.
std::vector<uint8_t> UpgradeOldRecord(const uint8_t* rec, const MixRouting& r) {
  // Keeps type, blocked and y position, puts the decoded routing and the state length at their 2.x
  // offsets, and copies the state from after the old record. The knob count, DSP and word fields
  // stay zero.
  const uint32_t s = Get(rec, 16);
  std::vector<uint8_t> out(kMixElemSize + s, 0);
  Put(out.data(), 0, Get(rec, 0));
  Put(out.data(), 4, Get(rec, 4));
  Put(out.data(), 8, Get(rec, 8));
  PutI(out.data(), 12, r.Unit);
  PutI(out.data(), 16, r.Class);
  PutI(out.data(), 20, r.Index);
  Put(out.data(), 24, s);
  std::memcpy(out.data() + kMixElemSize, rec + kMixOldElemSize, s);
  return out;
}

// Returns the first unit for which the member test is non-zero, or -1 when none is.
int FirstUnitWhere(int (MixHost::*test)(int)) {
  MixHost& host = MixHostGet();
  for (int u = 0; u < host.UnitCount(); ++u)
    if ((host.*test)(u)) return u;
  return -1;
}

// Rewrites the track elements of older 2.x files in place.
void ConvertTrackTypes(uint8_t* rec, OpenNotes* notes) {
  // For example, type 201 with unit 2 and index 5 becomes type 221 with unit 0 and index 69 (32
  // per unit, capped at INT32_MAX). This also folds the unit of any record already typed 220..222.
  uint32_t type = Get(rec, 0);
  if (type >= 200 && type <= 202) {
    type += 20;
    Put(rec, 0, type);
    notes->converted = true;
  }
  const int32_t unit = GetI(rec, 12);
  if (type >= 220 && type <= 222 && unit > 0) {
    int64_t index = int64_t{GetI(rec, 20)} + int64_t{unit} * 32;
    if (index > INT32_MAX) index = INT32_MAX;
    PutI(rec, 20, static_cast<int32_t>(index));
    PutI(rec, 12, 0);
    notes->converted = true;
  }
}

}  // namespace

// Returns null for an invalid image, a failed document allocation or a column that cannot be
// created (the document is then destroyed). The image is written to, since track conversion
// rewrites records in place.
MixDoc* MixOpenImage(uint8_t* image, uint32_t length, int) {
  MixHost& host = MixHostGet();
  char magic[8];
  if (!MixCheckImage(image, length, magic)) {
    host.Message(IDS_MIX_INVALID, kMixMsgExclamation, nullptr);
    return nullptr;
  }
  const MixVersion v = MixVersionOf(magic);
  const MFF lay = LayoutOf(v);
  const bool old = v == kMixV1B;

  MixRebuildScope rebuilding;
  MixDoc* doc = MixDocAllocRoot();
  if (!doc) return nullptr;
  doc->EditLock = 1;
  doc->FramePos[0] = GetI(image, 8);
  doc->FramePos[1] = GetI(image, 12);
  doc->VisibleColumns = GetI(image, 16);
  doc->FirstVisible = GetI(image, 20);
  // A 1.B header holds the content height and the strip width as 16-bit values at 24 and 26; the
  // other fields take fixed values.
  if (old) {
    int16_t content, width;
    std::memcpy(&content, image + 24, 2);
    std::memcpy(&width, image + 26, 2);
    doc->ContentHeight = content + kMixBottomMargin;
    doc->WndHeight = doc->ContentHeight;
    doc->VScroll = 0;
    doc->AutomEnable = 1;
    doc->DelayComp = 0;
    MixSetStripWidth(doc, width);
  } else {
    const uint32_t flags = Get(image, 44);
    MixSetStripWidth(doc, GetI(image, 24));
    doc->ContentHeight = static_cast<int32_t>(int64_t{GetI(image, 28)} + kMixBottomMargin);
    doc->WndHeight = static_cast<int32_t>(int64_t{GetI(image, 32)} - 2 * host.FrameBorder() -
                                          host.MixerTopOffset() + 25);
    doc->VScroll = static_cast<int32_t>(int64_t{GetI(image, 36)} + 16);
    doc->AutomEnable = (flags & 1) ? 1 : 0;
    doc->DelayComp = (flags & 2) ? 1 : 0;
  }

  OpenNotes notes;
  const uint32_t columns = Get(image, lay.countAt);
  uint32_t at = lay.header;
  for (uint32_t c = 0; c < columns; ++c) {
    const uint8_t* cr = image + at;
    char name[kMixNameSize];
    std::memcpy(name, cr + 4, kMixNameSize);
    name[kMixNameSize - 1] = '\0';
    uint32_t colors[2] = {kMixDefaultNameText, kMixDefaultNameBack};
    if (!old) {
      colors[0] = Get(cr, 72);
      colors[1] = Get(cr, 76);
      // Only a 2.2 file keeps two zero colours as they are; older 2.x files get the defaults
      // instead.
      if (v != kMixV22 && colors[0] == 0 && colors[1] == 0) {
        colors[0] = kMixDefaultNameText;
        colors[1] = kMixDefaultNameBack;
      }
    }
    const uint32_t elems = Get(cr, 68);
    MixColumn* col = MixColumnCreate(doc, GetI(cr, 0), name, colors[0], colors[1]);
    if (!col) {
      MixDocDestroy(doc);
      return nullptr;
    }
    at += lay.column;

    // The conversion runs over the whole column first, so the types and routings read below are
    // already converted; MixCheckImage has already checked the record lengths.
    if (!old) {
      uint32_t p = at;
      for (uint32_t e = 0; e < elems; ++e) {
        ConvertTrackTypes(image + p, &notes);
        p += kMixElemSize + Get(image, p + 24) + kMixKnobRecSize * Get(image, p + 28);
      }
    }

    // Once set, the column's remaining records are only stepped over, and the column is deleted
    // after the loop.
    bool drop = false;
    for (uint32_t e = 0; e < elems; ++e) {
      uint8_t* rec = image + at;
      const uint32_t s = Get(rec, lay.stateAt);
      const uint32_t k = old ? 0 : Get(rec, 28);
      const uint32_t recLen = lay.elem + s + kMixKnobRecSize * k;
      at += recLen;
      if (drop) continue;

      const uint32_t type = Get(rec, 0);
      int32_t blocked = GetI(rec, 4);
      const int32_t ypos = GetI(rec, 8);
      MixRouting r = old ? MixDecodeOldRouting(GetI(rec, 12)) : MixRouting{GetI(rec, 12), GetI(rec, 16), GetI(rec, 20)};
      const int32_t storedDsp = old ? 0 : GetI(rec, 32);
      const int32_t word2 = old ? 0 : GetI(rec, 36);

      // For a unit outside the host's count, a yes moves the element to the first card-only unit,
      // else the first with mixer DSPs, else the default unit, and blocks it. A no drops the
      // column.
      if (r.Unit < 0 || r.Unit >= host.UnitCount()) {
        if (notes.unitAnswer == 0)
          notes.unitAnswer = host.Message(IDS_MIX_UNIT_UNAVAILABLE, kMixMsgYesNo, nullptr) == kMixAnswerYes ? 1 : 2;
        if (notes.unitAnswer != 1) {
          drop = true;
          continue;
        }
        int unit = FirstUnitWhere(&MixHost::UnitCardOnly);
        if (unit < 0) unit = FirstUnitWhere(&MixHost::UnitHasMixerDsps);
        if (unit < 0) unit = host.DefaultUnit();
        r.Unit = unit;
        blocked = 1;
      }

      ELEMTYPEPROPINFO props{};
      props.Size = kElemTypePropSize;
      const bool known = FindElementType(type, &props) != 0;
      // An unknown type drops the column when it is first, last or a track type; anywhere else it
      // becomes a dummy.
      if (!known && (e == 0 || e + 1 == elems || IsTrackType(type))) {
        drop = true;
        continue;
      }
      if (!MixRoutingValid(r)) {
        drop = true;
        continue;
      }
      const int dsps = host.UnitMixerDspCount(r.Unit);
      int32_t dsp = 0;
      // Example: a stored 0 becomes DSP 1, and a stored 9 on a unit with 4 mixer DSPs becomes 4. A
      // unit without mixer DSPs gets 0.
      if (dsps > 0) dsp = storedDsp < 1 ? 1 : (storedDsp > dsps ? dsps : storedDsp);

      MixElem* el;
      if (!known) {
        // A 1.B record is upgraded so that the dummy is later written in the 2.x layout.
        std::vector<uint8_t> record = old ? UpgradeOldRecord(rec, r) : std::vector<uint8_t>(rec, rec + recLen);
        el = MixElemCreateDummy(col, ypos, blocked, record.data(), static_cast<uint32_t>(record.size()));
        notes.unknown = true;
      } else {
        el = MixElemCreate(type, col, ypos, blocked, 0, word2);
      }
      if (!el) {
        drop = true;
        continue;
      }
      el->Routing = MixEncodeRouting(r.Unit, r.Class, r.Index);
      // Effects after the first element share that element's routing, matching what the writer
      // stores for them.
      if ((el->Kind == kMixEffect || el->Kind == kMixNatEffect) && col->First && col->First != el)
        el->Routing = col->First->Routing;
      el->DspNumber = dsp;
      if (known) {
        // The state is handed over aligned, as the module reads it in words.
        std::vector<uint32_t> state((s + 3) / 4, 0);
        std::memcpy(state.data(), rec + lay.elem, s);
        CallSetElement(el->Ref, kSetStateLength, s);
        CallSetElement(el->Ref, kSetState, reinterpret_cast<uintptr_t>(state.data()));
        const uint8_t* kr = rec + lay.elem + s;
        for (uint32_t j = 0; j < k; ++j, kr += kMixKnobRecSize) {
          // Knob records beyond the element's own knob count are ignored. The enable mode is
          // applied through MxaSetKnobEnable as soon as it is set.
          if (j >= KnobCountOf(el) || !el->Knobs) break;
          el->Knobs[j].EnableMode = GetI(kr, 0);
          MxaSetKnobEnable(&el->Knobs[j]);
          el->Knobs[j].TrackOverride = GetI(kr, 4);
        }
      }
    }
    if (drop) {
      MixColumnDelete(doc, col->Number);
      notes.dropped = true;
    }
  }

  // Each send hears its output now that the whole column exists, whatever
  // order the file made them in.
  MixDocSyncSends(doc);
  // Knob tracks are assigned only after every element of every column exists.
  MxaAssignKnobTrks(doc);
  // Whole now: the notes' boxes and the surface told of the document may
  // ask for its structure.
  rebuilding.End();
  if (notes.converted) host.Message(IDS_MIX_TRK_CONVERTED, kMixMsgExclamation, nullptr);
  if (notes.unknown) host.Message(IDS_MIX_UNKNOWN_ELEMS, kMixMsgExclamation, nullptr);
  if (notes.dropped) host.Message(IDS_MIX_COLUMNS_DROPPED, kMixMsgExclamation, nullptr);
  MixDocFinish(doc);
  MixSnapshotStates(doc);
  return doc;
}

// Clamps length to the vector's size. The image's memory is released afterwards whether or not the
// open succeeded.
MixDoc* MixOpenFromMemory(std::vector<uint8_t>* image, uint32_t length, int withWindow) {
  if (length > image->size()) length = static_cast<uint32_t>(image->size());
  MixDoc* doc = MixOpenImage(image->data(), length, withWindow);
  std::vector<uint8_t>().swap(*image);
  return doc;
}

// Loads the whole file into a buffer one byte longer than the file. A size that cannot be read, a
// short read or a file over 0x7FFFFFFF bytes ends with a message and null.
MixDoc* MixReadFile(const char* path, int withWindow) {
  MixHost& host = MixHostGet();
  FioHandle f = FioOpen(path, kFioRead);
  if (f == kFioInvalid) {
    host.Message(IDS_MIX_NOT_FOUND, kMixMsgExclamation, nullptr);
    return nullptr;
  }
  uint64_t size = 0;
  std::vector<uint8_t> image;
  bool ok = FioGetSize(f, &size) != 0;
  if (ok) {
    try {
      if (size > 0x7FFFFFFFu) throw std::bad_alloc();
      image.resize(static_cast<size_t>(size) + 1);  // never empty, so data() is a block
    } catch (const std::bad_alloc&) {
      FioClose(f);
      host.Message(IDS_GLOBAL_ALLOC_FAILED, kMixMsgExclamation, nullptr);
      return nullptr;
    }
    uint32_t got = 0;
    ok = FioRead(f, image.data(), static_cast<uint32_t>(size), &got) && got == size;
  }
  FioClose(f);
  if (!ok) {
    host.Message(IDS_MIX_RW_ERROR, kMixMsgExclamation, nullptr);
    return nullptr;
  }
  return MixOpenFromMemory(&image, static_cast<uint32_t>(size), withWindow);
}
