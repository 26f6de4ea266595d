/*
 * Drives a throwaway PostgreSQL server for tests through the script pg-server.sh, in the object's
 * temporary folder. Each method runs one of the script's commands and turns a non-zero exit into
 * false, with the script's output as the error text. Start hands the script a port from FreePort
 * and marks the server as started, so the destructor stops it. Url, CreateDatabase, Pause, Resume
 * and Halt act on that same folder.
 */
#include "support/PostgresServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace vantor::test {

namespace {

// A port on 127.0.0.1 that nothing listens on now (the system's choice of a free one).
int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // Binding with port 0 lets the system pick a free port, which getsockname reads back; 0 is
  // returned when the socket cannot be made, bound or read.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// Drops only trailing newlines and spaces, so the script's final line break does not end up in a
// URL or an error.
std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

}  // namespace

PostgresServer::~PostgresServer() {
  // Only a server whose Start was called is stopped; a failed stop is ignored, since a destructor
  // cannot report it.
  if (!started_) return;
  std::string ignored;
  Script("stop", "", ignored);
}

bool PostgresServer::Script(const std::string& command, const std::string& argument, std::string& output) const {
  // The folder is ours (mkdtemp); the argument a port number or a database name.
  // The server goes when this program goes, however it ends.
  const std::string line = "PG_SERVER_OWNER=" + std::to_string(::getpid()) + " bash '" VANTOR_SOURCE_DIR
                           "/tests/support/pg-server.sh' " + command + " '" + dir_.path().string() + "' " + argument +
                           " 2>&1";
  output.clear();
  // Stderr is merged into stdout, and all of it is read before pclose, so the error texts carry
  // whatever the script printed.
  FILE* pipe = ::popen(line.c_str(), "r");
  if (pipe == nullptr) {
    output = "cannot run pg-server.sh";
    return false;
  }
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = ::pclose(pipe);
  output = Trimmed(output);
  // Success needs a normal exit with status 0; a script ended by a signal counts as a failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool PostgresServer::Start(std::string& error) {
  std::string output;
  started_ = true;  // a half-made cluster is removed as well
  if (!Script("start", std::to_string(FreePort()), output)) {
    error = "the PostgreSQL test server did not start: " + output;
    return false;
  }
  return true;
}

bool PostgresServer::Halt(std::string& error) {
  std::string output;
  if (!Script("halt", "", output)) {
    error = "the PostgreSQL test server did not stop: " + output;
    return false;
  }
  return true;
}

bool PostgresServer::Pause(std::string& error) {
  std::string output;
  if (!Script("pause", "", output)) {
    error = "the PostgreSQL test server was not paused: " + output;
    return false;
  }
  return true;
}

bool PostgresServer::Resume(std::string& error) {
  std::string output;
  if (!Script("resume", "", output)) {
    error = "the PostgreSQL test server did not go on: " + output;
    return false;
  }
  return true;
}

bool PostgresServer::CreateDatabase(const std::string& name, std::string& error) {
  std::string output;
  if (!Script("createdb", name, output)) {
    error = output;
    return false;
  }
  return true;
}

std::string PostgresServer::Url(const std::string& database) const {
  std::string output;
  // An empty string stands for a failed lookup.
  if (!Script("url", database, output)) return {};
  return output;
}

std::string PostgresServer::password() const {
  std::ifstream in(dir_.File("password"));
  std::string line;
  // Only the first line of the folder's password file is returned; a missing file gives an empty
  // string.
  std::getline(in, line);
  return line;
}

}  // namespace vantor::test
