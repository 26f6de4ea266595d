// The one serial channel to the board: a tty (or pseudo-terminal) opened exclusively, raw 8N1,
// no flow control, DTR and RTS dropped, with a total time-out on every read and write call.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/Fd.h"

namespace vantor {

// Baud codes of the board: 0 = 19200 (and any unknown code), 1 = 115200, 2 = 230400,
// 3 = 460800, 4 = 921600.
unsigned BaudRateForCode(int baudCode);

class SerialLink {
 public:
  static constexpr std::size_t kReceiveBufferSize = 32768;
  static constexpr std::chrono::milliseconds kDefaultTimeout{2800};

  explicit SerialLink(std::chrono::milliseconds timeout = kDefaultTimeout);
  ~SerialLink();
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // Opens `devicePath` at `baudRate`, closing a port that is open first.
  bool Open(const std::string& devicePath, unsigned baudRate);
  bool Close();  // always true
  // Switches the open port to `baudRate` once everything written has left, and drops what is
  // waiting to be read; the port stays ours throughout (no other program can take it in between).
  bool ChangeRate(unsigned baudRate);
  bool SendByte(std::uint8_t byte);
  bool Send(const std::uint8_t* bytes, std::size_t count);
  // Exactly `count` bytes into the shared receive buffer, or nullptr when a read call (each
  // waiting at most the time-out) brings nothing. The pointer stays valid until the next receive.
  const std::uint8_t* Receive(std::size_t count);
  // 0..255, -1 on time-out or error, 0 when the link is not open.
  int ReceiveByte();

  bool connected() const { return static_cast<bool>(fd_); }
  unsigned baudRate() const { return baudRate_; }
  const std::string& devicePath() const { return devicePath_; }
  // Bytes the board sent that nobody asked for: found waiting when a command was about to go out
  // (after the answer to the one before). Counted over the link's life; a command compares the
  // count before and after itself.
  std::size_t unaskedBytes() const { return unaskedBytes_; }
  // Reads and counts what is waiting to be read now, as bytes nobody asked for. Done before every
  // send (nothing that arrives before a command is its answer), and after a reply that was wrong.
  void DropUnasked();
  // After a reply that was wrong: waits up to `wait` for more bytes, and drops and counts what
  // came. True when anything did (the board is talking over the exchange).
  bool MoreWithin(std::chrono::milliseconds wait);
  // The line hung up since the port was opened: a read found its end, or a write failed with EIO.
  bool hungUp() const { return hungUp_; }
  // errno of the last failed open (EACCES, EBUSY, ENOENT ...), 0 after a good one.
  int lastOpenError() const { return lastOpenError_; }
  std::chrono::milliseconds timeout() const { return timeout_; }
  void setTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

  // What crosses the line, for a protocol trace: the port opened (with its path and rate), its
  // rate changed, the port closed, bytes written, bytes read (each read call's bytes as they arrive), and a read that
  // ended without all it waited for. Called on the thread that uses the link.
  struct TraceEvent {
    enum class Kind { kOpened, kRateChanged, kClosed, kSent, kReceived, kTimedOut } kind;
    const std::uint8_t* bytes = nullptr;
    std::size_t count = 0;  // kTimedOut: the bytes still missing
    unsigned baudRate = 0;
    const std::string* path = nullptr;
  };
  using Trace = std::function<void(const TraceEvent&)>;
  void setTrace(Trace trace) { trace_ = std::move(trace); }
  // Whether the driver took the request for low latency on the last open (USB serial adapters
  // otherwise hold a reply back up to their latency timer).
  bool lowLatency() const { return lowLatency_; }

 private:
  void CloseHandle();
  bool Drain();
  // One write call with the total time-out; returns bytes written or -1.
  long WriteOnce(const std::uint8_t* bytes, std::size_t count);
  // One read call: waits up to the time-out for `count` bytes; returns what arrived (0 = none).
  std::size_t ReadOnce(std::uint8_t* into, std::size_t count);
  void AwaitRestOnTheLine(std::size_t remaining, std::chrono::steady_clock::time_point deadline) const;

  common::Fd fd_;
  // The port came from a PortHold of this process: closing gives back neither the lock nor the
  // exclusive flag, which the hold keeps.
  bool borrowed_ = false;
  unsigned baudRate_ = 0;
  std::string devicePath_;
  int lastOpenError_ = 0;
  std::chrono::milliseconds timeout_;
  std::unique_ptr<std::array<std::uint8_t, kReceiveBufferSize>> receiveBuffer_;
  Trace trace_;
  bool lowLatency_ = false;
  // Bytes were written and nothing has been read since. A reply means the board took the whole
  // command before it, so the drain before the next send is needed only while this is set; and
  // right after a send the reply is not there yet, so a read waits for it before it reads.
  bool awaitingReply_ = false;
  std::size_t unaskedBytes_ = 0;
  bool hungUp_ = false;
  void Emit(TraceEvent::Kind kind, const std::uint8_t* bytes = nullptr, std::size_t count = 0) const;
};

// Keeps a port this program's between connections. Every command connects and disconnects, so
// the steps of one job (an auto-program run, a station's rounds) would each give the port back
// and another program could take it in between. While a hold on a path lives, the port stays open,
// locked and exclusive, and SerialLink::Open of that path in this process uses it. Holds of one
// path nest; the last one released gives the port back.
class PortHold {
 public:
  PortHold() = default;
  explicit PortHold(const std::string& devicePath) { Take(devicePath); }
  ~PortHold() { Release(); }
  PortHold(const PortHold&) = delete;
  PortHold& operator=(const PortHold&) = delete;

  // Takes `devicePath`. False, with the errno in lastError(), when it cannot be opened and locked
  // (the connection then says why, as it would without a hold).
  bool Take(const std::string& devicePath);
  void Release();
  bool held() const { return !path_.empty(); }
  int lastError() const { return lastError_; }

  // The held port's descriptor for `devicePath` duplicated (close-on-exec), or -1 when no hold of
  // this process has it.
  static int Borrow(const std::string& devicePath);

 private:
  std::string path_;
  int lastError_ = 0;
};

}  // namespace vantor
