// Boot point: the moment the game's own entry is first reached.
#pragma once

bool cpu_boot_point_reached(void);
void cpu_set_boot_point_reached(bool reached);   // state loads
