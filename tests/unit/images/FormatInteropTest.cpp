// The S-record codec and the HEX decoder's address records against the real tools: S-records
// written by avr-objcopy (tests/fixtures, remade by scripts/make-fixtures.sh) and by srec_cat
// decode to the bytes they came from, the S-records we write read back identically in srec_cat,
// and a HEX file that mixes type 02 and type 04 records reads as srec_cat reads it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "core/images/IntelHex.h"
#include "core/images/SRecord.h"
#include "support/Fixtures.h"
#include "support/TempDir.h"

namespace vantor {
namespace {

using test::Fixture;
using test::HaveTool;
using test::ReadBytes;

using Bytes = std::vector<std::uint8_t>;

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes Random(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  Bytes v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(random());
  return v;
}

// Answers No to the checksum question and counts everything said: a file a tool wrote cleanly
// must decode without either.
struct StrictSRecordListener final : SRecordDecodeListener {
  int said = 0;
  void SRecordFileError(int, SRecordFault) override { ++said; }
  bool LoadDespiteBadChecksum(int) override {
    ++said;
    return false;
  }
  void OutOfMemory() override { ++said; }
};

struct StrictHexListener final : HexDecodeListener {
  int said = 0;
  void HexFileError() override { ++said; }
  bool LoadDespiteBadChecksum(int) override {
    ++said;
    return false;
  }
  void OutOfMemory() override { ++said; }
};

// ---- S-records by avr-objcopy ----------------------------------------------------------------

struct SRecordFixture {
  const char* name;
  const char* srec;
  const char* bin;
  const char* dataType;  // the record type the fixture is there for
};

void PrintTo(const SRecordFixture& c, std::ostream* os) { *os << c.name; }

class ObjcopySRecords : public ::testing::TestWithParam<SRecordFixture> {};

TEST_P(ObjcopySRecords, DecodeToTheBytesOfObjcopyBinary) {
  const SRecordFixture& c = GetParam();
  const Bytes text = ReadBytes(Fixture(c.srec));
  const std::string asText(text.begin(), text.end());
  ASSERT_NE(asText.find(std::string("\n") + c.dataType), std::string::npos);
  StrictSRecordListener listener;
  const SRecordDecodeResult r = DecodeSRecord(text, listener);
  ASSERT_EQ(r.status, SRecordDecodeStatus::kOk);
  EXPECT_EQ(listener.said, 0);
  EXPECT_EQ(r.bytes, ReadBytes(Fixture(c.bin)));
  EXPECT_EQ(r.header, c.srec);  // avr-objcopy puts the file's name there
}

INSTANTIATE_TEST_SUITE_P(Toolchain, ObjcopySRecords,
                         ::testing::Values(SRecordFixture{"Mega2560S2", "mega2560.srec", "mega2560.bin", "S2"},
                                           SRecordFixture{"Mega8S1", "mega8.srec", "mega8.bin", "S1"},
                                           SRecordFixture{"Mega8ForcedS3", "mega8-s3.srec", "mega8.bin", "S3"}),
                         [](const auto& tp) { return std::string(tp.param.name); });

// ---- round trips through srec_cat -------------------------------------------------------------

struct SizeCase {
  const char* name;
  std::size_t length;
  std::size_t perRecord;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

// S1, S2 and S3 files (the last over 16 MiB, larger than any image, to exercise the encoder).
const SizeCase kOurSizes[] = {
    {"Small", 100, 16},
    {"Over64KiB", 65537, 16},
    {"Over64KiB32PerRecord", 65537, 32},
    {"EightMiB", 8u << 20, 32},
    {"Over16MiB", (16u << 20) + 1, 32},
};

class SrecCatReadsOurs : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SrecCatReadsOurs, Identically) {
  if (!HaveTool("srec_cat")) GTEST_SKIP() << "srec_cat is not installed";
  const SizeCase& c = GetParam();
  const Bytes data = Random(c.length, static_cast<unsigned>(c.length));
  test::TempDir dir;
  const std::string ours = dir.File("ours.srec");
  const std::string back = dir.File("back.bin");
  std::ofstream file(ours, std::ios::binary);
  ASSERT_TRUE(EncodeSRecord(
      data,
      [&file](std::string_view piece) {
        file.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        return static_cast<bool>(file);
      },
      {.header = "ours", .bytesPerRecord = c.perRecord}));
  file.close();
  const std::string command = "srec_cat " + ours + " -motorola -o " + back + " -binary";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(ReadBytes(back), data);
}

INSTANTIATE_TEST_SUITE_P(Toolchain, SrecCatReadsOurs, ::testing::ValuesIn(kOurSizes),
                         [](const auto& tp) { return std::string(tp.param.name); });

struct TheirFormat {
  const char* name;
  const char* options;  // srec_cat's output options after "-motorola"
};

void PrintTo(const TheirFormat& c, std::ostream* os) { *os << c.name; }

class WeReadSrecCats : public ::testing::TestWithParam<std::tuple<SizeCase, TheirFormat>> {};

TEST_P(WeReadSrecCats, Identically) {
  if (!HaveTool("srec_cat")) GTEST_SKIP() << "srec_cat is not installed";
  const auto& [size, format] = GetParam();
  const Bytes data = Random(size.length, static_cast<unsigned>(size.length) + 1);
  test::TempDir dir;
  const std::string bin = dir.File("data.bin");
  const std::string theirs = dir.File("theirs.srec");
  WriteBytes(bin, data);
  const std::string command = "srec_cat " + bin + " -binary -o " + theirs + " -motorola " + format.options;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  StrictSRecordListener listener;
  const SRecordDecodeResult r = DecodeSRecord(ReadBytes(theirs), listener);
  ASSERT_EQ(r.status, SRecordDecodeStatus::kOk);
  EXPECT_EQ(listener.said, 0);
  EXPECT_EQ(r.bytes, data);
}

INSTANTIATE_TEST_SUITE_P(
    Toolchain, WeReadSrecCats,
    ::testing::Combine(::testing::Values(SizeCase{"Small", 100, 0}, SizeCase{"Over64KiB", 65537, 0},
                                         SizeCase{"EightMiB", 8u << 20, 0}),
                       ::testing::Values(TheirFormat{"Default", ""},
                                         TheirFormat{"S3With16PerRecord", "-address-length=4 -output_block_size=16"},
                                         TheirFormat{"Longest", "-output_block_size=250"},
                                         TheirFormat{"S2WithEndRecord", "-address-length=3 -execution-start-address=0"})),
    [](const auto& tp) {
      return std::string(std::get<0>(tp.param).name) + "_" + std::get<1>(tp.param).name;
    });

// An image cannot reach 16 MiB: srec_cat's S3 records at 0x1000000 are refused, not wrapped.
TEST(WeReadSrecCatsFarAway, DataAt16MiBIsRefused) {
  if (!HaveTool("srec_cat")) GTEST_SKIP() << "srec_cat is not installed";
  test::TempDir dir;
  WriteBytes(dir.File("data.bin"), Random(64, 3));
  const std::string command =
      "srec_cat " + dir.File("data.bin") + " -binary -offset 0x1000000 -o " + dir.File("far.srec") + " -motorola";
  ASSERT_EQ(std::system(command.c_str()), 0);
  struct Recorder final : SRecordDecodeListener {
    std::vector<std::pair<int, SRecordFault>> errors;
    void SRecordFileError(int line, SRecordFault fault) override { errors.emplace_back(line, fault); }
    bool LoadDespiteBadChecksum(int) override { return true; }
    void OutOfMemory() override {}
  } listener;
  const auto r = DecodeSRecord(ReadBytes(dir.File("far.srec")), listener);
  EXPECT_EQ(r.status, SRecordDecodeStatus::kBroken);
  EXPECT_EQ(listener.errors, (std::vector<std::pair<int, SRecordFault>>{{2, SRecordFault::kPast8MiB}}));
}

// ---- HEX with both kinds of address record ------------------------------------------------------

// mega2560.hex ends under a type 02 record (segment 0x1000); appended to it, boot2560 written by
// srec_cat starts with a type 04 record (0x0003). Each sets the base anew: the boot loader lands
// at 0x3E000, not 0x10000 higher.
TEST(MixedAddressRecords, MergedFileReadsAsItsPrograms) {
  StrictHexListener listener;
  const HexDecodeResult r = DecodeIntelHex(ReadBytes(Fixture("mega2560-merged.hex")), listener);
  ASSERT_EQ(r.status, HexDecodeStatus::kOk);
  EXPECT_EQ(listener.said, 0);
  const Bytes expected = ReadBytes(Fixture("mega2560-merged.bin"));
  ASSERT_EQ(r.bytes.size(), expected.size());
  EXPECT_EQ(r.bytes, expected);
  const Bytes boot = ReadBytes(Fixture("boot2560-flash.bin"));
  EXPECT_TRUE(std::equal(boot.begin(), boot.end(), r.bytes.begin() + 0x3E000));
}

TEST(MixedAddressRecords, SrecCatReadsTheSame) {
  if (!HaveTool("srec_cat")) GTEST_SKIP() << "srec_cat is not installed";
  StrictHexListener listener;
  const std::string merged = Fixture("mega2560-merged.hex");
  const HexDecodeResult r = DecodeIntelHex(ReadBytes(merged), listener);
  ASSERT_EQ(r.status, HexDecodeStatus::kOk);
  test::TempDir dir;
  const std::string back = dir.File("back.bin");
  const std::string command = "srec_cat " + merged + " -intel -fill 0xFF 0 " + std::to_string(r.bytes.size()) +
                              " -o " + back + " -binary";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(ReadBytes(back), r.bytes);
}

}  // namespace
}  // namespace vantor
