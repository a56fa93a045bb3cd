// zuzivurez: command-line access to the navigation library.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <new>

#include "commands.h"

int main(int argc, char** argv) {
    // Whatever a command did not foresee (a file system that fails in a
    // way no check covered, memory running out) is one message and a
    // failed run, never an abort.
    try {
        return zuzivurez::tool::run_command_line(argc, argv);
    } catch (const std::filesystem::filesystem_error& e) {
        if (e.path1().empty())
            std::fprintf(stderr, "zuzivurez: %s\n", e.what());
        else
            std::fprintf(stderr, "zuzivurez: %s: %s\n", e.path1().c_str(),
                         e.code().message().c_str());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "zuzivurez: not enough memory\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zuzivurez: %s\n", e.what());
    }
    return 1;
}
