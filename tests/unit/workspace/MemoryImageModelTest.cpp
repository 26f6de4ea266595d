// The image model: observers learn which range changed, and a reader on another thread never
// sees half of a change.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/images/MemoryImage.h"

namespace vantor {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct Recorder final : ImageObserver {
  void ImageChanged(const MemoryImage&, const ImageChange& change) override { changes.push_back(change); }
  std::vector<ImageChange> changes;
};

TEST(MemoryImageModel, ObserversLearnWhatChangedAndWhere) {
  MemoryImage image(false);
  Recorder recorder;
  image.AddObserver(&recorder);
  image.Assign(Bytes(7, 0x11), "a.hex");  // odd Flash length: one 0xFF more
  ASSERT_EQ(recorder.changes.size(), 1u);
  EXPECT_TRUE(recorder.changes[0].Has(ImageChange::kLength));
  EXPECT_TRUE(recorder.changes[0].Has(ImageChange::kFile));
  EXPECT_EQ(recorder.changes[0].count, 8u);

  const std::uint8_t edited[2] = {0xAB, 0xCD};
  image.WriteBytes(3, edited, kMarkChanged);
  EXPECT_EQ(recorder.changes.back().first, 3u);
  EXPECT_EQ(recorder.changes.back().count, 2u);
  EXPECT_TRUE(recorder.changes.back().Has(ImageChange::kBytes));
  EXPECT_TRUE(recorder.changes.back().Has(ImageChange::kMarks));
  EXPECT_EQ(image.Bytes(), (Bytes{0x11, 0x11, 0x11, 0xAB, 0xCD, 0x11, 0x11, 0xFF}));

  // A write past the end is cut to the image.
  image.WriteBytes(7, edited, kMarkChanged);
  EXPECT_EQ(recorder.changes.back().count, 1u);
  EXPECT_EQ(image.length(), 8);

  const std::size_t before = recorder.changes.size();
  image.SetModified(image.modified());  // no change, no news
  EXPECT_EQ(recorder.changes.size(), before);
  image.SetBusy(true);
  EXPECT_TRUE(recorder.changes.back().Has(ImageChange::kBusy));
  const std::size_t seen = recorder.changes.size();
  image.RemoveObserver(&recorder);
  image.Close();
  EXPECT_EQ(recorder.changes.size(), seen);  // removed: nothing more arrives
}

TEST(MemoryImageModel, LabelShowsTheFileAndTheModifiedMark) {
  MemoryImage image(true);
  EXPECT_EQ(image.LabelText(), "[Unspecified]");
  image.Assign(Bytes{1, 2, 3}, "/tmp/e.eep");
  EXPECT_EQ(image.LabelText(), "/tmp/e.eep");
  image.SetModified(true);
  EXPECT_EQ(image.LabelText(), "/tmp/e.eep*");
  image.Assign(Bytes{}, "/tmp/empty.eep");
  image.SetModified(true);
  EXPECT_EQ(image.LabelText(), "/tmp/empty.eep");  // an empty image shows no mark
}

// A writer replaces the whole image with one value after another; a reader on another thread
// checks that every view it gets holds a single value and marks of one kind.
TEST(MemoryImageModel, AReaderNeverSeesAHalfWrittenImage) {
  MemoryImage image(false);
  image.Assign(Bytes(64 * 1024, 0), "big.bin");
  std::atomic<bool> stop{false};
  std::atomic<long> torn{0};
  std::atomic<long> views{0};
  std::thread reader([&] {
    while (!stop.load()) {
      image.Read([&](std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> marks) {
        if (bytes.empty()) return;
        for (std::uint8_t b : bytes) {
          if (b != bytes.front()) {
            ++torn;
            break;
          }
        }
        for (std::uint8_t m : marks) {
          if (m != marks.front()) {
            ++torn;
            break;
          }
        }
      });
      ++views;
    }
  });
  std::vector<std::uint8_t> value(64 * 1024);
  for (int round = 1; round <= 300 || views.load() < 50; ++round) {
    std::fill(value.begin(), value.end(), static_cast<std::uint8_t>(round));
    image.WriteBytes(0, value, static_cast<std::uint8_t>(round % 2 == 0 ? kMarkProgrammed : kMarkVerified));
    if (round > 100000) break;
  }
  stop = true;
  reader.join();
  EXPECT_GE(views.load(), 50);
  EXPECT_EQ(torn.load(), 0);
}

// Every byte has its mark however the image was made and changed, and Marks() and Read() agree.
TEST(MemoryImageModel, EveryByteHasItsMarkThroughEveryChange) {
  MemoryImage image(true);
  const auto marksRead = [&image] {
    return image.Read([](std::span<const std::uint8_t>, std::span<const std::uint8_t> marks) {
      return Bytes(marks.begin(), marks.end());
    });
  };
  const auto expect = [&](const Bytes& marks, const char* step) {
    EXPECT_EQ(image.Marks(), marks) << step;
    EXPECT_EQ(marksRead(), marks) << step;
  };
  expect({}, "new");
  image.Assign(Bytes(6, 0x11), "e.eep");
  expect(Bytes(6, kMarkFromFile), "loaded");
  const std::uint8_t two[2] = {1, 2};
  image.WriteBytes(2, two, kMarkFromFile);  // the mark they all have: nothing else changes
  expect(Bytes(6, kMarkFromFile), "written with the same mark");
  image.WriteBytes(2, two, kMarkChanged);
  expect({kMarkFromFile, kMarkFromFile, kMarkChanged, kMarkChanged, kMarkFromFile, kMarkFromFile}, "edited");
  image.MarkAll(kMarkSaved);
  expect(Bytes(6, kMarkSaved), "saved");
  const std::uint8_t runMarks[3] = {kMarkProgrammed, kMarkVerified, kMarkPending};
  image.SetMarks(4, runMarks);  // cut to the image
  expect({kMarkSaved, kMarkSaved, kMarkSaved, kMarkSaved, kMarkProgrammed, kMarkVerified}, "run's marks");
  image.CreateBlank(3);
  expect(Bytes(3, kMarkPending), "blank");
  image.Replace(Bytes(3, 0x22), {kMarkRead});
  expect(Bytes(3, kMarkRead), "read from the chip");
  image.Close();
  expect({}, "closed");
  EXPECT_EQ(image.ReadBytes([](std::span<const std::uint8_t> bytes) { return bytes.size(); }), 0u);
}

// While a writer loads, marks and edits the image, a reader's view always holds one mark per byte.
TEST(MemoryImageModel, AReaderAlwaysSeesOneMarkPerByte) {
  MemoryImage image(false);
  image.Assign(Bytes(4096, 0), "a.bin");
  std::atomic<bool> stop{false};
  std::atomic<long> wrong{0};
  std::atomic<long> views{0};
  std::thread reader([&] {
    while (!stop.load()) {
      image.Read([&](std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> marks) {
        if (marks.size() != bytes.size()) ++wrong;
      });
      ++views;
    }
  });
  const std::uint8_t one = 7;
  for (int round = 1; round <= 3000 || views.load() < 50; ++round) {
    switch (round % 4) {
      case 0: image.Assign(Bytes(static_cast<std::size_t>(2048 + 2 * (round % 64)), 1), "a.bin"); break;
      case 1: image.MarkAll(kMarkSaved); break;
      case 2: image.WriteBytes(static_cast<std::size_t>(round % 1024), std::span<const std::uint8_t>(&one, 1), kMarkChanged); break;
      default: image.CreateBlank(1000 + round % 100); break;
    }
    if (round > 1000000) break;
  }
  stop = true;
  reader.join();
  EXPECT_GE(views.load(), 50);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vantor
