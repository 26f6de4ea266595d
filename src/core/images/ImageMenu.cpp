#include "core/images/ImageMenu.h"

#include <array>

#include "core/session/Session.h"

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

void ReportStatus(Session& session, const MemoryImage& image) { session.Report(image.ImageStatusText()); }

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

void RunImageMenuCommand(Session& session, bool eeprom, ImageCommand command) {
  MemoryImage& image = eeprom ? session.eeprom : session.flash;
  switch (command) {
    case ImageCommand::kLoad:
      if (image.BrowseAndLoad()) ReportStatus(session, image);
      break;
    case ImageCommand::kReload:
      session.lastOperationStatus = -1;
      if (image.Reload()) {
        ReportStatus(session, image);
        session.lastOperationStatus = 0;
      }
      break;
    case ImageCommand::kSave:
      if (image.hasData && image.length() != 0) {
        if (image.HasFile()) {
          image.SaveFile(image.fileName);
        } else {
          image.SaveAs();
        }
      }
      ReportStatus(session, image);
      break;
    case ImageCommand::kSaveAs:
      if (image.SaveAs()) ReportStatus(session, image);
      break;
    case ImageCommand::kClose:
      image.Close();
      session.host().RefreshMainWindow();
      break;
    case ImageCommand::kLoadAt:
      if (image.BrowseAndLoadAt()) ReportStatus(session, image);
      break;
  }
}

}  // namespace vantor
