// Serial numbers drawn by several boards from one image: never the same number on two good chips,
// a failed chip's number given again, the image left holding the next number to give.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include "core/workspace/SerialFileLock.h"
#include "core/workspace/SerialNumbers.h"
#include "support/TempDir.h"

namespace vantor {
namespace {

using Bytes = std::vector<std::uint8_t>;

// An EEPROM image loaded from a file with these bytes.
struct EepromWith : MemoryImage {
  explicit EepromWith(const std::vector<std::uint8_t>& bytes) : MemoryImage(/*isEeprom=*/true) { Assign(bytes, "serial.eep"); }
};

std::uint64_t Held(const MemoryImage& image, int address) {
  const auto bytes = image.Bytes();
  return ReadSerial(bytes, *SerialFieldAt(address, static_cast<int>(bytes.size())));
}

TEST(SerialField, BigEndianEndingAtTheAddress) {
  const Bytes bytes{0xAA, 0x12, 0x34, 0x56, 0x78};
  const auto field = SerialFieldAt(4, 5);
  ASSERT_TRUE(field);
  EXPECT_EQ(field->width, 4);
  EXPECT_EQ(ReadSerial(bytes, *field), 0x12345678u);
  // Near the start of the image the field is narrower; past its end it is the last byte.
  EXPECT_EQ(SerialFieldAt(1, 5)->width, 2);
  EXPECT_EQ(ReadSerial(bytes, *SerialFieldAt(1, 5)), 0xAA12u);
  EXPECT_EQ(SerialFieldAt(99, 5)->lastByte, 4);
  EXPECT_FALSE(SerialFieldAt(0, 0));
  Bytes out(5, 0);
  WriteSerial(out, *field, 0x0A0B0C0D);
  EXPECT_EQ(out, (Bytes{0x00, 0x0A, 0x0B, 0x0C, 0x0D}));
}

TEST(SerialNumberAllocator, TwoChipsAtOnceGetTwoNumbersAndTheImageMovesPastBoth) {
  EepromWith image({0x00, 0x00, 0x00, 0x07});
  SerialNumberAllocator serials;
  const auto first = serials.Draw(image, 3);
  const auto second = serials.Draw(image, 3);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->number, 7u);
  EXPECT_EQ(second->number, 8u);
  EXPECT_EQ(Held(image, 3), 7u);  // nothing counted before a chip is done
  // The later chip finishes first.
  serials.Commit(image, *second);
  EXPECT_EQ(Held(image, 3), 9u);
  serials.Commit(image, *first);
  EXPECT_EQ(Held(image, 3), 9u);  // 7 does not move the image back
  EXPECT_EQ(serials.Draw(image, 3)->number, 9u);
}

TEST(SerialNumberAllocator, AFailedChipsNumberIsGivenNextAndNeverTwiceToGoodChips) {
  EepromWith image({0x00, 0x10});
  SerialNumberAllocator serials;
  const auto a = serials.Draw(image, 1);  // 0x0010
  const auto b = serials.Draw(image, 1);  // 0x0011
  serials.Release(*a);                    // a's chip failed
  serials.Commit(image, *b);
  EXPECT_EQ(Held(image, 1), 0x12u);
  const auto c = serials.Draw(image, 1);
  EXPECT_EQ(c->number, 0x10u);  // the failed chip's number first
  const auto d = serials.Draw(image, 1);
  EXPECT_EQ(d->number, 0x12u);
  serials.Commit(image, *c);
  serials.Commit(image, *d);
  EXPECT_EQ(Held(image, 1), 0x13u);
}

TEST(SerialNumberAllocator, CountingMarksOnlyTheBytesThatChangeAndWrapsWithinTheField) {
  EepromWith image({0x55, 0xFF, 0xFF});
  SerialNumberAllocator serials;
  serials.Commit(image, *serials.Draw(image, 2));
  EXPECT_EQ(image.Bytes(), (Bytes{0x56, 0x00, 0x00}));
  EXPECT_EQ(image.Marks(), (Bytes{kMarkChanged, kMarkChanged, kMarkChanged}));

  EepromWith top({0xFF, 0xFF, 0xFF, 0xFF});
  serials.Commit(top, *serials.Draw(top, 3));
  EXPECT_EQ(top.Bytes(), (Bytes{0, 0, 0, 0}));  // four bytes wrap round

  EepromWith small({0x01, 0x02, 0x03, 0x04});
  serials.Commit(small, *serials.Draw(small, 0));
  EXPECT_EQ(small.Bytes(), (Bytes{0x02, 0x02, 0x03, 0x04}));
  EXPECT_EQ(small.Marks(), (Bytes{kMarkChanged, kMarkFromFile, kMarkFromFile, kMarkFromFile}));
}

TEST(SerialNumberAllocator, ForgetDropsNumbersGivenBack) {
  EepromWith image({0x00, 0x05});
  SerialNumberAllocator serials;
  serials.Release(*serials.Draw(image, 1));
  serials.Forget();  // the image was loaded anew: it says where to go on from
  image.Assign({0x00, 0x40}, "serial.eep");
  EXPECT_EQ(serials.Draw(image, 1)->number, 0x40u);
}

// The sequence's reload before each chip takes the image back to what its file holds; a file that
// missed the write-back of a good chip's number must not give that number again.
TEST(SerialNumberAllocator, AnImageLoadedBehindTheCommittedNumbersGoesOnAfterThem) {
  EepromWith image({0x00, 0x20});
  SerialNumberAllocator serials;
  serials.Commit(image, *serials.Draw(image, 1));  // 0x20 is on a chip
  const auto inFlight = serials.Draw(image, 1);     // 0x21 on another board's chip
  image.Assign({0x00, 0x20}, "serial.eep");         // reloaded from a file still saying 0x20
  EXPECT_EQ(serials.Draw(image, 1)->number, 0x22u);
  // A file ahead of the numbers given is followed; another field starts from its own number.
  image.Assign({0x00, 0x30}, "serial.eep");
  EXPECT_EQ(serials.Draw(image, 1)->number, 0x30u);
  EepromWith wider({0x00, 0x00, 0x05});
  EXPECT_EQ(serials.Draw(wider, 2)->number, 0x05u);
  serials.Commit(image, *inFlight);
  // What the user loads anew says where to go on from.
  serials.Forget();
  image.Assign({0x00, 0x10}, "serial.eep");
  EXPECT_EQ(serials.Draw(image, 1)->number, 0x10u);
}

// Many boards drawing and finishing at once: every good chip's number is distinct, and the image
// ends past the highest.
TEST(SerialNumberAllocator, ManyThreadsNeverShareANumber) {
  EepromWith image({0x00, 0x00, 0x01, 0x00});
  SerialNumberAllocator serials;
  constexpr int kThreads = 8;
  constexpr int kChipsEach = 200;
  std::vector<std::vector<std::uint64_t>> good(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kChipsEach; ++i) {
        const auto ticket = serials.Draw(image, 3);
        if ((i + t) % 5 == 0) {
          serials.Release(*ticket);  // a chip that failed
        } else {
          serials.Commit(image, *ticket);
          good[static_cast<std::size_t>(t)].push_back(ticket->number);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::uint64_t> all;
  std::size_t count = 0;
  for (const auto& numbers : good) {
    all.insert(numbers.begin(), numbers.end());
    count += numbers.size();
  }
  EXPECT_EQ(all.size(), count);
  EXPECT_EQ(Held(image, 3), *all.rbegin() + 1);
}

}  // namespace
}  // namespace vantor

namespace vantor {
namespace {

// Two project folders whose images are symbolic links to one file: both runs take the one lock
// beside that file, so they count on one after the other and never hand out a number twice.
TEST(SerialFileLock, ImagesReachedThroughLinksShareTheLockOfTheFileTheyName) {
  test::TempDir dir;
  std::filesystem::create_directories(dir.File("one"));
  std::filesystem::create_directories(dir.File("two"));
  std::ofstream(dir.File("shared.eep")) << ":00000001FF\n";
  std::filesystem::create_symlink("../shared.eep", dir.File("one/data.eep"));
  std::filesystem::create_symlink(dir.File("shared.eep"), dir.File("two/data.eep"));
  const std::string lock = std::filesystem::canonical(dir.File("shared.eep")).string() + ".lock";
  EXPECT_EQ(SerialFileLock::LockPathFor(dir.File("one/data.eep")), lock);
  EXPECT_EQ(SerialFileLock::LockPathFor(dir.File("two/data.eep")), lock);
  EXPECT_EQ(SerialFileLock::LockPathFor(dir.File("missing.eep")), dir.File("missing.eep") + ".lock");

  SerialFileLock first;
  SerialFileLock second;
  std::string error;
  ASSERT_TRUE(first.Acquire(dir.File("one/data.eep"), std::chrono::milliseconds(0), error)) << error;
  EXPECT_FALSE(second.Acquire(dir.File("two/data.eep"), std::chrono::milliseconds(0), error));
  EXPECT_NE(error.find("has held this serial-number lock"), std::string::npos) << error;
  first.Release();
  EXPECT_TRUE(second.Acquire(dir.File("two/data.eep"), std::chrono::milliseconds(0), error)) << error;
}

}  // namespace
}  // namespace vantor
