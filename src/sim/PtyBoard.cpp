// The board on a pseudo-terminal: one thread reads what the host writes to the slave side, hands
// it to the firmware, and writes the replies back, each at its time.
//
// Pseudo-terminal facts this relies on: a pty moves bytes at memory speed whatever baud rate is
// set, so the wire time is ours to keep; when the last descriptor of the slave closes (the host
// closes it at every baud switch and disconnect) the master reports POLLHUP and read fails with
// EIO until the slave is opened again, so the board keeps a slave descriptor of its own open for
// its whole life; and the termios settings belong to the terminal, not to a descriptor, so that
// same descriptor tells the line speed the host has set.
//
// Line speed. A byte read while the host's port is set to another speed than the board's is
// taken as garbage and dropped; a byte written while the speeds differ goes out inverted. The
// speed is judged when the board reads or writes the byte (a pty cannot tell when the host
// wrote it), which is what matters for a host that forgets to switch or switches too early.
//
// Timing. Every byte gets a due time on one monotonic clock. With pacing, a byte the host sends
// reaches the board 10 bit times after it was written or after the previous byte arrived, and
// every reply byte needs 10 bit times of its own, after the request's last byte has arrived, the
// chip's write time and whatever the board still had to send. The deadlines are absolute and the
// thread sleeps in poll on a timerfd armed for them, so waking late never adds up. To stay cheap
// at high rates the thread wakes at most every kWakeGranularityNs while a reply is leaving;
// bytes that became due meanwhile go out together, and the last byte of the queue always leaves
// on its own deadline.

#include <fcntl.h>
#include <pthread.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "common/Fd.h"
#include "core/devices/DeviceCatalogue.h"
#include "sim/BoardFirmware.h"
#include "sim/Simulator.h"
#include "sim/TargetChip.h"

namespace tamko::sim {

namespace {

using vantor::common::Fd;
using Nanos = std::int64_t;

constexpr Nanos kWakeGranularityNs = 250'000;

Nanos NowNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<Nanos>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

timespec ToTimespec(Nanos ns) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
  ts.tv_nsec = static_cast<long>(ns % 1'000'000'000);
  return ts;
}

// 10 bits (start, 8 data, stop) at `baud`.
double ByteNs(unsigned baud) { return 1e10 / static_cast<double>(baud); }

unsigned RateOf(speed_t speed) {
  switch (speed) {
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    case B460800: return 460800;
    case B921600: return 921600;
    default: return 0;
  }
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// A chip named by the second name a row covers ("ATmega328P" of "ATmega328/328P") answers with
// the row's second signature.
bool NamesSecondChip(const std::string& requested, const vantor::DeviceInfo& row) {
  if (row.signature == row.altSignature) return false;
  const std::string rowName(row.name);
  const std::string first = rowName.substr(0, rowName.find('/'));
  const std::string wanted = Lower(requested);
  return wanted != Lower(rowName) && wanted != Lower(first);
}

}  // namespace

class BoardEngine {
 public:
  explicit BoardEngine(BoardConfig config) : config_(std::move(config)) {
    deviceIndex_ = vantor::FindDeviceByName(config_.device);
    if (deviceIndex_ < 0) return;
    if (NamesSecondChip(config_.device, vantor::Device(deviceIndex_))) config_.altSignature = true;
    if (config_.chipPresent) chip_ = std::make_unique<TargetChip>(deviceIndex_, config_);
    firmware_ = std::make_unique<BoardFirmware>(config_, chip_.get());
  }

  ~BoardEngine() { Stop(); }

  bool Start();
  void Stop();
  bool Running() const { return thread_.joinable(); }
  double CpuSeconds() {
    if (!thread_.joinable()) return 0.0;
    clockid_t id{};
    timespec ts{};
    if (::pthread_getcpuclockid(thread_.native_handle(), &id) != 0 || ::clock_gettime(id, &ts) != 0) return 0.0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
  }

  std::string SlavePath() const { return slavePath_; }
  std::string LastError() const { return error_; }
  int DeviceIndex() const { return deviceIndex_; }

  template <typename F>
  auto Locked(F&& f) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return f();
  }

  TargetChip* chip() const { return chip_.get(); }
  // The socket; called with the mutex held.
  void RemoveChip() {
    if (firmware_) firmware_->SetChip(nullptr);
    chip_.reset();
  }
  void InsertChip() {
    if (!firmware_) return;  // unknown device: no board to put a chip in
    // A new part from the reel: the configured kind and signature, the socket's stuck cell, never
    // locked (a locked start describes the first chip only).
    BoardConfig fresh = config_;
    fresh.locked = false;
    firmware_->SetChip(nullptr);
    chip_ = std::make_unique<TargetChip>(deviceIndex_, fresh);
    firmware_->SetChip(chip_.get());
  }
  BoardFirmware* firmware() const { return firmware_.get(); }
  std::vector<TranscriptEntry>& transcript() { return transcript_; }
  const std::vector<TranscriptEntry>& transcript() const { return transcript_; }
  std::vector<std::uint8_t>& hostBytes() { return hostBytes_; }
  std::vector<std::uint8_t>& boardBytes() { return boardBytes_; }
  const std::vector<std::uint8_t>& hostBytes() const { return hostBytes_; }
  const std::vector<std::uint8_t>& boardBytes() const { return boardBytes_; }

 private:
  struct Outgoing {
    std::uint8_t byte;
    Nanos due;
    unsigned baud;
  };

  void Serve();
  void TakeInput();
  void Schedule(const Reply& reply, Nanos arrival, unsigned baud);
  void SendDue();
  // Keeps a few unasked bytes queued while the flood fault has struck and the host reads.
  void Flood(Nanos now);
  void ArmTimer(Nanos now);
  unsigned HostRate() const;
  void Record(bool fromHost, std::uint8_t byte, unsigned baud, bool garbled);
  void ForgetOlderHalf();
  void CloseAll();
  void GiveThePortBack();
  bool SlaveIsLocked() const;

  BoardConfig config_;
  int deviceIndex_ = -1;
  mutable std::mutex mutex_;
  std::unique_ptr<TargetChip> chip_;
  std::unique_ptr<BoardFirmware> firmware_;

  Fd master_;
  Fd slave_;
  Fd timer_;
  Fd wake_;
  Fd closes_;  // inotify: a program closed the slave side
  std::string slavePath_;
  std::string error_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};

  std::deque<Outgoing> out_;
  bool outputBlocked_ = false;
  double rxFree_ = 0;  // when the line from the host is free again (ns, monotonic)
  double txFree_ = 0;  // when the line to the host is free again

  std::vector<TranscriptEntry> transcript_;
  std::vector<std::uint8_t> hostBytes_;
  std::vector<std::uint8_t> boardBytes_;
};

bool BoardEngine::Start() {
  if (thread_.joinable()) {
    error_ = "the board is already running";
    return false;
  }
  if (deviceIndex_ < 0) {
    error_ = "unknown device \"" + config_.device + "\"";
    return false;
  }
  master_.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!master_ || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0) {
    error_ = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
    CloseAll();
    return false;
  }
  char name[128] = {};
  if (::ptsname_r(master_.get(), name, sizeof name) != 0) {
    error_ = std::string("cannot name the pseudo-terminal: ") + std::strerror(errno);
    CloseAll();
    return false;
  }
  ::fcntl(master_.get(), F_SETFL, ::fcntl(master_.get(), F_GETFL) | O_NONBLOCK);
  slavePath_ = name;
  slave_.reset(::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!slave_) {
    error_ = std::string("cannot open ") + name + ": " + std::strerror(errno);
    CloseAll();
    return false;
  }
  // Raw from the start: a line discipline that echoes would send the board's replies back to it.
  termios tio{};
  ::tcgetattr(slave_.get(), &tio);
  ::cfmakeraw(&tio);
  ::cfsetispeed(&tio, B19200);
  ::cfsetospeed(&tio, B19200);
  ::tcsetattr(slave_.get(), TCSANOW, &tio);

  timer_.reset(::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC));
  wake_.reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
  // A program that opens the port marks it exclusive; when it goes (even killed) the mark would
  // stay, because we keep the slave open ourselves, and refuse every later program.
  closes_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (closes_ && ::inotify_add_watch(closes_.get(), name, IN_CLOSE_WRITE | IN_CLOSE_NOWRITE) < 0) closes_.reset();
  if (!timer_ || !wake_) {
    error_ = std::string("cannot create the board's timers: ") + std::strerror(errno);
    CloseAll();
    return false;
  }
  stopping_ = false;
  thread_ = std::thread([this] { Serve(); });
  return true;
}

void BoardEngine::Stop() {
  if (thread_.joinable()) {
    stopping_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
  }
  CloseAll();
}

void BoardEngine::CloseAll() {
  for (Fd* fd : {&master_, &slave_, &timer_, &wake_, &closes_}) fd->reset();
}

void BoardEngine::GiveThePortBack() {
  alignas(inotify_event) char events[4096];
  while (::read(closes_.get(), events, sizeof events) > 0) {
  }
  // Our peers lock the port while they hold it; when nobody does, nobody holds it, and the
  // exclusive mark of the last one goes. The locks are looked at, not tried: taking one, even for
  // a moment, could refuse a peer that is just opening the port.
  if (SlaveIsLocked()) return;
  ::ioctl(slave_.get(), TIOCNXCL);
}

bool BoardEngine::SlaveIsLocked() const {
  struct stat st {};
  if (::fstat(slave_.get(), &st) != 0) return true;
  std::FILE* locks = std::fopen("/proc/locks", "re");
  if (locks == nullptr) return true;  // cannot tell: leave the mark alone
  // "1: FLOCK  ADVISORY  WRITE 2207 00:1a:3 0 EOF"; waiting requests carry "->" after the number.
  char line[256];
  bool locked = false;
  while (!locked && std::fgets(line, sizeof line, locks) != nullptr) {
    char kind[16] = {}, mode[16] = {}, access[16] = {};
    unsigned major = 0, minor = 0;
    unsigned long inode = 0;
    long pid = 0;
    const char* fields = std::strchr(line, ':');
    if (fields == nullptr || std::strstr(line, "->") != nullptr) continue;
    if (std::sscanf(fields + 1, "%15s %15s %15s %ld %x:%x:%lu", kind, mode, access, &pid, &major, &minor, &inode) != 7)
      continue;
    locked = std::strcmp(kind, "FLOCK") == 0 && major == ::major(st.st_dev) && minor == ::minor(st.st_dev) &&
             inode == st.st_ino;
  }
  std::fclose(locks);
  return locked;
}

unsigned BoardEngine::HostRate() const {
  termios tio{};
  if (::tcgetattr(slave_.get(), &tio) != 0) return 0;
  return RateOf(::cfgetospeed(&tio));
}

void BoardEngine::Record(bool fromHost, std::uint8_t byte, unsigned baud, bool garbled) {
  if (hostBytes_.size() + boardBytes_.size() >= std::max<std::size_t>(config_.transcriptLimit, 2)) ForgetOlderHalf();
  (fromHost ? hostBytes_ : boardBytes_).push_back(byte);
  if (transcript_.empty() || transcript_.back().fromHost != fromHost || transcript_.back().baud != baud ||
      transcript_.back().garbled != garbled) {
    transcript_.push_back(TranscriptEntry{fromHost, {}, baud, garbled});
  }
  transcript_.back().bytes.push_back(byte);
}

void BoardEngine::ForgetOlderHalf() {
  hostBytes_.erase(hostBytes_.begin(), hostBytes_.begin() + static_cast<long>(hostBytes_.size() / 2));
  boardBytes_.erase(boardBytes_.begin(), boardBytes_.begin() + static_cast<long>(boardBytes_.size() / 2));
  std::size_t total = 0;
  for (const TranscriptEntry& e : transcript_) total += e.bytes.size();
  std::size_t dropped = 0;
  auto keep = transcript_.begin();
  while (keep != transcript_.end() && dropped + keep->bytes.size() <= total / 2) dropped += (keep++)->bytes.size();
  if (keep != transcript_.end()) {  // a long run: keep only its tail
    keep->bytes.erase(keep->bytes.begin(), keep->bytes.begin() + static_cast<long>(total / 2 - dropped));
  }
  transcript_.erase(transcript_.begin(), keep);
}

void BoardEngine::Serve() {
  // Wake-ups for pacing should be as exact as the kernel allows.
  ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  {
    // A board that floods from the start does so before anyone speaks to it.
    std::lock_guard<std::mutex> lock(mutex_);
    Flood(NowNs());
    ArmTimer(NowNs());
  }
  while (!stopping_) {
    pollfd fds[4] = {
        {master_.get(), static_cast<short>(POLLIN | (outputBlocked_ ? POLLOUT : 0)), 0},
        {timer_.get(), POLLIN, 0},
        {wake_.get(), POLLIN, 0},
        {closes_.get(), POLLIN, 0},  // -1 when inotify is not there: poll skips it
    };
    const int ready = ::poll(fds, 4, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if ((fds[2].revents & POLLIN) != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = ::read(wake_.get(), &count, sizeof count);
      if (stopping_) break;
    }
    if ((fds[3].revents & POLLIN) != 0) GiveThePortBack();
    if ((fds[1].revents & POLLIN) != 0) {
      std::uint64_t expirations = 0;
      [[maybe_unused]] const ssize_t n = ::read(timer_.get(), &expirations, sizeof expirations);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if ((fds[0].revents & POLLIN) != 0) TakeInput();
      if (config_.hangupAfterByte >= 0 && firmware_->BytesReceived() >= config_.hangupAfterByte) {
        // The board goes away: with both ends of the pseudo-terminal closed here, the program's
        // side of the line hangs up.
        master_.reset();
        slave_.reset();
        return;
      }
      if ((fds[0].revents & POLLOUT) != 0) outputBlocked_ = false;
      Flood(NowNs());
      SendDue();
      ArmTimer(NowNs());
    }
    // With our own slave descriptor open the master never hangs up; should it happen anyway
    // (someone hung the terminal up), pause instead of spinning on a poll that returns at once.
    if ((fds[0].revents & (POLLHUP | POLLERR)) != 0 && (fds[0].revents & POLLIN) == 0) {
      const timespec pause = ToTimespec(20'000'000);
      ::clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    }
  }
}

void BoardEngine::TakeInput() {
  std::uint8_t buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master_.get(), buffer, sizeof buffer);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;  // EAGAIN: all taken; EIO: nobody has the slave open (cannot happen while we do)
    }
    const Nanos now = NowNs();
    const unsigned hostRate = HostRate();
    for (ssize_t i = 0; i < n; ++i) {
      const std::uint8_t byte = buffer[i];
      const unsigned boardRate = firmware_->BaudRate();
      double arrival = static_cast<double>(now);
      if (config_.paceAtWireSpeed) {
        rxFree_ = std::max(rxFree_, static_cast<double>(now)) + ByteNs(boardRate);
        arrival = rxFree_;
      }
      // At another line speed than the board's the board sees framing errors, not bytes.
      const bool garbled = hostRate != boardRate;
      Record(true, byte, boardRate, garbled);
      if (garbled) continue;
      Reply reply;
      if (firmware_->Receive(byte, reply)) Schedule(reply, static_cast<Nanos>(arrival), boardRate);
    }
  }
}

void BoardEngine::Schedule(const Reply& reply, Nanos arrival, unsigned baud) {
  double t = std::max(static_cast<double>(arrival) + reply.delayMs * 1e6, txFree_);
  const double perByte = config_.paceAtWireSpeed ? ByteNs(baud) : 0.0;
  for (const std::uint8_t byte : reply.bytes) {
    t += perByte;
    out_.push_back(Outgoing{byte, static_cast<Nanos>(t), baud});
  }
  txFree_ = t;
}

void BoardEngine::Flood(Nanos now) {
  if (!firmware_->Flooding() || outputBlocked_ || out_.size() >= 64) return;
  const unsigned baud = firmware_->BaudRate();
  // At the line's pace when paced, else about as fast as a 115200 line.
  const double perByte = config_.paceAtWireSpeed ? ByteNs(baud) : ByteNs(115200);
  double t = std::max(static_cast<double>(now), txFree_);
  for (int i = 0; i < 16; ++i) {
    t += perByte;
    out_.push_back(Outgoing{config_.floodByte, static_cast<Nanos>(t), baud});
  }
  txFree_ = t;
}

void BoardEngine::SendDue() {
  if (out_.empty() || outputBlocked_) return;
  const Nanos now = NowNs();
  std::vector<std::uint8_t> chunk;
  unsigned hostRate = 0;
  bool rateKnown = false;
  for (const Outgoing& o : out_) {
    if (o.due > now) break;
    if (!rateKnown) {
      hostRate = HostRate();
      rateKnown = true;
    }
    // Sent at a rate the host's port does not run at, a byte arrives as something else.
    chunk.push_back(o.baud == hostRate ? o.byte : static_cast<std::uint8_t>(~o.byte));
  }
  if (chunk.empty()) return;
  std::size_t written = 0;
  while (written < chunk.size()) {
    const ssize_t n = ::write(master_.get(), chunk.data() + written, chunk.size() - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    outputBlocked_ = true;  // the host does not read: wait until it does
    break;
  }
  for (std::size_t i = 0; i < written; ++i) {
    const Outgoing& o = out_.front();
    Record(false, o.byte, o.baud, o.baud != hostRate);
    out_.pop_front();
  }
}

void BoardEngine::ArmTimer(Nanos now) {
  itimerspec spec{};
  if (!out_.empty() && !outputBlocked_) {
    const Nanos wake = std::max(out_.front().due, std::min(now + kWakeGranularityNs, out_.back().due));
    spec.it_value = ToTimespec(std::max<Nanos>(wake, 1));
  }
  ::timerfd_settime(timer_.get(), TFD_TIMER_ABSTIME, &spec, nullptr);
}

// ---- PtyBoard --------------------------------------------------------------------------------

PtyBoard::PtyBoard(BoardConfig config) : engine_(std::make_unique<BoardEngine>(std::move(config))) {}

PtyBoard::~PtyBoard() { engine_->Stop(); }

bool PtyBoard::Start() { return engine_->Start(); }
void PtyBoard::Stop() { engine_->Stop(); }
bool PtyBoard::Running() const { return engine_->Running(); }
std::string PtyBoard::SlavePath() const { return engine_->SlavePath(); }
std::string PtyBoard::LastError() const { return engine_->LastError(); }
int PtyBoard::DeviceIndex() const { return engine_->DeviceIndex(); }

ChipMemory PtyBoard::Chip() const {
  return engine_->Locked([&] { return engine_->chip() ? engine_->chip()->Memory() : ChipMemory{}; });
}

void PtyBoard::SetFlash(std::vector<std::uint8_t> bytes) {
  engine_->Locked([&] {
    if (engine_->chip()) engine_->chip()->SetFlash(bytes);
    return 0;
  });
}

void PtyBoard::SetEeprom(std::vector<std::uint8_t> bytes) {
  engine_->Locked([&] {
    if (engine_->chip()) engine_->chip()->SetEeprom(bytes);
    return 0;
  });
}

void PtyBoard::SetFuses(std::uint8_t low, std::uint8_t high, std::uint8_t ext) {
  engine_->Locked([&] {
    if (engine_->chip()) engine_->chip()->SetFuses(low, high, ext);
    return 0;
  });
}

void PtyBoard::SetLockByte(std::uint8_t lockByte) {
  engine_->Locked([&] {
    if (engine_->chip()) engine_->chip()->SetLockByte(lockByte);
    return 0;
  });
}

void PtyBoard::RemoveChip() {
  engine_->Locked([&] {
    engine_->RemoveChip();
    return 0;
  });
}

void PtyBoard::InsertChip() {
  engine_->Locked([&] {
    engine_->InsertChip();
    return 0;
  });
}

bool PtyBoard::ChipPresent() const {
  return engine_->Locked([&] { return engine_->chip() != nullptr; });
}

BoardStatus PtyBoard::Status() const {
  return engine_->Locked([&] { return engine_->firmware() ? engine_->firmware()->Status() : BoardStatus{}; });
}

std::vector<TranscriptEntry> PtyBoard::Transcript() const {
  return engine_->Locked([&] { return engine_->transcript(); });
}

void PtyBoard::ClearTranscript() {
  engine_->Locked([&] {
    engine_->transcript().clear();
    engine_->hostBytes().clear();
    engine_->boardBytes().clear();
    return 0;
  });
}

std::vector<std::uint8_t> PtyBoard::HostBytes() const {
  return engine_->Locked([&] { return engine_->hostBytes(); });
}

std::vector<std::uint8_t> PtyBoard::BoardBytes() const {
  return engine_->Locked([&] { return engine_->boardBytes(); });
}

double PtyBoard::ServingCpuSeconds() const { return engine_->CpuSeconds(); }

std::vector<std::uint8_t> PtyBoard::FirmwareReceived() const {
  return engine_->Locked([&] {
    return engine_->firmware() ? engine_->firmware()->FirmwareReceived() : std::vector<std::uint8_t>{};
  });
}

}  // namespace tamko::sim
