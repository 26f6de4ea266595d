// "vantor-cli image ...": image files without a board.
//   image info FILE [--eeprom]        load FILE as the program would and report the format it was
//                                     read in, its length and checksum (the Flash or, with
//                                     --eeprom, the EEPROM line)
//   image convert IN OUT [--eeprom]   load IN and save it as OUT, the format chosen by OUT's name
// --format forces the format IN or FILE is read in.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/host/Reporter.h"
#include "core/workspace/Workspace.h"

namespace vantor::cli {

// `args` are the words after "image". Exit status: 0 done, 1 the file could not be loaded or
// saved (after the program's message), 2 usage.
int RunImageCommand(Workspace& workspace, const Reporter& reporter, const std::vector<std::string>& args,
                    std::optional<ImageFormat> format = std::nullopt);

}  // namespace vantor::cli
