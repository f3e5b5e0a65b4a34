/*
 * Holds the two fixed identity texts and hands out pointers that stay valid for the whole run.
 */
#include "app/startup/build_id.h"

// Chosen for this build; a release changes both.
static const char k_build_id[] = "6c0f2a9e4d71b3855e2a07c9d1f4b86a3e905d2c7b18f46e0a93c5d2847be61f";
static const char k_build_identity[] = "b41e7d02c9a35f6880d17e4a2c6b95f31d08a7e6c42b9f05e3716d8a0c5b2e94";

// 65 counts the terminating zero; only the length is checked.
static_assert(sizeof k_build_id == 65 && sizeof k_build_identity == 65, "64 hex digits each");

const char* host_build_id() { return k_build_id; }
const char* host_build_identity() { return k_build_identity; }
