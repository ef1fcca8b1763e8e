// The ring of Takes in use, rebuilt from an arrangement by ArrSyncTakeRefs,
// which the model's arrangement file calls too and so is declared among the
// model's services.
#pragma once

#include "mixer/model/services.h"
