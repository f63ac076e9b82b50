/*
 * Checks JSON texts against Python by running a small script over them. pythonCanonical writes the
 * texts and the script to files, runs python3 with the texts as its input, and splits the output
 * back into one line per text.
 */
#include "jvvpnsdk/tests/JsonOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/testsupport/RunCommand.h"

namespace jvtest {

namespace {

// The [:-1] drops the empty piece after the last line break. A refused text still yields a line,
// so results stay aligned with inputs.
const char* kScript = R"PY(
import json, sys
out = []
for line in sys.stdin.buffer.read().split(b"\n")[:-1]:
    try:
        value = json.loads(line.decode("utf-8", "strict"))
        out.append(json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False))
    except Exception:
        out.append("ERROR")
sys.stdout.buffer.write(("\n".join(out) + "\n").encode("utf-8"))
)PY";

// An empty JV_STATE_ROOT counts as unset.
std::string tempPath(const char* name) {
    const char* root = std::getenv("JV_STATE_ROOT");
    return std::string(root && *root ? root : "/tmp") + "/" + name;
}

}  // namespace

std::vector<std::string> pythonCanonical(const std::vector<std::string>& texts) {
    const std::string input = tempPath("oracle-in.txt");
    const std::string script = tempPath("oracle.py");
    {
        // The block closes both files, flushing them before python3 reads them.
        std::ofstream in(input, std::ios::binary);
        // Compact JSON holds no raw line break, so one text per line is unambiguous.
        for (const auto& text : texts) in << text << '\n';
        std::ofstream py(script, std::ios::binary);
        py << kScript;
    }
    const std::string command = "python3 " + script + " < " + input;
    const CommandResult python = runCommand(command);
    EXPECT_EQ(python.exitCode, 0) << "python3 failed";
    std::vector<std::string> lines;
    std::istringstream stream(python.output);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    EXPECT_EQ(lines.size(), texts.size());
    return lines;
}

}  // namespace jvtest
