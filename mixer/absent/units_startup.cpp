// Left out (the text does not specify them): the unit start-up checks
// (hardware, status, state, DSP mask with its sync-board flags, card DSP
// check, card mixer DSP start), the DSP program loading and the sync-board
// flash update, which all pass and find no sync board; the 9-pin machine polling, chase and wind (the machine never
// leads the transport, its wind position is never read); the video link.
#include "mixer/model/settings.h"
#include "mixer/units/services.h"

int NinePinWindPosition(int32_t*, int*) { return 0; }
int UnitHasSyncBoard(int) { return 0; }
void NinePinPoll(uint32_t) {}
void VideoSyncLoc(int32_t) {}

int CheckUnitsHardware() { return 1; }
int LoadUnitsDspProgram(uint32_t) { return 1; }
int CheckUnitsStatus() { return 1; }
int CheckUnitsState() { return 1; }
int CheckUnitsDspMask(int syncBoards[kMaxUnits]) {
  for (int i = 0; i < kMaxUnits; ++i) syncBoards[i] = 0;
  return 1;
}
int CheckCardsDsp() { return 1; }
int InitCardsMixDsp() { return 1; }
int UpdateSyncBoards(const char*, const char*, const int*, int, int* updated) {
  *updated = 0;
  return 1;
}
void VideoCloseFile() {}

int NinePinLeadsTransport() { return 0; }
// Never asked while the machine does not lead; its variable-speed logic is
// not built.
void NinePinWind(int) {}
