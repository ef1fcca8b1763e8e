// The sync configuration of the sync set-up, sent to every unit.
#include "mixer/model/settings.h"
#include "mixer/shell/services.h"
#include "mixer/units/services.h"
#include "mixer/units/unitmotion.h"
#include "mixer/units/unitsync.h"

int UnitsSetSync() {
  const ProjectSettings& p = Settings();
  UnitSyncSettings s{p.SampleRate, p.Tempo, p.CurFrameRate, p.TcOffset, SyncInDropOut, SyncOutBITCPos,
                     SyncInMTCQF48, {}};
  // vitcDec is left empty in the initializer and filled here from the five SyncInVITCDec values.
  for (int i = 0; i < 5; ++i) s.vitcDec[i] = SyncInVITCDec[i];
  const UnitSyncConfig c = UnitSyncConfigFor(s);
  // Every unit is sent the same seven words, and the caller gets EveryUnit's result.
  return EveryUnit([&c](const UnitOps& ops, UnitHandle h) { return ops.UnitOpSetSync(h, c.word); });
}
