// The service table: the one channel through which natively compiled
// modules reach the runtime (cycle charging, safe points, interrupt polls,
// memory slow paths, interlocks, GTE registers, precision hooks, widescreen
// site transforms, exec hooks). One static table for the whole run; its
// slot order is the module interface (core/abi/native_abi.h). Every module
// receives the same address and may keep it until it is unloaded.
#pragma once
#include "core/abi/native_abi.h"

// Stores every slot again (always the same values) and answers the table's
// address. The tier boot calls it before it reads the module cache, and the
// BIOS module loader just before a module's initialisation.
NativeServiceTable* native_refresh_service_table(void);
