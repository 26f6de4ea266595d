// Reading and writing a project file. INI text with private-profile semantics: an existing file
// keeps every line besides the keys written, in place.
#pragma once

#include <string>

#include "core/project/ProjectSettings.h"

namespace vantor {

// Reads `path` into `project` (Reset first, then every key with its default). Relative image and
// log names are taken beside the project file. False, with `project` unchanged, when the file
// cannot be read or has no Files/Flash key.
bool LoadProjectFile(const std::string& path, ProjectSettings& project);

// Writes the project's keys into `path`, the images' file names as given ("[Unspecified]" for
// none). False when the file could not be written, or exists but cannot be read (it is never
// replaced by a file holding only our keys); the old file is then intact.
bool SaveProjectFile(const std::string& path, const ProjectSettings& project, const std::string& flashFile,
                     const std::string& eepromFile);

}  // namespace vantor
