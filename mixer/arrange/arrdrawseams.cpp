/*
 * Keeps one copy of the draw seams given to ArrSetDrawSeams, hands it back, and reports it through
 * SeamTableWhole.
 */
#include "mixer/arrange/arrdrawseams.h"
#include "mixer/arrange/seamtable.h"

namespace {
ArrDrawSeams g_seams;
}

void ArrSetDrawSeams(const ArrDrawSeams& seams) { g_seams = seams; }
const SeamEntry kArrDrawSeamEntry("ArrSetDrawSeams", [] { return SeamTableWhole(g_seams); });
const ArrDrawSeams& ArrDrawSeamsNow() { return g_seams; }
