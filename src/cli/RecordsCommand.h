// vantor-cli's "records" command: what the production database says about the chips it recorded.
//
//   vantor-cli records [--record DATABASE] [--since TIME] [--serial N] [--failed] [--csv]
//   vantor-cli records --summary [--record DATABASE] [--since TIME] [--serial N] [--failed] [--csv]
//
// The database is --record's, else the environment's VANTOR_RECORD. The first form lists the
// chips, oldest first; --summary counts them per station, board (port and board serial number)
// and result. An aligned table, or CSV with a header line with --csv.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/Options.h"
#include "core/localisation/Messages.h"

namespace vantor::cli {

// `args` are the command and its words, args[0] == "records". The answer goes to stdout, problems
// to stderr. Exit status: 0 answered (also with no chip to show), 1 the database could not be
// opened or read, 2 a usage problem.
int RunRecordsCommand(const std::vector<std::string>& args, const Options& o, Language language);

// The number --serial takes: decimal, or hexadecimal after 0x; nullopt for anything else.
std::optional<std::uint64_t> ParseSerialOption(const std::string& text);

}  // namespace vantor::cli
