// A real PostgreSQL server for one test program: a fresh cluster in a temporary folder, on a free
// port of 127.0.0.1, with a database "vantor" and password login (tests/support/pg-server.sh does
// the work; the shell tests use it directly). Stopped and removed with the object.
#pragma once

#include <string>

#include "support/TempDir.h"

namespace vantor::test {

class PostgresServer {
 public:
  PostgresServer() = default;
  ~PostgresServer();
  PostgresServer(const PostgresServer&) = delete;
  PostgresServer& operator=(const PostgresServer&) = delete;

  // Creates the cluster on the first call and starts the server (again, on the same port, after
  // Halt). False, with the reason in `error`, when it did not start: the server programs missing
  // among them.
  bool Start(std::string& error);
  // Stops the server, keeping its cluster and port.
  bool Halt(std::string& error);
  // Stops the server's processes where they are (SIGSTOP), their connections open: a server that
  // no longer answers. Resume lets them go on; the object resumes a paused server before it stops it.
  bool Pause(std::string& error);
  bool Resume(std::string& error);
  // Creates another database (its name is the caller's, letters, digits and '_').
  bool CreateDatabase(const std::string& name, std::string& error);
  // postgresql://postgres:PASSWORD@127.0.0.1:PORT/DATABASE
  std::string Url(const std::string& database = "vantor") const;
  // The superuser's password, which Url() holds.
  std::string password() const;

 private:
  bool Script(const std::string& command, const std::string& argument, std::string& output) const;

  TempDir dir_;
  bool started_ = false;
};

}  // namespace vantor::test
