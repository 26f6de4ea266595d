// A host that shows nothing and answers No (or Cancel): for the quiet queries a run makes beside
// its commands (the board's serial number for the record, a look at the socket for the next chip).
#pragma once

#include "core/host/Host.h"
#include "core/operations/Operation.h"

namespace vantor {

class SilentHost final : public Host {
 public:
  void SetStatusText(std::string_view) override {}
  MessageAnswer ShowMessage(const MessageBoxRequest& box) override {
    return box.buttons == MessageButtons::YesNo ? MessageAnswer::No
           : box.buttons == MessageButtons::OkCancel ? MessageAnswer::Cancel
                                                     : MessageAnswer::Ok;
  }
  int RunOperation(Operation&) override { return kResultNotStarted; }
  std::optional<std::string> ChooseFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<LoadAddressInput> AskLoadAddress(const std::string&) override { return std::nullopt; }
};

}  // namespace vantor
