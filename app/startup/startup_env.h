// The settings variables that start-up reads, taken once from the settings
// store (platform/env.h) into one snapshot that the configuration hand-over
// and the rendering options consult. Tests fill a snapshot themselves.
//
// Readings follow one convention: a switch is on when the variable is set
// and its first character is neither '0' nor the end of the text; integers
// are read with atoi, reals with atof.
#pragma once
#include "platform/types.h"

#include <map>
#include <string>

struct StartupEnv {
    std::map<std::string, std::string> values;   // only the variables that are set

    const std::string* get(const char* name) const;
    bool is_set(const char* name) const { return get(name) != nullptr; }
    bool flag(const char* name, bool fallback) const;   // the switch convention above
    int integer(const char* name, int fallback) const;  // atoi
    double real(const char* name, double fallback) const;  // atof
};

// Reads every variable start-up uses, once.
StartupEnv host_read_startup_env();

// `name` as an unsigned number in the C prefix rules (0x hexadecimal,
// leading 0 octal, else decimal; parsing stops at the first invalid
// character) when set and non-empty, else `fallback`.
u32 host_env_uint(const char* name, u32 fallback);
