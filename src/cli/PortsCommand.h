// vantor-cli's "ports" command: the serial devices found on this machine, what adapter each is
// and whether this user may open it; with --probe also whether a board answers on it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/link/BoardIdentity.h"
#include "core/localisation/Messages.h"
#include "frontend/Ports.h"

namespace vantor::cli {

// How `ports --probe` asks each port: a board answers at once, so a silent port need not cost the
// board's usual 2.8 s; the board's identification text is read as well.
inline PortQuestion ProbeQuestion() {
  PortQuestion question;
  question.timeout = std::chrono::milliseconds(500);
  question.identity = true;
  return question;
}

// The answer in a few words: the board's identification, or what answered instead.
std::string AnswerText(const PortAnswer& answer, Language language);

// `args` are the command's words after "ports". Prints one line per port on standard output: its
// path, then tab-separated its maker, product, serial number, access and (with --probe) the
// answer. Returns the exit status (0 found, 1 none, 2 usage).
int RunPortsCommand(const std::vector<std::string>& args, Language language, const PortSearchPlaces& places = {},
                    const PortQuestion& probe = ProbeQuestion());

}  // namespace vantor::cli
