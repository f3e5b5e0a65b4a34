/* The kernel's own state (kernel.h): RAM after the tables, set up by the
   boot. */
#include "kernel.h"

KernelState g_kernel;
