// What one command runs on: the workspace (project and images), one board, the host that shows
// things, the chip (a catalogue row) the front end chose, and the caller's policies for the
// questions (the Reporter's). A command reads the project and the images, talks to its board,
// reports through the host and returns an Outcome; it writes nothing into shared fields. Made per
// command run.
#pragma once

#include "core/devices/DeviceCatalogue.h"
#include "core/host/CancelToken.h"
#include "core/host/Outcome.h"
#include "core/host/Reporter.h"
#include "core/link/Board.h"
#include "core/link/BoardProtocol.h"
#include "core/workspace/Workspace.h"

namespace vantor {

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
        deviceIndex(forDevice) {
    lines = &reported_;
  }
  CommandContext(const CommandContext&) = delete;
  CommandContext& operator=(const CommandContext&) = delete;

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
  // The auto-program run need not check the project's lock and fuse bits again (see ProductionRun).
  bool fusesConfirmed = false;
  // Set by the front end from another thread to stop a sequence of steps (auto-program) after the
  // step that runs; the step itself goes on to its end.
  const CancelToken* stop = nullptr;

  bool StopRequested() const { return stop != nullptr && stop->cancelled(); }

  const DeviceInfo& device() const { return Device(deviceIndex); }
  Clock& clock() const { return board.clock(); }

  // The lines reported since the last call (a command's outcome takes them when it ends).
  std::vector<std::string> TakeReported() { return reported_.Take(); }

 private:
  ReportLines reported_;
};

}  // namespace vantor
