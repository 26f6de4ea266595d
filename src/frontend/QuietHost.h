// A host that shows nothing, for asking a port whether a board is there: every notice the
// connection raises is only remembered, so that a board without firmware can be told from a
// silent port.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host/Host.h"
#include "core/localisation/Messages.h"
#include "core/operations/Operation.h"

namespace vantor {

class QuietHost final : public Host {
 public:
  void SetStatusText(std::string_view) override {}
  MessageAnswer ShowMessage(const MessageBoxRequest& box) override {
    notices.push_back(box.text);
    return box.defaultAnswer;
  }
  int RunOperation(Operation&) override { return kResultNotStarted; }
  std::optional<std::string> ChooseFile(const FileDialogRequest&) override { return std::nullopt; }
  std::optional<LoadAddressInput> AskLoadAddress(const std::string&) override { return std::nullopt; }

  // Whether a notice began with the English text of `id` (the probe speaks English).
  bool Noticed(MessageId id) const {
    const std::string_view text = GetMessageText(id, Language::English);
    for (const auto& notice : notices) {
      if (notice.rfind(text, 0) == 0) return true;
    }
    return false;
  }

  std::vector<std::string> notices;
};

}  // namespace vantor
