// Scripted pad input for exe_runner: one line per guest frame naming the
// buttons held in that frame, separated by blanks or commas (up down left
// right cross circle square triangle l1 r1 l2 r2 l3 r3 start select; an
// empty line holds nothing; text after '#' is a comment). Line 1 holds from
// the start, line n + 1 from the n-th vertical blank on; frames after the
// last line hold nothing.
#pragma once
#include <string>
#include <vector>

#include "platform/types.h"

// Active-low button words, one per frame; false with the reason
// ("FILE:LINE: ...") when the file cannot be read or names an unknown button.
bool pad_script_load(const std::string& path, std::vector<u16>* frames, std::string* error);
