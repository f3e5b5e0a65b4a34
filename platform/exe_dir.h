// The directory that holds the running executable (the program's base
// directory), with a trailing '/'.
#pragma once
#include <string>

std::string platform_exe_dir();
// Full path of the running executable; empty when the platform cannot tell.
std::string platform_exe_path();
