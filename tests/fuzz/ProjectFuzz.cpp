// The project loader on any file: no crash, no leak, no undefined behaviour; a project it loads
// names a chip of the catalogue, and saved and loaded again gives the same settings.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "StreamFeed.h"
#include "core/devices/DeviceCatalogue.h"
#include "core/project/ProjectFile.h"
#include "core/project/ProjectSettings.h"

namespace {

// A folder of this process's own for the two files, made once.
const std::string& Folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/vantor-fuzz-project-XXXXXX";
    if (::mkdtemp(name) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    return std::string(name);
  }();
  return folder;
}

bool WriteFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && written;
}

// An image name as a project means it: empty and "[Unspecified]" both name none (a save writes
// the second for either).
std::string ImageName(const std::string& name) { return name.empty() ? std::string("[Unspecified]") : name; }

// What a project file stores, as loaded.
bool SameStored(const vantor::ProjectSettings& a, const vantor::ProjectSettings& b) {
  return a.flashInvert == b.flashInvert && a.polling == b.polling && a.resetStrobeLength == b.resetStrobeLength &&
         a.checkSignature == b.checkSignature && a.noSynchronization == b.noSynchronization &&
         a.autoErase == b.autoErase && a.autoEmptyCheck == b.autoEmptyCheck &&
         a.autoFlashReload == b.autoFlashReload && a.autoFlashProgram == b.autoFlashProgram &&
         a.autoFlashVerify == b.autoFlashVerify && a.autoEepromReload == b.autoEepromReload &&
         a.autoEepromProgram == b.autoEepromProgram && a.autoEepromVerify == b.autoEepromVerify &&
         a.autoIncrementFlash == b.autoIncrementFlash && a.autoIncrementEeprom == b.autoIncrementEeprom &&
         a.programFuse == b.programFuse && a.programFuseBeforeAll == b.programFuseBeforeAll &&
         a.lockMode == b.lockMode && a.fuseBits == b.fuseBits && a.bootLockBits == b.bootLockBits &&
         a.autoIncAddressFlash == b.autoIncAddressFlash && a.autoIncAddressEeprom == b.autoIncAddressEeprom &&
         a.deviceIndex == b.deviceIndex && a.spiPeriod == b.spiPeriod &&
         a.delayByteOverride == b.delayByteOverride && a.delayPageOverride == b.delayPageOverride &&
         a.delayByteValue == b.delayByteValue && a.delayPageValue == b.delayPageValue &&
         a.delayByteOverride2 == b.delayByteOverride2 && a.delayPageOverride2 == b.delayPageOverride2 &&
         a.delayByteValue2 == b.delayByteValue2 && a.delayPageValue2 == b.delayPageValue2 &&
         ImageName(a.flashFileInProject) == ImageName(b.flashFileInProject) &&
         ImageName(a.eepromFileInProject) == ImageName(b.eepromFileInProject);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vantor::fuzz::Require;
  const std::string path = Folder() + "/project.vn2";
  const std::string saved = Folder() + "/saved.vn2";
  Require(WriteFile(path, data, size), "the input is written to a file");
  vantor::ProjectSettings project;
  if (!vantor::LoadProjectFile(path, project)) return 0;
  Require(project.deviceIndex >= 0 && project.deviceIndex < vantor::kDeviceCount, "a project names a catalogue row");
  (void)project.AutoProgramLockFuse();

  std::remove(saved.c_str());
  Require(vantor::SaveProjectFile(saved, project, project.flashFileInProject, project.eepromFileInProject),
          "a loaded project is saved");
  vantor::ProjectSettings again;
  Require(vantor::LoadProjectFile(saved, again), "a saved project is loaded");
  Require(SameStored(project, again), "a project saved and loaded again holds the same settings");
  return 0;
}
