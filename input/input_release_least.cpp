// Least form until the in-game event handling and its dialogs exist: no
// dialog ever closes, so nothing is left to settle.
#include "input/input_release.h"

bool input_release_pending() { return false; }
