/*
 * Explains why the process cannot open a device node. CheckAccess tries access() for read and
 * write. On failure it keeps errno and, when stat succeeds, the node's owner, group, gid and mode.
 * It also records whether the group is in the running session and whether the group database puts
 * the user in it. AccessText turns that record into a short English or Russian message. Where it
 * could help, the message suggests joining the group or logging in again.
 */
#include "core/link/PortAccess.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace vantor {

namespace {

std::string UserName(uid_t uid) {
  // The buffer starts at 4096 bytes and doubles while the call reports ERANGE. An unknown uid
  // falls back to its number as text.
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* found = nullptr;
  while (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
  return found != nullptr ? std::string(found->pw_name) : std::to_string(uid);
}

std::string GroupName(gid_t gid) {
  std::vector<char> buffer(4096);
  group entry{};
  group* found = nullptr;
  while (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == ERANGE) buffer.resize(buffer.size() * 2);
  return found != nullptr ? std::string(found->gr_name) : std::to_string(gid);
}

// The groups this process runs with: what access() judges by.
bool SessionHasGroup(gid_t gid) {
  // The primary gid is checked first. getgroups(0, nullptr) returns only the count of
  // supplementary groups.
  if (::getgid() == gid) return true;
  const int count = ::getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  const int got = ::getgroups(count, groups.data());
  // Only the first `got` entries that were filled are searched.
  return got > 0 && std::find(groups.begin(), groups.begin() + got, gid) != groups.begin() + got;
}

// The groups the group database gives the user: what the next login will run with.
bool DatabaseHasUserInGroup(gid_t gid) {
  std::vector<char> buffer(4096);
  passwd entry{};
  passwd* me = nullptr;
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &me) == ERANGE) buffer.resize(buffer.size() * 2);
  if (me == nullptr) return false;
  // When the buffer is too small, getgrouplist returns -1 and sets count to the size it needs. The
  // vector then grows to that size or double, whichever is larger, and count is reset to the new
  // capacity before the retry.
  int count = 32;
  std::vector<gid_t> groups(static_cast<std::size_t>(count));
  while (::getgrouplist(me->pw_name, me->pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(std::max(count, static_cast<int>(groups.size()) * 2)));
    count = static_cast<int>(groups.size());
  }
  // After success, count holds the number of groups found.
  return std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

// "crw-rw----", as ls shows it.
std::string ModeText(unsigned mode) {
  std::string text;
  switch (mode & S_IFMT) {
    case S_IFCHR: text = "c"; break;
    case S_IFBLK: text = "b"; break;
    case S_IFDIR: text = "d"; break;
    case S_IFREG: text = "-"; break;
    case S_IFLNK: text = "l"; break;
    default: text = "?"; break;
  }
  const char* letters = "rwxrwxrwx";
  // Bit 0 tests 0400 (owner read) and bit 8 tests 0001 (others execute), so a character node with
  // 0660 gives "crw-rw----".
  for (int bit = 0; bit < 9; ++bit) text += (mode & (0400u >> bit)) != 0 ? letters[bit] : '-';
  return text;
}

}  // namespace

PortAccess CheckAccess(const std::string& path) {
  PortAccess access;
  if (::access(path.c_str(), R_OK | W_OK) == 0) {
    access.ok = true;
    return access;
  }
  // errno is saved first because stat and the name lookups may overwrite it.
  access.error = errno;
  struct stat node {};
  // When stat fails, mode stays 0, and AccessText then gives the plain no-permission text.
  if (::stat(path.c_str(), &node) != 0) return access;
  access.owner = UserName(node.st_uid);
  access.group = GroupName(node.st_gid);
  access.gid = node.st_gid;
  access.mode = node.st_mode;
  access.sessionHasGroup = SessionHasGroup(node.st_gid);
  // A group already in the session counts as membership without asking the database.
  access.userInGroup = access.sessionHasGroup || DatabaseHasUserInGroup(node.st_gid);
  return access;
}

std::string AccessText(const PortAccess& access, Language language) {
  const bool ru = language == Language::Russian;
  // "ok" stays "ok" in every language: scripts look for it.
  if (access.ok) return "ok";
  if (access.error == ENOENT) return ru ? "нет такого устройства" : "missing";
  // Anything other than a missing node or a permission error is shown with the system's own text.
  if (access.error != EACCES && access.error != EPERM) return std::strerror(access.error);
  if (access.mode == 0) return ru ? "нет прав" : "no permission";
  // Both group bits are required because the port is opened for reading and writing.
  const bool groupMayUse = (access.mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
  // Joining the group helps only when the group may read and write the node; joining root is
  // never the answer.
  if (groupMayUse && access.gid != 0 && !access.userInGroup) {
    const std::string& g = access.group;
    return ru ? "вы не в группе " + g + ": sudo usermod -aG " + g + " $USER, затем войдите в систему заново"
              : "not in group " + g + ": sudo usermod -aG " + g + " $USER, then log in again";
  }
  // This branch is reached when the database lists the user but the running session lacks the
  // group.
  if (groupMayUse && access.gid != 0 && !access.sessionHasGroup) {
    return ru ? "группа " + access.group + " добавлена после входа в систему: войдите заново"
              : "in group " + access.group + " since this login began: log in again";
  }
  // The fallback names owner, group and mode, for example "root:root (crw-------)".
  const std::string owner = access.owner + ":" + access.group + " (" + ModeText(access.mode) + ")";
  return ru ? "нет прав: владелец " + owner : "no permission: owned by " + owner;
}

}  // namespace vantor
