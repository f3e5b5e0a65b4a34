// Paths the tests use to find fixtures.
#pragma once
#include <string>

std::string test_source_path(const std::string& rel);   // inside the repository
std::string test_temp_dir(const std::string& tag);      // fresh empty folder
