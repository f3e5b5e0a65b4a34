// Stand-in for binding gamepads to the player slots until gamepad reading
// exists: no gamepad is opened, the slots keep what their settings say.
#include "input/input_gamepad.h"

bool input_open_controllers() { return true; }
