// The S-record reader on any text: no crash, no leak, no undefined behaviour; the text decoded
// piece by piece gives what the whole text gives; and an image it loads is written and read back
// to the same bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "StreamFeed.h"
#include "core/images/SRecord.h"

namespace {

// Counts the errors and checksum questions the decoder raises, so a whole-text decode and a
// piece-by-piece decode can be compared call for call.
class Listener final : public vantor::SRecordDecodeListener {
 public:
  explicit Listener(bool loadAnyway) : loadAnyway_(loadAnyway) {}
  void SRecordFileError(int line, vantor::SRecordFault) override {
    vantor::fuzz::Require(line >= 1, "a broken file names a line from 1");
    ++errors;
  }
  bool LoadDespiteBadChecksum(int line) override {
    vantor::fuzz::Require(line >= 1, "the checksum question names a line from 1");
    ++questions;
    // Gives the same answer for every question, so the whole and piecewise decoders take the same
    // path through a bad checksum.
    return loadAnyway_;
  }
  void OutOfMemory() override {}

  int errors = 0;
  int questions = 0;

 private:
  bool loadAnyway_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using vantor::fuzz::Require;
  const std::span<const std::uint8_t> text(data, size);
  // Low bit of first XOR last byte picks the answer: "S1...\n" gives 0x53 ^ 0x0A = 0x59, odd, so
  // true. An empty input gives false without reading data.
  const bool loadAnyway = size > 0 && (data[0] ^ data[size - 1]) & 1;

  Listener whole(loadAnyway);
  const vantor::SRecordDecodeResult all = vantor::DecodeSRecord(text, whole);
  Require(whole.errors <= 1 && whole.questions <= 1, "the error and the question come at most once");
  // Broken holds exactly when one error was reported; a refusal after a "no" to the checksum
  // question is not broken.
  Require((all.status == vantor::SRecordDecodeStatus::kBroken) == (whole.errors == 1),
          "the error is said exactly when the text is broken");
  Require(all.bytes.size() <= vantor::kSRecordImageLimit, "an image stays within the limit");
  if (all.status != vantor::SRecordDecodeStatus::kOk) Require(all.bytes.empty(), "a refused text gives no bytes");

  // Every input is also decoded in pieces, with a fresh listener giving the same answer.
  Listener pieces(loadAnyway);
  vantor::SRecordStreamDecoder decoder(pieces, size);
  const vantor::SRecordDecodeResult fed = vantor::fuzz::FeedInPieces(decoder, text, vantor::fuzz::PieceSize(text));
  Require(fed.status == all.status, "pieces decode to the same status as the whole text");
  Require(fed.bytes == all.bytes, "pieces decode to the same bytes as the whole text");
  Require(fed.header == all.header, "pieces decode to the same header as the whole text");
  Require(pieces.errors == whole.errors && pieces.questions == whole.questions, "pieces say what the whole text says");

  if (all.status == vantor::SRecordDecodeStatus::kOk) {
    std::string written;
    vantor::EncodeSRecord(all.bytes, written);
    // False is safe here: a freshly written image must raise no checksum question, as the check
    // below requires.
    Listener again(false);
    const vantor::SRecordDecodeResult back = vantor::DecodeSRecord(
        std::span(reinterpret_cast<const std::uint8_t*>(written.data()), written.size()), again);
    Require(back.status == vantor::SRecordDecodeStatus::kOk && back.bytes == all.bytes,
            "an image loaded, written and loaded again is the same");
    Require(again.questions == 0 && again.errors == 0, "a written image reads without a word");
  }
  return 0;
}
