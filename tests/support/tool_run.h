// Runs the command-line tool from a test and collects what it printed.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zuzivurez::testing {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the tool with args in dir, NAVCTL, NAVQC, ORBCTL and ELEMENTS
// unset so that only the options name the parameter directories.
inline ToolRun run_tool(const std::filesystem::path& dir, const std::string& args) {
    const std::string cmd = "cd '" + dir.string() +
                            "' && env -u NAVCTL -u NAVQC -u ORBCTL -u ELEMENTS '" ZZ_TOOL_PATH
                            "' " + args + " >stdout.txt 2>stderr.txt";
    ToolRun r;
    const int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(dir / "stdout.txt");
    r.err = slurp(dir / "stderr.txt");
    return r;
}

}  // namespace zuzivurez::testing
