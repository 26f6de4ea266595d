#include "cli/Cli.h"

int main(int argc, char** argv) { return vantor::cli::RunCli(argc, argv); }
