/*
 * Hands the file and the expressions to a Python child as arguments and reads one line of output
 * back per expression.
 */
#include "tests/support/json_query.h"

#include <sstream>

#include "tests/support/run_program.h"

namespace {
const char k_script[] =
    "import json, sys\n"
    "with open(sys.argv[1], encoding='utf-8') as f:\n"
    "    r = json.load(f)\n"
    "for e in sys.argv[2:]:\n"
    "    v = eval(e, {'r': r, 'len': len, 'any': any, 'all': all})\n"
    "    print(v if isinstance(v, str) else json.dumps(v, separators=(',', ':')))\n";
}

JsonQuery json_query(const std::string& path, const std::vector<std::string>& expressions) {
    JsonQuery q;
    std::vector<std::string> args = {"-c", k_script, path};
    args.insert(args.end(), expressions.begin(), expressions.end());
    ProgramRun run = run_program("/usr/bin/python3", args, {"PATH=/usr/bin:/bin"}, "");
    // A bad expression ends here too, since an uncaught Python exception exits with a nonzero
    // status; no values are then returned.
    if (run.exit_code != 0) {
        q.error = run.err;
        return q;
    }
    q.valid = true;
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) q.values.push_back(line);
    return q;
}
