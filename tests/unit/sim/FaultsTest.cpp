// Configured faults and the boot loader.
#include <gtest/gtest.h>

#include "HostPort.h"

namespace tamko::sim::test {
namespace {

const Bytes kAck = B({'\r'});

// The opening of every connection, request by request.
const Bytes kOpening[] = {B({'%'}), B({'@'}), B({'&', 2}), B({':', 0, 0}), B({'#', 0, 0x82, 0})};
const std::size_t kOpeningReplies[] = {1, 3, 1, 1, 1};

// How many of the opening requests get their full answer.
int AnsweredRequests(HostPort& port) {
  int answered = 0;
  for (std::size_t i = 0; i < 5; ++i) {
    if (port.Exchange(kOpening[i], kOpeningReplies[i], 60).size() != kOpeningReplies[i]) break;
    ++answered;
  }
  return answered;
}

TEST(SimFaults, SilenceAfterBytesOrAtACommand) {
  const struct {
    const char* name;
    long afterByte;
    int atCommand;
    int occurrence;
    int answered;
  } cases[] = {
      {"nothing", -1, -1, 1, 5},
      {"after 0 bytes", 0, -1, 1, 0},
      {"after 1 byte", 1, -1, 1, 1},
      {"after 5 bytes: mid-command", 5, -1, 1, 3},
      {"after 7 bytes: at a command's end", 7, -1, 1, 4},
      {"at the first '&'", -1, '&', 1, 2},
      {"at the first '#'", -1, '#', 1, 4},
      {"at a command that does not come", -1, 'N', 1, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BoardConfig config;
    config.silentAfterByte = c.afterByte;
    config.silentAtCommand = c.atCommand;
    config.silentAtOccurrence = c.occurrence;
    StartedBoard b(config);
    HostPort port(b.path, 19200);
    EXPECT_EQ(AnsweredRequests(port), c.answered);
    EXPECT_EQ(b.board.Status().silent, c.answered < 5);
    if (c.answered < 5) {
      // Silence lasts: a fresh request gets nothing either.
      EXPECT_TRUE(port.Exchange(B({'%'}), 1, 60).empty());
    }
  }
}

TEST(SimFaults, SilenceAtTheNthOccurrence) {
  BoardConfig config;
  config.silentAtCommand = '%';
  config.silentAtOccurrence = 3;
  StartedBoard b(config);
  HostPort port(b.path, 19200);
  EXPECT_EQ(port.Exchange(B({'%'}), 1), B({'+'}));
  EXPECT_EQ(port.Exchange(B({'&', 2}), 1), kAck);  // an operand equal to '%' is not an occurrence
  EXPECT_EQ(port.Exchange(B({'&', '%'}), 1), kAck);
  EXPECT_EQ(port.Exchange(B({'%'}), 1), B({'+'}));
  EXPECT_TRUE(port.Exchange(B({'%'}), 1, 60).empty());
  EXPECT_TRUE(port.Exchange(B({'@'}), 3, 60).empty());
}

TEST(SimFaults, WrongReplies) {
  const struct {
    int command;
    int occurrence;
    std::uint8_t wrong;
    Bytes request;
    std::size_t replySize;
    const char* expectedFirst;   // reply to the first request
    const char* expectedSecond;  // reply to the same request again
  } cases[] = {
      {'%', 1, '-', B({'%'}), 1, "2D", "2B"},
      {'@', 2, 'b', B({'@'}), 3, "31 30 63", "62 30 63"},
      {'&', 1, 0x00, B({'&', 2}), 1, "00", "0D"},
      {0x1B, 1, 0x55, B({0x1B}), 1, "55", ""},  // ESC is normally not answered at all
      {'v', 1, 0x07, B({'v'}), 2, "07 00", "01 00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Hex(c.request));
    BoardConfig config;
    config.wrongReplyCommand = c.command;
    config.wrongReplyOccurrence = c.occurrence;
    config.wrongReplyByte = c.wrong;
    StartedBoard b(config);
    HostPort port(b.path, 19200);
    EXPECT_EQ(Hex(port.Exchange(c.request, c.replySize, 100)), c.expectedFirst);
    EXPECT_EQ(Hex(port.Exchange(c.request, c.replySize, 100)), c.expectedSecond);
  }
}

TEST(SimFaults, EscAnswersTheNthWriteBlock) {
  BoardConfig config;
  config.escOnWriteBlock = 2;
  StartedBoard b(config);
  HostPort port(b.path, 19200);
  EXPECT_EQ(port.Exchange(B({'{', 2, 1, 2}), 1), kAck);  // block 0
  EXPECT_EQ(port.Exchange(B({'>', 1, 9}), 1), kAck);     // block 1
  EXPECT_EQ(port.Exchange(B({'{', 2, 3, 4}), 1), B({27}));
  EXPECT_EQ(port.Exchange(B({'>', 1, 9}), 1), kAck);
  EXPECT_EQ(b.board.Status().writeBlocks, 4);
}

TEST(SimFaults, StrayBytesBeforeTheFirstIdentifyAnswer) {
  BoardConfig config;
  config.identifyPrefix = {0x00, 0x55, 0xF0};
  StartedBoard b(config);
  HostPort port(b.path, 19200);
  EXPECT_EQ(Hex(port.Exchange(B({'%'}), 4)), "00 55 F0 2B");
  EXPECT_EQ(Hex(port.Exchange(B({'%'}), 1)), "2B");
  EXPECT_TRUE(port.Drain(50).empty());
}

TEST(SimFaults, UnknownCommandBytesAreIgnored) {
  StartedBoard b(BoardConfig{});
  HostPort port(b.path, 19200);
  EXPECT_TRUE(port.Exchange(B({0x00, 'x', 0xFF}), 1, 60).empty());
  EXPECT_EQ(port.Exchange(B({'%'}), 1), B({'+'}));
}

// ---- boot loader ------------------------------------------------------------------------

// A firmware image the boot loader accepts: its last four bytes hold the little-endian sum of the
// bytes before them.
Bytes FirmwareImage() {
  Bytes image(3072 * 4);
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i + 4 < image.size(); ++i) {
    image[i] = static_cast<std::uint8_t>((i * 13 + i / 256) & 0xFF);
    sum += image[i];
  }
  for (std::size_t k = 0; k < 4; ++k) image[image.size() - 4 + k] = static_cast<std::uint8_t>(sum >> (8 * k));
  return image;
}

// Sends the image the way the update does: '^', then every group byte by byte, one reply per
// group. Returns the number of groups answered.
int Upload(HostPort& port, const Bytes& image) {
  if (port.Exchange(B({'^'}), 1) != B({'+'})) return -1;
  int answered = 0;
  for (std::size_t g = 0; g * 4 < image.size(); ++g) {
    for (std::size_t k = 0; k < 4; ++k) {
      if (!port.Write(B({image[g * 4 + k]}))) return answered;
    }
    if (port.Read(1, 500).size() != 1) return answered;
    ++answered;
  }
  return answered;
}

TEST(SimBootLoader, AnswersAsTheLoaderThenRunsTheNewFirmware) {
  BoardConfig config;
  config.bootLoader = true;
  StartedBoard b(config);
  HostPort port(b.path, 19200);
  EXPECT_EQ(Hex(port.Exchange(B({'@'}), 3)), "6C 64 72");
  const Bytes text = port.Exchange(B({'?'}), 12);
  EXPECT_EQ(std::string(text.begin() + 1, text.end() - 1), "Bootloader");
  EXPECT_EQ(text.front(), 10);
  EXPECT_EQ(text.back(), '\r');
  EXPECT_EQ(Hex(port.Exchange(B({'N'}), 6)), "12 34 56 78 9A 0D");
  EXPECT_TRUE(port.Exchange(B({'&', 2}), 1, 60).empty());  // the loader has no target commands
  EXPECT_TRUE(b.board.Status().bootLoader);

  const Bytes image = FirmwareImage();
  EXPECT_EQ(Upload(port, image), 3072);
  EXPECT_TRUE(port.Drain(30).empty());  // one reply per group, nothing more
  EXPECT_EQ(b.board.FirmwareReceived(), image);
  EXPECT_FALSE(b.board.Status().bootLoader);
  EXPECT_EQ(port.Exchange(B({'%'}), 1), B({'+'}));
  EXPECT_EQ(Hex(port.Exchange(B({'@'}), 3)), "31 30 63");
  EXPECT_EQ(port.Exchange(B({'&', 2}), 1), kAck);
  // The running firmware refuses another image.
  EXPECT_EQ(port.Exchange(B({'^'}), 1), B({'-'}));
}

TEST(SimBootLoader, LoaderVersionsAndARejectedImage) {
  const struct {
    bool bootLoader;
    std::array<char, 3> version;
    bool reject;
    bool damaged;  // one byte of the image changed on the way
    const char* versionReply;
    int identifyAfter;
  } cases[] = {
      {false, {'l', 'd', 'r'}, false, false, "6C 64 72", '+'},
      {false, {'l', 'd', '2'}, false, false, "6C 64 32", '+'},
      {true, {'1', '0', 'c'}, true, false, "6C 64 72", '-'},
      {true, {'1', '0', 'c'}, false, true, "6C 64 72", '-'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.versionReply);
    BoardConfig config;
    config.bootLoader = c.bootLoader;
    config.firmwareVersion = c.version;
    config.rejectFirmware = c.reject;
    StartedBoard b(config);
    HostPort port(b.path, 19200);
    EXPECT_EQ(Hex(port.Exchange(B({'@'}), 3)), c.versionReply);
    Bytes image = FirmwareImage();
    if (c.damaged) image[1000] ^= 0x01;
    EXPECT_EQ(Upload(port, image), 3072);
    EXPECT_EQ(port.Exchange(B({'%'}), 1), B({c.identifyAfter}));
  }
}

TEST(SimBootLoader, RunningFirmwareRefusesAnImage) {
  StartedBoard b(BoardConfig{});
  HostPort port(b.path, 19200);
  EXPECT_EQ(port.Exchange(B({'^'}), 1), B({'-'}));
  EXPECT_TRUE(b.board.FirmwareReceived().empty());
  EXPECT_EQ(port.Exchange(B({'%'}), 1), B({'+'}));
}

}  // namespace
}  // namespace tamko::sim::test
