// Binding one pad input of a player to the next button or stick direction
// pressed on the player's gamepad. The player clicks Begin, then has 15
// seconds; a control held at that moment counts only after everything was
// let go once. The result is stored as "map.<guid>.<input>" and is live at
// once. Escape, a lost gamepad, another gamepad taking the slot, a closed
// window or the timeout store nothing and say so.
//
// The loop paces itself on the input host's clock and sleep (10 ms per
// poll) and reads the gamepad through the thin gamepad layer, so tests run
// it on a clock of their own. Emulation thread only, inside a menu.
#pragma once

// `player` 0 or 1; `input` one of the 24 pad-input names. The slot must
// hold an open gamepad.
void menu_capture_binding(int player, const char* input);
