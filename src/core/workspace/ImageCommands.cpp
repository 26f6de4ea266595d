#include "core/workspace/ImageCommands.h"

#include <array>

#include "core/images/FileDialogs.h"
#include "core/images/ImageFiles.h"

namespace vantor {

namespace {

struct IdRow {
  ImageCommand command;
  int flashId;
  int eepromId;
};

constexpr std::array<IdRow, 6> kIds{{
    {ImageCommand::kLoad, 1006, 1007},
    {ImageCommand::kReload, 32790, 32791},
    {ImageCommand::kSave, 32776, 32772},
    {ImageCommand::kSaveAs, 32774, 32775},
    {ImageCommand::kClose, 32771, 32773},
    {ImageCommand::kLoadAt, 32908, 32909},
}};

void ReportStatus(const Reporter& r, const MemoryImage& image) { r.Report(ImageStatusText(image, r.language())); }

// Asks for a file to save the image to; the image takes the name. False on Cancel.
bool SaveAs(Workspace& w, const Reporter& r, MemoryImage& image) {
  if (!image.hasData() || image.length() == 0) return false;
  const auto chosen = r.host().ChooseFile(ImageSaveDialog(image.isEeprom()));
  if (!chosen) return false;
  image.SetFileName(*chosen);
  w.SaveFile(r, image, *chosen);
  return true;
}

}  // namespace

int ImageMenuId(bool eeprom, ImageCommand command) {
  for (const IdRow& row : kIds) {
    if (row.command == command) return eeprom ? row.eepromId : row.flashId;
  }
  return 0;
}

std::optional<ImageMenuItem> ImageMenuItemForId(int menuId) {
  for (const IdRow& row : kIds) {
    if (row.flashId == menuId) return ImageMenuItem{false, row.command};
    if (row.eepromId == menuId) return ImageMenuItem{true, row.command};
  }
  return std::nullopt;
}

bool RunImageMenuCommand(Workspace& w, const Reporter& r, bool eeprom, ImageCommand command) {
  MemoryImage& image = w.Image(eeprom);
  switch (command) {
    case ImageCommand::kLoad: {
      const auto chosen = r.host().ChooseFile(ImageOpenDialog(eeprom));
      if (!chosen || !w.LoadFile(r, image, *chosen)) return false;
      ReportStatus(r, image);
      return true;
    }
    case ImageCommand::kReload:
      if (!w.ReloadFile(r, image)) return false;
      ReportStatus(r, image);
      return true;
    case ImageCommand::kSave: {
      bool saved = false;
      if (image.hasData() && image.length() != 0) {
        saved = image.HasFile() ? w.SaveFile(r, image, image.fileName()) : SaveAs(w, r, image);
      }
      ReportStatus(r, image);
      return saved;
    }
    case ImageCommand::kSaveAs:
      if (!SaveAs(w, r, image)) return false;
      ReportStatus(r, image);
      return true;
    case ImageCommand::kClose:
      w.CloseImage(image);
      return true;
    case ImageCommand::kLoadAt: {
      const auto chosen = r.host().ChooseFile(ImageOpenDialog(eeprom));
      if (!chosen || !w.LoadFileAt(r, image, *chosen)) return false;
      ReportStatus(r, image);
      return true;
    }
  }
  return false;
}

}  // namespace vantor
