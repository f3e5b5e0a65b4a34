// The directory that holds the running executable (the program's base
// directory), with a trailing '/'.
#pragma once
#include <string>

std::string platform_exe_dir();
