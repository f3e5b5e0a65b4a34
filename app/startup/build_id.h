// Fixed identity texts compiled into the program, 64 lowercase hex digits
// each: the build id tells the launcher which build it runs; the identity
// digest is only printed.
#pragma once

const char* host_build_id();
const char* host_build_identity();
// The build label of the reports: a version word and when the build was
// compiled, e.g. "corvane (Oct 15 2026 09:10:18)".
const char* host_build_label();
