// The candidate table's entries in the machine's native-tier port: what
// the bus tells it about stores into watched pages and state loads.
#pragma once

struct NativeTierPort;

void candidates_fill_port(NativeTierPort* port);
