// What one command runs on: the workspace (project and images), one board, the host that shows
// things, and the chip (a catalogue row) the front end chose. A command reads the project and
// the images, talks to its board, reports through the host and returns a CommandResult; it
// writes nothing into shared fields. Made per command run.
#pragma once

#include <atomic>
#include <optional>

#include "core/devices/DeviceCatalogue.h"
#include "core/host/Reporter.h"
#include "core/link/Board.h"
#include "core/link/BoardProtocol.h"
#include "core/workspace/Workspace.h"

namespace vantor {

// What a command hands back to its caller.
struct CommandResult {
  // LastOperationStatus: 0 done; -1 failed, cancelled or not run; blank check 1 = not blank;
  // the signature check before programming: 1 another chip, 2 a locked chip.
  int lastOperationStatus = -1;
  int bytes = 0;                 // bytes programmed, verified or read
  bool complete = false;         // a read took the whole memory; a command that has no other verdict
  bool verifyPassed = false;     // a verification found every byte equal
  int firstMismatchAddress = -1; // the first byte that differed
  std::optional<Signature> signature;  // the signature the command read
  int identifiedDevice = -1;     // the catalogue row of the chip that answered, when it differs from the
                                 // device the command ran for (the front end shows it)
  bool wrongChip = false;        // the signature check found another chip than the command's
  std::optional<SerialTicket> serial;  // the serial number the chip was programmed with

  bool ok() const { return lastOperationStatus == 0; }
};

class CommandContext : public Reporter {
 public:
  CommandContext(Workspace& onWorkspace, Board& onBoard, Host& host, int forDevice, Language language,
                 UnattendedLog* unattended = nullptr)
      : Reporter(host, language, &onWorkspace, unattended),
        workspace(onWorkspace),
        board(onBoard),
        project(onWorkspace.project),
        link(onBoard.link),
        connection(onBoard.connection),
        protocol(onBoard.link, onBoard.clock()),
        deviceIndex(forDevice) {}

  Workspace& workspace;
  Board& board;
  const ProjectSettings& project;
  SerialLink& link;
  const ConnectionParameters& connection;
  BoardProtocol protocol;
  int deviceIndex;  // the chip the command is for
  // Whether the run's byte marks are shown in the workspace's images. Several boards running one
  // workspace keep their marks to themselves.
  bool commitMarks = true;
  // Set by the front end from another thread to stop a sequence of steps (auto-program) after the
  // step that runs; the step itself goes on to its end.
  const std::atomic<bool>* stop = nullptr;

  bool StopRequested() const { return stop != nullptr && stop->load(std::memory_order_acquire); }

  const DeviceInfo& device() const { return Device(deviceIndex); }
  Clock& clock() const { return board.clock(); }
};

}  // namespace vantor
