// Subcommands of the zuzivurez command-line tool, one file each.
#pragma once

#include <CLI/CLI.hpp>

namespace zuzivurez::tool {

// "demo": simulates two passes, navigates them and writes the results.
void add_demo_command(CLI::App& app);
// "params DIR": reads the parameter files of DIR and shows them.
void add_params_command(CLI::App& app);
// "orbit-number TIME": revolution number from the element files.
void add_orbit_number_command(CLI::App& app);
// "elements seed|list": creates and lists elements stores.
void add_elements_commands(CLI::App& app);
// "navigate FRAMES": navigates a telemetry file and writes its results.
void add_navigate_command(CLI::App& app);
// "report PREFIX": one HTML page of figures for a navigated file.
void add_report_command(CLI::App& app);
// "simulate --out DIR": telemetry of a pass from a known truth.
void add_simulate_command(CLI::App& app);

}  // namespace zuzivurez::tool
