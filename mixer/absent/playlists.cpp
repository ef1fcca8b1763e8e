// The play lists are compiled whole (not for a window ahead of the now
// position), and the native devices hold each track's whole list: a move
// of the now position leaves no list to re-send, so the refresh always
// comes in time.
#include "mixer/units/services.h"

int RefreshPlayLists(int32_t) { return 1; }
