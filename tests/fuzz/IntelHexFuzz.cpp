// The Intel HEX reader on any text: no crash, no leak, no undefined behaviour; the text decoded
// piece by piece gives what the whole text gives; and an image it loads is written and read back
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "StreamFeed.h"
#include "core/images/IntelHex.h"

namespace {

// Answers the checksum question the same way for the same input; counts what it was told.
class Listener final : public vantor::HexDecodeListener {
 public:
  explicit Listener(bool loadAnyway) : loadAnyway_(loadAnyway) {}
  void HexFileError(const vantor::HexFileFault& fault) override {
    vantor::fuzz::Require(fault.line >= 1, "a broken file names a line from 1");
    ++errors;
    said = vantor::HexFaultText(fault);
  }
  bool LoadDespiteBadChecksum(int line) override {
    vantor::fuzz::Require(line >= 1, "the checksum question names a line from 1");
    ++questions;
    return loadAnyway_;
  }
  void OutOfMemory() override {}

  int errors = 0;
  int questions = 0;
  std::string said;  // what was wrong, with its line

 private:
  bool loadAnyway_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vantor::fuzz::Require;
  const std::span<const std::uint8_t> text(data, size);
  const bool loadAnyway = size > 0 && (data[0] ^ data[size - 1]) & 1;

  Listener whole(loadAnyway);
  const vantor::HexDecodeResult all = vantor::DecodeIntelHex(text, whole);
  Require(whole.errors <= 1 && whole.questions <= 1, "the error and the question come at most once");
  Require((all.status == vantor::HexDecodeStatus::kBroken) == (whole.errors == 1),
          "the error is said exactly when the text is broken");
  Require(all.bytes.size() <= vantor::kHexImageLimit, "an image stays within the limit");
  if (all.status != vantor::HexDecodeStatus::kOk) Require(all.bytes.empty(), "a refused text gives no bytes");

  if (size > 0 && data[0] == ':') {
    Listener pieces(loadAnyway);
    vantor::HexStreamDecoder decoder(pieces, size);
    const vantor::HexDecodeResult fed = vantor::fuzz::FeedInPieces(decoder, text, vantor::fuzz::PieceSize(text));
    Require(fed.status == all.status, "pieces decode to the same status as the whole text");
    Require(fed.bytes == all.bytes, "pieces decode to the same bytes as the whole text");
    Require(pieces.errors == whole.errors && pieces.questions == whole.questions && pieces.said == whole.said,
            "pieces say what the whole text says");
  }

  if (all.status == vantor::HexDecodeStatus::kOk) {
    std::string written;
    vantor::EncodeIntelHex(all.bytes, written);
    Listener again(false);
    const vantor::HexDecodeResult back = vantor::DecodeIntelHex(
        std::span(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()), again);
    Require(back.status == vantor::HexDecodeStatus::kOk && back.bytes == all.bytes,
            "an image loaded, written and loaded again is the same");
    Require(again.questions == 0 && again.errors == 0, "a written image reads without a word");
  }
  return 0;
}
