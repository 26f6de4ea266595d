// Whether this user may open a device node such as a serial port, and when not, what stands in
// the way, in words that are true for that node.
#pragma once

#include <string>

#include "core/localisation/Messages.h"

namespace vantor {

// Whether this user may open a device node, and when not, what stands in the way.
struct PortAccess {
  bool ok = false;           // opening it for reading and writing is allowed
  int error = 0;             // when not: errno of the check (EACCES, ENOENT ...)
  // The node's owner and group, by name (by number when the name is unknown), and its mode
  // (st_mode: type and permission bits). Filled when the check failed and the node exists.
  std::string owner;
  std::string group;
  unsigned gid = 0;
  unsigned mode = 0;
  bool userInGroup = false;     // the group database makes the user a member (or it is their own)
  bool sessionHasGroup = false; // this process runs with that group already
};

// Asks the system whether the current user may open `path` for reading and writing, and when not,
// who owns it and whether the user belongs to its group.
PortAccess CheckAccess(const std::string& path);

// The access in a few words: "ok", or why not and, only where it helps, what to do. Suggests
// joining the group only when the group (not root) may read and write the node and the user is
// not a member yet; otherwise it says who owns the node.
std::string AccessText(const PortAccess& access, Language language);

}  // namespace vantor
