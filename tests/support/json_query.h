// Reads a JSON file with Python's json module (the reference parser the
// reports are checked against) and evaluates expressions over it.
#pragma once
#include <string>
#include <vector>

struct JsonQuery {
    bool valid = false;             // the file parsed as JSON (UTF-8)
    std::string error;              // Python's complaint otherwise
    std::vector<std::string> values;   // one per expression: a text as is, anything else as JSON
};

// Each expression sees the parsed document as `r`, e.g. "r['cpu']['gpr'][31]"
// or "len(r['unknown_dispatch_tail']['entries'])".
JsonQuery json_query(const std::string& path, const std::vector<std::string>& expressions);
