// The timer's question whether a mixdown runs (alone in its file: the
// tests' stand-in of the start-up services replaces it).
#include "mixer/arrange/mixdown.h"
#include "mixer/arrange/services.h"

int ProcMixdownRunning() { return ArrMixdownRunning(); }
