// The settle after a host dialog: while it lasts, the key or button that
// closed the dialog does not reach the game. It holds for at least 90 ms,
// then for as long as Enter, keypad Enter, Space, L, a key bound for
// keyboard player 1 or any gamepad button is down, and never past 700 ms.
// Times are the host layer's millisecond ticks. Emulation thread only.
#pragma once

// Starts a settle now (after a menu, the save-state menu or a state load).
void input_release_arm();
// True while the settle lasts; it ends (and clears) by itself.
bool input_release_pending();
// Ends a settle at once (a new run).
void input_release_clear();
