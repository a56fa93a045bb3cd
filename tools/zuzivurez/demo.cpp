#include "commands.h"

namespace zuzivurez::tool {

void add_demo_command(CLI::App& app) {
    app.add_subcommand("demo", "Show the library at work on the sample data");
}

}  // namespace zuzivurez::tool
