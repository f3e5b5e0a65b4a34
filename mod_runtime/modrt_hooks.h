// The mod runtime's entries in the port tables of the layers below it: the
// machine's (function-entry hooks) and the GPU's (after uploads, frame
// callbacks). One installer, so every part of the runtime adds its entries
// in one place; start-up calls it once, before the guest runs.
#pragma once

void modrt_install_hooks();
