// Host gamepads bound to the player slots.
#pragma once

// (Re)binds both player slots to host gamepads and sets up both pad ports;
// always true.
bool input_open_controllers();
