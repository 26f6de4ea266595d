#include "core/link/SerialLink.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <utility>

#include "common/PreciseSleep.h"

namespace vantor {

namespace {

speed_t SpeedConstant(unsigned baudRate) {
  switch (baudRate) {
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: return B19200;
  }
}

using SteadyClock = std::chrono::steady_clock;

int RemainingMs(SteadyClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

unsigned BaudRateForCode(int baudCode) {
  switch (baudCode) {
    case 1: return 115200;
    case 2: return 230400;
    case 3: return 460800;
    case 4: return 921600;
    default: return 19200;
  }
}

SerialLink::SerialLink(std::chrono::milliseconds timeout)
    : timeout_(timeout), receiveBuffer_(std::make_unique<std::array<std::uint8_t, kReceiveBufferSize>>()) {}

SerialLink::~SerialLink() {
  Close();
}

void SerialLink::CloseHandle() {
  if (!fd_) return;
  // A pseudo-terminal stays open on the board's side, so the exclusive flag would outlive us and
  // lock out our own reopen at the next baud rate; give it back before closing. A borrowed port
  // keeps both for its hold.
  if (!borrowed_) {
    ::ioctl(fd_.get(), TIOCNXCL);
    ::flock(fd_.get(), LOCK_UN);
  }
  fd_.reset();
  borrowed_ = false;
  awaitingReply_ = false;
}

namespace {

// The ports held by this process: path, descriptor and how many holds share it.
struct HeldPort {
  common::Fd fd;
  int holds = 0;
};
std::mutex heldMutex;
std::map<std::string, HeldPort>& HeldPorts() {
  static std::map<std::string, HeldPort> held;
  return held;
}

// Opens `devicePath` for exclusive use: TIOCEXCL keeps out other openers (not root), the advisory
// lock keeps out every program that also locks (root included). -1 with errno set when it cannot.
int OpenExclusive(const std::string& devicePath) {
  common::Fd port(::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!port) return -1;
  if (::flock(port.get(), LOCK_EX | LOCK_NB) != 0) {
    errno = EBUSY;
    return -1;
  }
  if (!::isatty(port.get())) {
    errno = ENOTTY;
    return -1;
  }
  ::ioctl(port.get(), TIOCEXCL);
  return port.release();
}

}  // namespace

bool PortHold::Take(const std::string& devicePath) {
  Release();
  lastError_ = 0;
  if (devicePath.empty()) {
    lastError_ = ENOENT;
    return false;
  }
  std::lock_guard lock(heldMutex);
  auto& held = HeldPorts();
  auto found = held.find(devicePath);
  if (found == held.end()) {
    const int fd = OpenExclusive(devicePath);
    if (fd < 0) {
      lastError_ = errno;
      return false;
    }
    found = held.emplace(devicePath, HeldPort{common::Fd(fd), 0}).first;
  }
  ++found->second.holds;
  path_ = devicePath;
  return true;
}

void PortHold::Release() {
  if (path_.empty()) return;
  std::lock_guard lock(heldMutex);
  auto& held = HeldPorts();
  const auto found = held.find(path_);
  if (found != held.end() && --found->second.holds <= 0) {
    ::ioctl(found->second.fd.get(), TIOCNXCL);
    ::flock(found->second.fd.get(), LOCK_UN);
    held.erase(found);
  }
  path_.clear();
}

int PortHold::Borrow(const std::string& devicePath) {
  std::lock_guard lock(heldMutex);
  const auto& held = HeldPorts();
  const auto found = held.find(devicePath);
  if (found == held.end()) return -1;
  return ::fcntl(found->second.fd.get(), F_DUPFD_CLOEXEC, 0);
}

bool SerialLink::Open(const std::string& devicePath, unsigned baudRate) {
  CloseHandle();
  baudRate_ = baudRate;
  devicePath_ = devicePath;
  lastOpenError_ = 0;

  // A port a hold of this process keeps is used as it is (it is ours already); any other is
  // opened for exclusive use.
  const int borrowed = PortHold::Borrow(devicePath);
  common::Fd port(borrowed >= 0 ? borrowed : OpenExclusive(devicePath));
  if (!port) {
    lastOpenError_ = errno;
    return false;
  }
  borrowed_ = borrowed >= 0;
  const int fd = port.get();

  termios tio{};
  ::tcgetattr(fd, &tio);  // its result is not needed; every field that matters is set below
  ::cfmakeraw(&tio);
  tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
  tio.c_cflag |= CS8 | CLOCAL | CREAD;
  tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK | ISTRIP);
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  const speed_t speed = SpeedConstant(baudRate);
  if (::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
      ::tcsetattr(fd, TCSANOW, &tio) != 0) {
    lastOpenError_ = errno;
    if (!borrowed_) ::ioctl(fd, TIOCNXCL);
    borrowed_ = false;
    return false;
  }
  // Ask for low latency: a USB adapter's driver then passes each reply on at once instead of at
  // its latency timer. Drivers without TIOCSSERIAL (pseudo-terminals, most USB CDC) refuse it;
  // that is harmless.
  lowLatency_ = false;
  serial_struct serial{};
  if (::ioctl(fd, TIOCGSERIAL, &serial) == 0) {
    serial.flags |= ASYNC_LOW_LATENCY;
    lowLatency_ = ::ioctl(fd, TIOCSSERIAL, &serial) == 0;
  }
  // Hold DTR and RTS inactive. Pseudo-terminals have no modem lines; that failure is harmless.
  int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIC, &lines);
  // A freshly opened port starts with nothing stale to read. Only the input is dropped: on a
  // pseudo-terminal the output queue can still hold what our own last close wrote (the ESC
  // that ends a query), and the board must still get it.
  ::tcflush(fd, TCIFLUSH);

  fd_ = std::move(port);
  hungUp_ = false;
  Emit(TraceEvent::Kind::kOpened);
  return true;
}

bool SerialLink::ChangeRate(unsigned baudRate) {
  if (!fd_) return false;
  const int fd = fd_.get();
  Drain();
  termios tio{};
  const speed_t speed = SpeedConstant(baudRate);
  if (::tcgetattr(fd, &tio) != 0 || ::cfsetispeed(&tio, speed) != 0 || ::cfsetospeed(&tio, speed) != 0 ||
      ::tcsetattr(fd, TCSANOW, &tio) != 0) {
    lastOpenError_ = errno;
    return false;
  }
  ::tcflush(fd, TCIFLUSH);
  baudRate_ = baudRate;
  Emit(TraceEvent::Kind::kRateChanged);
  return true;
}

bool SerialLink::Close() {
  if (fd_) Emit(TraceEvent::Kind::kClosed);
  CloseHandle();
  return true;
}

bool SerialLink::Drain() { return ::tcdrain(fd_.get()) == 0; }

long SerialLink::WriteOnce(const std::uint8_t* bytes, std::size_t count) {
  const auto deadline = SteadyClock::now() + timeout_;
  std::size_t written = 0;
  while (written < count) {
    const ssize_t n = ::write(fd_.get(), bytes + written, count - written);
    if (n > 0) {
      written += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EIO) hungUp_ = true;
    if (n < 0 && errno != EAGAIN) return written > 0 ? static_cast<long>(written) : -1;
    const int wait = RemainingMs(deadline);
    if (wait == 0) break;
    pollfd pfd{fd_.get(), POLLOUT, 0};
    const int ready = ::poll(&pfd, 1, wait);
    if (ready < 0 && errno != EINTR) return written > 0 ? static_cast<long>(written) : -1;
    if (ready > 0 && (pfd.revents & (POLLERR | POLLNVAL)) != 0) break;
  }
  return static_cast<long>(written);
}

void SerialLink::DropUnasked() {
  if (!fd_) return;
  int waiting = 0;
  if (::ioctl(fd_.get(), FIONREAD, &waiting) != 0 || waiting <= 0) return;
  // What is there now, and no more: a board that keeps talking cannot hold the send up.
  std::array<std::uint8_t, 256> scratch;
  while (waiting > 0) {
    const ssize_t n = ::read(fd_.get(), scratch.data(), std::min<std::size_t>(scratch.size(), static_cast<std::size_t>(waiting)));
    if (n <= 0) break;
    Emit(TraceEvent::Kind::kReceived, scratch.data(), static_cast<std::size_t>(n));
    unaskedBytes_ += static_cast<std::size_t>(n);
    waiting -= static_cast<int>(n);
  }
}

bool SerialLink::MoreWithin(std::chrono::milliseconds wait) {
  if (!fd_) return false;
  const std::size_t before = unaskedBytes_;
  DropUnasked();
  if (unaskedBytes_ == before) {
    pollfd pfd{fd_.get(), POLLIN, 0};
    if (::poll(&pfd, 1, static_cast<int>(wait.count())) > 0 && (pfd.revents & POLLIN) != 0) DropUnasked();
  }
  return unaskedBytes_ != before;
}

bool SerialLink::Send(const std::uint8_t* bytes, std::size_t count) {
  if (!fd_) {
    return false;
  }
  DropUnasked();
  // Every send waits until everything written before has left, so a command never overtakes
  // the tail of the previous one (the board's answer since says it has).
  if (awaitingReply_) Drain();
  long written = WriteOnce(bytes, count);
  if (written > 0) awaitingReply_ = true;
  if (written < 0) written = WriteOnce(bytes, count);  // one more try when the call failed
  if (written > 0) Emit(TraceEvent::Kind::kSent, bytes, std::min(count, static_cast<std::size_t>(written)));
  if (written >= 0 && static_cast<std::size_t>(written) >= count) {
    return true;
  }
  return false;
}

bool SerialLink::SendByte(std::uint8_t byte) {
  return Send(&byte, 1);
}

void SerialLink::AwaitRestOnTheLine(std::size_t remaining, std::chrono::steady_clock::time_point deadline) const {
  // A reply trickles in at the line's pace, 10 bits a byte. Rather than waking for every byte,
  // wait about as long as the rest needs on the wire (only when that is worth a sleep); whatever
  // has not arrived by then is polled for as usual.
  if (baudRate_ == 0) return;
  const auto rest = std::chrono::microseconds(static_cast<long long>(remaining) * 10'000'000LL / baudRate_);
  if (rest < std::chrono::milliseconds(1)) return;
  // A precise wait: a late wake-up is time lost on every block of a long read.
  common::SleepUntil(std::min(SteadyClock::now() + rest, deadline));
}

std::size_t SerialLink::ReadOnce(std::uint8_t* into, std::size_t count) {
  const auto deadline = SteadyClock::now() + timeout_;
  std::size_t got = 0;
  // Right after a send the answer is still on its way: wait for it before the first read.
  bool pollFirst = awaitingReply_;
  bool hangUpSeen = false;
  while (got < count) {
    const ssize_t n = pollFirst ? -1 : ::read(fd_.get(), into + got, count - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
      awaitingReply_ = false;
      if (got < count) AwaitRestOnTheLine(count - got, deadline);
      continue;
    }
    if (pollFirst) {
      pollFirst = false;
      errno = EAGAIN;
    }
    if (n < 0 && errno == EINTR) continue;
    // With no minimum and no time set, a read with nothing there gives 0; after poll said the
    // line hung up, it means the end (the adapter or the board went away).
    if ((n == 0 && hangUpSeen) || (n < 0 && errno == EIO)) {
      hungUp_ = true;
      break;
    }
    if (n < 0 && errno != EAGAIN) break;  // another hard error
    const int wait = RemainingMs(deadline);
    if (wait == 0) break;
    pollfd pfd{fd_.get(), POLLIN, 0};
    const int ready = ::poll(&pfd, 1, wait);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
      // What is still buffered is read first; the read that finds nothing ends the wait.
      if ((pfd.revents & POLLIN) == 0) {
        hungUp_ = (pfd.revents & POLLHUP) != 0;
        break;
      }
      hangUpSeen = true;
    }
  }
  return got;
}

const std::uint8_t* SerialLink::Receive(std::size_t count) {
  if (!fd_) {
    return nullptr;
  }
  std::uint8_t* buffer = receiveBuffer_->data();
  std::size_t received = 0;
  while (received < count) {
    const std::size_t got = ReadOnce(buffer + received, count - received);
    if (got > 0) Emit(TraceEvent::Kind::kReceived, buffer + received, got);
    if (got == 0) {
      Emit(TraceEvent::Kind::kTimedOut, nullptr, count - received);
      return nullptr;
    }
    received += got;
  }
  return buffer;
}

int SerialLink::ReceiveByte() {
  if (!fd_) {
    return 0;
  }
  std::uint8_t byte = 0;
  if (ReadOnce(&byte, 1) != 1) {
    Emit(TraceEvent::Kind::kTimedOut, nullptr, 1);
    return -1;
  }
  Emit(TraceEvent::Kind::kReceived, &byte, 1);
  return byte;
}

void SerialLink::Emit(TraceEvent::Kind kind, const std::uint8_t* bytes, std::size_t count) const {
  if (!trace_) return;
  trace_(TraceEvent{kind, bytes, count, baudRate_, &devicePath_});
}

}  // namespace vantor
