// Subcommands of the zuzivurez command-line tool, one file each, and how
// they end when they cannot do their work.
#pragma once

#include <string>

#include <CLI/CLI.hpp>

#include "zuzivurez.hpp"

namespace zuzivurez::tool {

// Exit statuses: a run that failed, and a command line that cannot be run
// as given (an unknown command or option, a missing argument, a value not
// of its option's form, range or choices, options that contradict).
inline constexpr int kFailedStatus = 1;
inline constexpr int kUsageStatus = 2;

// Says "zuzivurez COMMAND: TEXT" on standard error and ends the command
// with the status.
[[noreturn]] void fail(const char* command, const std::string& text, int status = kFailedStatus);
// The same for a command line that cannot be run as given.
[[noreturn]] void refuse(const char* command, const std::string& text);

// A number within lo .. hi, NaN refused (CLI::Range lets it through).
CLI::Validator number_within(double lo, double hi);

// --surface, --geoid and --dem-heights: the surface the pixels lie on.
void add_surface_options(CLI::App& cmd, SurfaceSettings& surface);

// Runs the command line with every command; returns the exit status.
int run_command_line(int argc, char** argv);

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
