// The production sequence: erase, blank check, lock and fuse bits, and reload / program / verify
// of the EEPROM and the Flash image, with the serial-number increments, as the project says.
#pragma once

namespace vantor {

class Session;

// Runs the sequence; the outcome is the log, the status line and session.autoProgramSucceeded
// (set true only by a successful end).
void RunAutoProgram(Session& session, bool quiet);
void OnAutoProgram(Session& session);

}  // namespace vantor
