// Least form of the orderly shutdown with the steps whose subsystems exist:
// the mouse policy, the memory cards and the controllers.
#include "app/shutdown.h"

#include "input/input_gamepad.h"
#include "input/input_mouse.h"
#include "input/memcard.h"

void host_shutdown() {
    input_mouse_policy_reset();
    card_flush_all();
    input_close_controllers();
}
