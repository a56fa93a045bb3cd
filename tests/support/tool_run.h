// Runs the zuzivurez program in a directory and keeps what it printed.
#pragma once

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace zuzivurez::testing {

struct ToolRun {
    int status = -1;  // exit status, -1 when it did not exit
    std::string out, err;
};

// `zuzivurez ARGS` in dir, with the environment variables named in
// `unset` (blank-separated) removed, so that only the options count;
// `before` comes between env and the program (settings NAME=VALUE, a
// program that runs it such as timeout).
inline ToolRun run_tool_in(const std::string& dir, const std::string& args,
                           const std::string& unset = "", const std::string& before = "") {
    std::string env = "env";
    for (std::size_t at = 0; at < unset.size();) {
        const std::size_t end = std::min(unset.find(' ', at), unset.size());
        if (end > at) env += " -u " + unset.substr(at, end - at);
        at = end + 1;
    }
    const std::string cmd = "cd '" + dir + "' && " + env + " " + before + " '" ZZ_TOOL_PATH "' " +
                            args + " >stdout.txt 2>stderr.txt";
    const int raw = std::system(cmd.c_str());
    ToolRun r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    auto slurp = [&](const char* name) {
        std::ifstream in(dir + "/" + name, std::ios::binary);
        return std::string{std::istreambuf_iterator<char>(in), {}};
    };
    r.out = slurp("stdout.txt");
    r.err = slurp("stderr.txt");
    return r;
}

}  // namespace zuzivurez::testing
