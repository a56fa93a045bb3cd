#include "commands.h"

namespace zuzivurez::tool {

void add_elements_commands(CLI::App& app) {
    app.add_subcommand("elements", "Create and list orbital elements stores");
}

}  // namespace zuzivurez::tool
