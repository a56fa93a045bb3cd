// zuzivurez: command-line access to the navigation library.
#include "commands.h"

int main(int argc, char** argv) { return zuzivurez::tool::run_command_line(argc, argv); }
