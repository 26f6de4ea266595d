#include "HostPort.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace tamko::sim::test {

namespace {

speed_t Speed(unsigned baud) {
  switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 921600: return B921600;
    default: throw std::invalid_argument("unsupported baud rate");
  }
}

}  // namespace

Bytes B(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

std::string Hex(const Bytes& bytes) {
  std::string s;
  char buf[4];
  for (std::uint8_t b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X", b);
    if (!s.empty()) s += ' ';
    s += buf;
  }
  return s;
}

bool HostPort::Open(const std::string& path, unsigned baud) {
  Close();
  fd_.reset(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!fd_) return false;
  termios tio{};
  ::tcgetattr(fd_.get(), &tio);
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  ::cfsetispeed(&tio, Speed(baud));
  ::cfsetospeed(&tio, Speed(baud));
  if (::tcsetattr(fd_.get(), TCSANOW, &tio) != 0) {
    Close();
    return false;
  }
  ::tcflush(fd_.get(), TCIOFLUSH);
  return true;
}

bool HostPort::SetSpeed(unsigned baud) {
  termios tio{};
  ::tcgetattr(fd_.get(), &tio);
  ::cfsetispeed(&tio, Speed(baud));
  ::cfsetospeed(&tio, Speed(baud));
  return ::tcsetattr(fd_.get(), TCSANOW, &tio) == 0;
}

void HostPort::Close() { fd_.reset(); }

bool HostPort::Write(const Bytes& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EAGAIN) {
      pollfd p{fd_.get(), POLLOUT, 0};
      if (::poll(&p, 1, 1000) <= 0) return false;
    } else if (!(n < 0 && errno == EINTR)) {
      return false;
    }
  }
  return true;
}

Bytes HostPort::Read(std::size_t count, int timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  Bytes out;
  std::uint8_t buf[4096];
  while (out.size() < count) {
    const ssize_t n = ::read(fd_.get(), buf, std::min(sizeof buf, count - out.size()));
    if (n > 0) {
      out.insert(out.end(), buf, buf + n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    pollfd p{fd_.get(), POLLIN, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
  return out;
}

Bytes HostPort::Exchange(const Bytes& request, std::size_t replyCount, int timeoutMs) {
  if (!Write(request)) return {};
  return Read(replyCount, timeoutMs);
}

Bytes HostPort::Drain(int ms) { return Read(1 << 20, ms); }

bool ConnectAt19200(HostPort& port, int deviceClass, bool avr) {
  const Bytes ack = B({'\r'});
  bool ok = port.Exchange(B({'%'}), 1) == B({'+'});
  ok = ok && port.Exchange(B({'@'}), 3).size() == 3;
  ok = ok && port.Exchange(B({'&', deviceClass}), 1) == ack;
  ok = ok && port.Exchange(B({':', 0, 0}), 1) == ack;
  ok = ok && port.Exchange(B({'#', 0, 0x82, 0}), 1) == ack;
  if (avr) {
    for (int c : {'Q', 'L', 'U', 'L'}) ok = ok && port.Exchange(B({c}), 1) == ack;
  } else {
    ok = ok && port.Exchange(B({'+'}), 1).size() == 1;
  }
  ok = ok && port.Exchange(B({'4', 0xAC, 0x53, 0x00, 0x00}), 1).size() == 1;
  return ok;
}

StartedBoard::StartedBoard(BoardConfig config) : board(std::move(config)) {
  if (!board.Start()) throw std::runtime_error("simulated board did not start: " + board.LastError());
  path = board.SlavePath();
}

}  // namespace tamko::sim::test
