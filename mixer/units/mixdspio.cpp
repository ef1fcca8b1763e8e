/*
 * Carries mixer-DSP block transfers and other card commands to the driver as pass-through control
 * calls on a unit's card handle. UnitCardAttach must succeed before any pass-through or
 * device-mode call, and its result is remembered per unit in the unit table, so only the first
 * successful call per unit reaches the driver. UnitMixDspBlock checks a block, then splits writes
 * and reads into commands of at most ten words each, while a clear goes as one command. Every
 * command passes through UnitCardCommand and then Send.
 */
#include "mixer/units/mixdspio.h"

#include <algorithm>

#include "kernel/mixdspcmd.h"
#include "kernel/protocol.h"
#include "mixer/units/unittable.h"

namespace {

bool Send(UnitHandle card, uint32_t command, const uint32_t* in, uint32_t inWords, uint32_t* out,
          uint32_t outWords) {
  uint32_t got = 0;
  // A call the driver refuses returns false and leaves the last error as the driver call set it.
  if (!UnitDev().ioctl(card, MixDspCmdCode(command), in, inWords * 4, out, outWords * 4, &got)) return false;
  // The answer must fill exactly the requested size: a 2-word read expects 8 bytes, and 4 bytes
  // back fails with invalid data.
  if (got == outWords * 4) return true;
  UnitDev().setLastError(kErrorInvalidData);
  return false;
}

}  // namespace

// The card's pass-through codes are carried out only for the handle that
// attached it: the first block or rate attaches the card's handle.
int UnitCardAttach(int unit) {
  if (unit < 1 || unit > kUnitSlots) return 0;
  const UnitHandle card = UnitCardHandle(unit);
  if (card == kNoUnitHandle) return 0;
  uint32_t& owned = Units().cardOwned[UnitIndex(unit)];
  // Once owned, no further attach call is made for this unit.
  if (owned) return 1;
  uint32_t got = 0;
  if (!UnitDev().ioctl(card, IOCTL_QV_ATTACH, nullptr, 0, nullptr, 0, &got)) return 0;
  owned = 1;
  return 1;
}

void UnitCardsSetMode(const uint32_t* words, uint32_t count) {
  for (int unit = 1; unit <= kUnitSlots; ++unit) {
    if (UnitCardHandle(unit) == kNoUnitHandle || !UnitCardAttach(unit)) continue;
    uint32_t got = 0;
    // The result is not checked, so a refused card keeps its mode and the loop moves on to the
    // next unit.
    UnitDev().ioctl(UnitCardHandle(unit), IOCTL_QV_DEVICE_MODE, words, count * 4, nullptr, 0, &got);
  }
}

int UnitCardCommand(int unit, uint32_t command, const uint32_t* in, uint32_t inWords, uint32_t* out,
                    uint32_t outWords) {
  if (unit < 1 || unit > kUnitSlots) return 0;
  const UnitHandle card = UnitCardHandle(unit);
  // Only the Corbelle's DSP program speaks these commands.
  if (card == kNoUnitHandle || UnitCardIsDunvell(unit) || !UnitCardAttach(unit)) return 0;
  return Send(card, command, in, inWords, out, outWords) ? 1 : 0;
}

int UnitMixDspBlock(int unit, int dsp, uint32_t memory, MixDspAccess access, uint32_t address, uint32_t count,
                    uint32_t* words) {
  if (unit < 1 || unit > kUnitSlots || dsp < 0 || static_cast<uint32_t>(dsp) >= UnitMixDspCount(unit)) return 0;
  // A clear needs no buffer; a write or read of a nonzero count does.
  if (count > kMixDspBlockMax || memory > 5 || (access != MixDspAccess::Clear && count && !words)) return 0;
  if (UnitCardHandle(unit) == kNoUnitHandle || UnitCardIsDunvell(unit)) return 0;
  // A zero-word block that passed the checks succeeds without sending any command.
  if (count == 0) return 1;
  const uint32_t where = MixDspWhere(UnitMixDspSlot(unit, dsp), memory);
  if (access == MixDspAccess::Clear) {
    const uint32_t request[3] = {where, address, count};
    return UnitCardCommand(unit, kMixDspCmdClear, request, 3, nullptr, 0);
  }
  // Writes and reads move in pieces: 25 words at address 100 go as 10 at 100, 10 at 110 and 5 at
  // 120. A failed piece stops the block, and the pieces before it stay done.
  for (uint32_t done = 0; done < count;) {
    const uint32_t n = std::min(kMixDspCmdWords, count - done);
    uint32_t request[2 + kMixDspCmdWords] = {where, address + done};
    int ok;
    if (access == MixDspAccess::Write) {
      std::copy(words + done, words + done + n, request + 2);
      ok = UnitCardCommand(unit, kMixDspCmdWrite, request, 2 + n, nullptr, 0);
    } else {
      request[2] = n;
      const uint32_t command = access == MixDspAccess::ReadMeter ? kMixDspCmdReadMeter : kMixDspCmdRead;
      ok = UnitCardCommand(unit, command, request, 3, words + done, n);
    }
    if (!ok) return 0;
    done += n;
  }
  return 1;
}
