#include "mod_runtime/modrt_hooks.h"

#include "core/dispatch/modrt_port.h"
#include "gpu/renderer/modrt_port.h"
#include "mod_runtime/translations/xlate.h"

// Entries left null keep the ports' own answers (no hooks, no plug-ins).
void modrt_install_hooks() {
    ModRuntimePort port{};
    port.on_function_entry = xlate_hook_function_entry;
    modrt_install_port(&port);

    ModRuntimeGpuPort gpu{};
    gpu.on_vram_upload = xlate_hook_vram_upload;
    modrt_install_gpu_port(&gpu);
}
