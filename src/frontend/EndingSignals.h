// The signals that end a program (SIGINT, SIGTERM, SIGHUP, SIGQUIT) taking the program's pending
// temporary files with them. Each program makes one EndingSignals at the top of main; the core
// library installs no handler of its own.
#pragma once

namespace vantor {

// While it lives, a handler of each ending signal that was not ignored when it was made (an
// ignored signal cannot end the program and is left as it was):
//  - with no handler before (the default action), the handler removes the pending temporaries
//    (RemovePendingTemporaries), puts the default action back and raises the signal again, so the
//    program ends as it would have, by that signal;
//  - with a handler before, that handler is called as it was; when it has chosen to end the
//    program by the signal (it put the default action back, to raise the signal once it returns),
//    the temporaries are removed then.
// A handler a program sets later replaces this one; one that ends the program must remove the
// temporaries itself (as the command line's Ctrl-C handling does). At the end the earlier handling
// is put back, for each signal whose handler is still this one. One object at a time: a second,
// made while one lives, changes nothing.
class EndingSignals {
 public:
  EndingSignals();
  ~EndingSignals();
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

 private:
  bool owner_ = false;  // this object installed the handlers
};

}  // namespace vantor
