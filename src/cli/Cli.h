// vantor-cli: every command of the program without a window, for scripts and production lines.
#pragma once

namespace vantor::cli {

// Exit status: 0 success, 1 failure or refusal, 2 usage.
int RunCli(int argc, char** argv);

}  // namespace vantor::cli
