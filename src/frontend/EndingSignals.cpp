#include "frontend/EndingSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <iterator>

#include "core/images/FileIO.h"

namespace vantor {

namespace {

constexpr int kSignalCount = static_cast<int>(std::size(kEndingSignals));

// What each signal did before the handler below took it; read by the handler, so written only
// before it is installed.
struct sigaction gPrevious[kSignalCount];
bool gInstalled[kSignalCount] = {};
std::atomic<bool> gTaken{false};  // an EndingSignals lives

extern "C" void OnEndingSignal(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  int index = 0;
  while (index < kSignalCount && kEndingSignals[index] != sig) ++index;
  if (index == kSignalCount) return;
  const struct sigaction& previous = gPrevious[index];
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
    previous.sa_handler(sig);
  } else {
    // The signal ends the program: take the temporaries away first, then end as it would.
    RemovePendingTemporaries();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);  // delivered once this handler returns
    errno = savedErrno;
    return;
  }
  // The program's own handler ran; when it chose to end the program by this signal (it set the
  // default action back), the temporaries go now.
  struct sigaction now {};
  if (::sigaction(sig, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL) {
    RemovePendingTemporaries();
  }
  errno = savedErrno;
}

bool IsOurs(const struct sigaction& action) {
  return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == OnEndingSignal;
}

}  // namespace

EndingSignals::EndingSignals() {
  if (gTaken.exchange(true)) return;
  owner_ = true;
  for (int i = 0; i < kSignalCount; ++i) {
    gInstalled[i] = false;
    struct sigaction current {};
    if (::sigaction(kEndingSignals[i], nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN) continue;  // cannot end us
    struct sigaction ours {};
    ours.sa_sigaction = OnEndingSignal;
    ours.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&ours.sa_mask);
    gPrevious[i] = current;
    gInstalled[i] = ::sigaction(kEndingSignals[i], &ours, nullptr) == 0;
  }
}

EndingSignals::~EndingSignals() {
  if (!owner_) return;
  for (int i = 0; i < kSignalCount; ++i) {
    if (!gInstalled[i]) continue;
    gInstalled[i] = false;
    // Put the earlier handling back unless the program has set its own since.
    struct sigaction current {};
    if (::sigaction(kEndingSignals[i], nullptr, &current) == 0 && IsOurs(current)) {
      ::sigaction(kEndingSignals[i], &gPrevious[i], nullptr);
    }
  }
  gTaken.store(false);
}

}  // namespace vantor
