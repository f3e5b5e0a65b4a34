// The settle after a host dialog: while it lasts, the key or button that
// closed the dialog does not reach the game.
#pragma once

bool input_release_pending();
