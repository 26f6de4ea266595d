#include "core/workspace/ImageCommands.h"

#include "core/images/ImageFiles.h"

namespace vantor {

namespace {

void ReportStatus(const Reporter& r, const MemoryImage& image) { ReportImageStatus(r, image); }

Outcome Done(const MemoryImage& image) {
  Outcome outcome = Outcome::Done();
  (image.isEeprom() ? outcome.eepromBytes : outcome.flashBytes) = image.length();
  return outcome;
}

// Asks for a file to save the image to; the image takes the name. Cancelled when none is chosen.
Outcome SaveAs(Workspace& w, const Reporter& r, MemoryImage& image) {
  if (!image.hasData() || image.length() == 0) return Outcome::Refused(Reason::kNoImage);
  const auto chosen = r.host().ChooseFile({FileRole::kSaveImage, image.isEeprom()});
  if (!chosen) return Outcome::Cancelled();
  image.SetFileName(*chosen);
  if (!w.SaveFile(r, image, *chosen)) return Outcome::Failed(Reason::kFile);
  return Done(image);
}

}  // namespace

Outcome RunImageCommand(Workspace& w, const Reporter& r, bool eeprom, ImageCommand command) {
  MemoryImage& image = w.Image(eeprom);
  switch (command) {
    case ImageCommand::kLoad: {
      const auto chosen = r.host().ChooseFile({FileRole::kLoadImage, eeprom});
      if (!chosen) return Outcome::Cancelled();
      if (!w.LoadFile(r, image, *chosen)) return Outcome::Failed(Reason::kFile);
      ReportStatus(r, image);
      return Done(image);
    }
    case ImageCommand::kReload:
      if (!w.ReloadFile(r, image)) return Outcome::Failed(Reason::kFile);
      ReportStatus(r, image);
      return Done(image);
    case ImageCommand::kSave: {
      Outcome saved = Outcome::Refused(Reason::kNoImage);
      if (image.hasData() && image.length() != 0) {
        if (!image.HasFile()) {
          saved = SaveAs(w, r, image);
        } else {
          saved = w.SaveFile(r, image, image.fileName()) ? Done(image) : Outcome::Failed(Reason::kFile);
        }
      }
      ReportStatus(r, image);
      return saved;
    }
    case ImageCommand::kSaveAs: {
      Outcome saved = SaveAs(w, r, image);
      if (saved.status == Status::kCancelled || saved.status == Status::kRefused) return saved;
      ReportStatus(r, image);
      return saved;
    }
    case ImageCommand::kClose:
      w.CloseImage(image);
      return Outcome::Done();
    case ImageCommand::kLoadAt: {
      const auto chosen = r.host().ChooseFile({FileRole::kLoadImage, eeprom});
      if (!chosen) return Outcome::Cancelled();
      if (!w.LoadFileAt(r, image, *chosen)) return Outcome::Failed(Reason::kFile);
      ReportStatus(r, image);
      return Done(image);
    }
  }
  return Outcome::Failed(Reason::kNone);
}

}  // namespace vantor
