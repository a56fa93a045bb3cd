// zuzivurez: command-line access to the navigation library.
#include "commands.h"

int main(int argc, char** argv) {
    CLI::App app{"zuzivurez: scan-line navigation of the scanner's telemetry"};
    // Exactly one subcommand must be named; a bare call is a parse error.
    app.require_subcommand(1);
    zuzivurez::tool::add_demo_command(app);
    zuzivurez::tool::add_params_command(app);
    zuzivurez::tool::add_orbit_number_command(app);
    zuzivurez::tool::add_elements_commands(app);
    zuzivurez::tool::add_navigate_command(app);
    zuzivurez::tool::add_report_command(app);
    zuzivurez::tool::add_simulate_command(app);
    // The chosen subcommand's callback runs inside this parse, and a CLI::RuntimeError it throws
    // becomes main's exit status.
    CLI11_PARSE(app, argc, argv);
    return 0;
}
