#include "cli/Cli.h"
#include "frontend/EndingSignals.h"

int main(int argc, char** argv) {
  const vantor::EndingSignals endingSignals;  // a save cut short by a signal leaves no temporary
  return vantor::cli::RunCli(argc, argv);
}
