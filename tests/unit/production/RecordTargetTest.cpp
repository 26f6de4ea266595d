// What --record names and what becomes of it: a record file that keeps its format, a database
// that cannot be reached named in the error without its password, and the record's own texts
// (its time, its serial numbers) read back.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "TestDatabases.h"
#include "core/workspace/SerialStore.h"
#include "production/DatabaseStore.h"
#include "production/RecordFile.h"
#include "production/RecordStore.h"
#include "production/RecordTarget.h"

namespace vantor {
namespace {

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

ChipRecord Sample() {
  ChipRecord r;
  r.time = "2024-05-01T10:00:00+02:00";
  r.station = "bench-1";
  r.port = "/dev/ttyUSB0";
  r.board = "0102030405";
  r.signature = "1E 93 07";
  r.chip = "ATmega8/8A";
  r.project = "demo.vn2";
  r.serial = "EEPROM 0x000001FF";
  r.result = "FAILED";
  r.step = "Flash verify, \"page 3\"";
  r.seconds = 1.236;
  return r;
}

// ---- the record file --------------------------------------------------------------------------

TEST(RecordFile, CsvHasOneHeaderAndALinePerChipWithoutStationOrProject) {
  test::TempDir dir;
  std::string error;
  auto store = OpenRecordStore(dir.File("records.csv"), error);
  ASSERT_TRUE(store) << error;
  ASSERT_TRUE(store->Append(Sample(), error)) << error;
  ChipRecord done = Sample();
  done.result = "DONE";
  done.step.clear();
  done.serial.clear();
  ASSERT_TRUE(store->Append(done, error)) << error;
  EXPECT_EQ(FileText(dir.File("records.csv")),
            "time,port,board,signature,chip,serial,result,step,seconds\n"
            "2024-05-01T10:00:00+02:00,/dev/ttyUSB0,0102030405,1E 93 07,ATmega8/8A,EEPROM 0x000001FF,FAILED,"
            "\"Flash verify, \"\"page 3\"\"\",1.24\n"
            "2024-05-01T10:00:00+02:00,/dev/ttyUSB0,0102030405,1E 93 07,ATmega8/8A,,DONE,,1.24\n");
}

TEST(RecordFile, JsonLinesForJsonlAndJsonNames) {
  test::TempDir dir;
  for (const char* name : {"records.jsonl", "records.json"}) {
    std::string error;
    auto store = OpenRecordStore(dir.File(name), error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Append(Sample(), error)) << error;
    EXPECT_EQ(FileText(dir.File(name)),
              "{\"time\":\"2024-05-01T10:00:00+02:00\",\"port\":\"/dev/ttyUSB0\",\"board\":\"0102030405\","
              "\"signature\":\"1E 93 07\",\"chip\":\"ATmega8/8A\",\"serial\":\"EEPROM 0x000001FF\","
              "\"result\":\"FAILED\",\"step\":\"Flash verify, \\\"page 3\\\"\",\"seconds\":1.24}\n")
        << name;
  }
}

TEST(RecordFile, AnswersNoQuestionsAndKeepsNoNumbers) {
  test::TempDir dir;
  std::string error;
  auto store = OpenRecordStore(dir.File("records.csv"), error);
  ASSERT_TRUE(store) << error;
  EXPECT_EQ(store->serials(), nullptr);
  std::vector<ChipRecord> rows;
  EXPECT_FALSE(store->Query({}, rows, error));
  EXPECT_EQ(error, "records need a database");
  std::vector<SummaryRow> summary;
  error.clear();
  EXPECT_FALSE(store->Summary({}, summary, error));
  EXPECT_EQ(error, "records need a database");
  EXPECT_EQ(store->Describe(), dir.File("records.csv"));
}

// A full disk (here: the file size limit, which cuts a write off the same way) leaves no half line,
// and the next line starts on a line of its own; so does a half line found in the file.
TEST(RecordFile, ALineIsWrittenWholeOrNotAtAll) {
  test::TempDir dir;
  const std::string path = dir.File("records.csv");
  std::string error;
  auto store = OpenRecordStore(path, error);
  ASSERT_TRUE(store) << error;
  ASSERT_TRUE(store->Append(Sample(), error)) << error;
  const std::string oneLine = FileText(path);

  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
  rlimit tight = old;
  tight.rlim_cur = oneLine.size() + 20;  // room for 20 bytes of the next line
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &tight), 0);
  const bool written = store->Append(Sample(), error);
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_FALSE(written);
  EXPECT_EQ(error, path + ": File too large; the line was not written (the file ends with the last whole line)");
  EXPECT_EQ(FileText(path), oneLine);

  // A half line left by someone else is cut off before the next line.
  { std::ofstream(path, std::ios::app) << "2024-05-01T10:00:00+02:00,/dev/tty"; }
  ASSERT_TRUE(store->Append(Sample(), error)) << error;
  const std::string lines = FileText(path);
  EXPECT_EQ(lines, oneLine + oneLine.substr(oneLine.find('\n') + 1));
}

TEST(RecordFile, AFileThatCannotBeWrittenSaysWhy) {
  test::TempDir dir;
  std::string error;
  // Refused when it is named, before any chip is programmed for it ...
  EXPECT_FALSE(OpenRecordStore(dir.File("missing/records.csv"), error));
  EXPECT_EQ(error, "cannot write '" + dir.File("missing/records.csv") + "': No such file or directory");
  // ... and when its folder goes away later, when the line is written.
  ASSERT_EQ(::mkdir(dir.File("gone").c_str(), 0755), 0);
  auto store = OpenRecordStore(dir.File("gone/records.csv"), error);
  ASSERT_TRUE(store) << error;
  ASSERT_EQ(::rmdir(dir.File("gone").c_str()), 0);
  EXPECT_FALSE(store->Append(Sample(), error));
  EXPECT_EQ(error, dir.File("gone/records.csv") + ": No such file or directory");
}

// ---- which target is what ---------------------------------------------------------------------

TEST(RecordTarget, TheTargetsNameSaysWhatItIs) {
  struct Case {
    const char* target;
    bool database;
  };
  for (const Case& c : {Case{"sqlite:line.db", true}, Case{"postgresql://host/db", true}, Case{"postgres://host/db", true},
                        Case{"records.csv", false}, Case{"records.jsonl", false}, Case{"./sqlite:x", false},
                        Case{"postgresql:/host", false}, Case{"", false}}) {
    EXPECT_EQ(IsDatabaseTarget(c.target), c.database) << c.target;
  }
  std::string error;
  EXPECT_FALSE(OpenRecordStore("", error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(OpenRecordStore("sqlite:", error));
  EXPECT_NE(error.find("no file"), std::string::npos) << error;
}

TEST(RecordTarget, APasswordIsNeverShown) {
  struct Case {
    const char* target;
    const char* shown;
  };
  const Case cases[] = {
      {"postgresql://vantor:s3cret@db.line/production", "postgresql://vantor:***@db.line/production"},
      {"postgres://vantor:s3cret@db.line:5433/production?sslmode=require",
       "postgres://vantor:***@db.line:5433/production?sslmode=require"},
      {"postgresql://vantor@db.line/production", "postgresql://vantor@db.line/production"},
      {"postgresql://db.line/production?user=vantor&password=s3cret&sslmode=disable",
       "postgresql://db.line/production?user=vantor&password=***&sslmode=disable"},
      {"postgresql://vantor:p%40ss@db.line/production", "postgresql://vantor:***@db.line/production"},
      {"postgresql://vantor:p@ss@db.line/production", "postgresql://vantor:***@db.line/production"},
      {"postgresql://vantor:s3cret@a:5432,b:5433/production", "postgresql://vantor:***@a:5432,b:5433/production"},
      {"postgresql://vantor:s3cret@db.line", "postgresql://vantor:***@db.line"},
      {"postgresql://", "postgresql://"},
      {"sqlite:/var/lib/vantor/line:1.db", "sqlite:/var/lib/vantor/line:1.db"},
      {"records.csv", "records.csv"},
  };
  for (const Case& c : cases) EXPECT_EQ(HidePassword(c.target), c.shown) << c.target;
  // In a message, as written and as the server would have it.
  EXPECT_EQ(production::WithoutPassword("user p@ss and p%40ss", "postgresql://u:p%40ss@h/db"), "user *** and ***");
  EXPECT_EQ(production::WithoutPassword("nothing to hide", "sqlite:x.db"), "nothing to hide");
}

// Every form --record accepts, and what is refused instead of being taken as a file name: what the
// server is handed, how the target is shown, and that opening it (a server that does not listen,
// or a socket folder that does not exist) says nothing of the password and creates no file.
int ClosedPort();

std::string Parameters(const RecordTarget& t) {
  std::string text;
  for (const auto& [key, value] : t.parameters) text += (text.empty() ? "" : " ") + key + "=" + value;
  return text;
}

void ReplacePort(std::string& text, const std::string& port) {
  for (std::size_t p = text.find("PORT"); p != std::string::npos; p = text.find("PORT")) text.replace(p, 4, port);
}

TEST(RecordTarget, EveryFormIsReadAndNoMessageShowsItsPassword) {
  using K = RecordTargetKind;
  struct Case {
    std::string target;  // PORT: a port of 127.0.0.1 where nothing listens
    K kind;
    std::string parameters;  // kPostgres: what the server is handed; kRefused: a word of the reason
    std::string shown;
    std::string password;  // "" when none given (or an empty one)
  };
  const Case cases[] = {
      {"postgresql://vantor:pa/ss@127.0.0.1:PORT/line", K::kPostgres,
       "host=127.0.0.1 port=PORT dbname=line user=vantor password=pa/ss", "postgresql://vantor:***@127.0.0.1:PORT/line",
       "pa/ss"},
      {"postgresql://vantor:p@ss:w0rd@127.0.0.1:PORT/line", K::kPostgres,
       "host=127.0.0.1 port=PORT dbname=line user=vantor password=p@ss:w0rd",
       "postgresql://vantor:***@127.0.0.1:PORT/line", "p@ss:w0rd"},
      {"postgres://vantor:%2Fp%40ss%25@127.0.0.1:PORT/line?connect_timeout=5", K::kPostgres,
       "host=127.0.0.1 port=PORT dbname=line user=vantor password=/p@ss% connect_timeout=5",
       "postgres://vantor:***@127.0.0.1:PORT/line?connect_timeout=5", "/p@ss%"},
      {"postgresql://127.0.0.1:PORT/line?user=vantor&password=s3cr%26t&sslmode=disable", K::kPostgres,
       "host=127.0.0.1 port=PORT dbname=line user=vantor password=s3cr&t sslmode=disable",
       "postgresql://127.0.0.1:PORT/line?user=vantor&password=***&sslmode=disable", "s3cr&t"},
      {"postgresql://vantor@127.0.0.1:PORT/line", K::kPostgres, "host=127.0.0.1 port=PORT dbname=line user=vantor",
       "postgresql://vantor@127.0.0.1:PORT/line", ""},
      {"postgresql://vantor:@127.0.0.1:PORT/line", K::kPostgres,
       "host=127.0.0.1 port=PORT dbname=line user=vantor password=", "postgresql://vantor:***@127.0.0.1:PORT/line", ""},
      {"postgresql://vantor:Ipv6-s3cret@[::1]:PORT,127.0.0.1:PORT/line", K::kPostgres,
       "host=::1,127.0.0.1 port=PORT,PORT dbname=line user=vantor password=Ipv6-s3cret",
       "postgresql://vantor:***@[::1]:PORT,127.0.0.1:PORT/line", "Ipv6-s3cret"},
      {"postgresql://vantor:S0ck3t@%2Fnonexistent%2Fvantor-socket/line", K::kPostgres,
       "host=/nonexistent/vantor-socket dbname=line user=vantor password=S0ck3t",
       "postgresql://vantor:***@%2Fnonexistent%2Fvantor-socket/line", "S0ck3t"},
      {"host=127.0.0.1 port=PORT dbname=line user=vantor password=kv-s3cret", K::kPostgres,
       "host=127.0.0.1 port=PORT dbname=line user=vantor password=kv-s3cret",
       "host=127.0.0.1 port=PORT dbname=line user=vantor password=***", "kv-s3cret"},
      {"host = 127.0.0.1 port=PORT password='it\\'s a s3cret' dbname=line", K::kPostgres,
       "host=127.0.0.1 port=PORT password=it's a s3cret dbname=line",
       "host = 127.0.0.1 port=PORT password=*** dbname=line",
       "it's a s3cret"},
      {"host=/nonexistent/vantor-socket dbname=line password=with\\ space", K::kPostgres,
       "host=/nonexistent/vantor-socket dbname=line password=with space",
       "host=/nonexistent/vantor-socket dbname=line password=***", "with space"},
      // Refused: never a file, and shown without the password.
      {"host=127.0.0.1 password=two words dbname=line", K::kRefused, "word", "host=127.0.0.1 password=*** ***",
       "two words"},
      {"host=127.0.0.1 password='never closed dbname=line", K::kRefused, "quote", "host=127.0.0.1 password=***",
       "never closed"},
      {"postgresql://vantor:bad%zzpass@127.0.0.1/line", K::kRefused, "hexadecimal",
       "postgresql://vantor:***@127.0.0.1/line", "bad%zzpass"},
      {"postgresql://vantor:n0port@127.0.0.1:54x/line", K::kRefused, "port",
       "postgresql://vantor:***@127.0.0.1:54x/line",
       "n0port"},
      {"postgresql://127.0.0.1/line?password=q&uery-s3cret", K::kRefused, "KEY=VALUE",
       "postgresql://127.0.0.1/line?password=***&***", "q&uery-s3cret"},
      {"postgresql:/vantor:one-slash@127.0.0.1/line", K::kRefused, "database", "postgresql:...", "one-slash"},
      {"mysql://vantor:other-db@127.0.0.1/line", K::kRefused, "database", "mysql:...", "other-db"},
      {"records password=csv-s3cret.csv", K::kRefused, "password", "...", "csv-s3cret"},
      // What stays a file or an SQLite database.
      {"chips.csv", K::kFile, "", "chips.csv", ""},
      {"run=3.csv", K::kFile, "", "run=3.csv", ""},
      {"sqlite:line:1.db", K::kSqlite, "", "sqlite:line:1.db", ""},
  };
  const std::string port = std::to_string(ClosedPort());
  test::TempDir dir;
  char* old = ::getcwd(nullptr, 0);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  for (Case c : cases) {
    ReplacePort(c.target, port);
    ReplacePort(c.parameters, port);
    ReplacePort(c.shown, port);
    SCOPED_TRACE(c.target);
    const RecordTarget t = ParseRecordTarget(c.target);
    EXPECT_EQ(t.kind, c.kind) << t.problem;
    EXPECT_EQ(t.shown, c.shown);
    EXPECT_EQ(HidePassword(c.target), c.shown);
    if (c.kind == K::kPostgres) {
      EXPECT_EQ(Parameters(t), c.parameters);
      EXPECT_EQ(t.password.value_or(""), c.password);
      EXPECT_TRUE(IsDatabaseTarget(c.target));
    }
    if (c.kind == K::kRefused) {
      EXPECT_NE(t.problem.find(c.parameters), std::string::npos) << t.problem;
      EXPECT_FALSE(IsDatabaseTarget(c.target));
    }
    if (c.kind == K::kFile || c.kind == K::kSqlite) continue;
    std::string error;
    EXPECT_FALSE(OpenRecordStore(c.target, error));
    EXPECT_EQ(error.rfind(c.shown + ": ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // Nor any piece of it a server library could have taken for a host or a user.
    for (const std::string& piece : {c.password, c.password.substr(0, c.password.find_first_of("/@:%&' ")),
                                     c.password.substr(c.password.find_last_of("/@:%&' ") + 1)}) {
      if (piece.size() >= 3) {
        EXPECT_EQ(error.find(piece), std::string::npos) << piece << " in: " << error;
      }
    }
    if (c.kind == K::kPostgres) {
      EXPECT_EQ(production::WithoutPassword("server: " + c.password + ".", c.target),
                c.password.empty() ? "server: ." : "server: ***.");
    }
  }
  EXPECT_EQ(::chdir(old), 0);
  std::free(old);
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 0u) << "a target was taken as a file name";
}

// ---- databases that cannot be used ------------------------------------------------------------

// A port on 127.0.0.1 where nothing listens.
int ClosedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  EXPECT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  ::close(fd);
  return ntohs(address.sin_port);
}

TEST(RecordTarget, AServerThatDoesNotListenFailsTheOpenWithTheReason) {
  const std::string target =
      "postgresql://vantor:Zq9-hidden@127.0.0.1:" + std::to_string(ClosedPort()) + "/production?connect_timeout=5";
  std::string error;
  EXPECT_FALSE(OpenRecordStore(target, error));
  EXPECT_EQ(error.rfind(HidePassword(target) + ": ", 0), 0u) << error;
  EXPECT_NE(error.find("Connection refused"), std::string::npos) << error;
  EXPECT_EQ(error.find("Zq9-hidden"), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

TEST(RecordTarget, AWrongPasswordFailsTheOpenWithoutShowingIt) {
  std::string error;
  test::PostgresServer* server = test::SharedPostgres(error);
  ASSERT_NE(server, nullptr) << error;
  const std::string good = server->Url();
  const std::string password = server->password();
  ASSERT_FALSE(password.empty());
  std::string wrong = good;
  wrong.replace(wrong.find(password), password.size(), "Wr0ng-" + password);
  EXPECT_FALSE(OpenRecordStore(wrong, error));
  EXPECT_NE(error.find("password authentication failed"), std::string::npos) << error;
  EXPECT_NE(error.find(":***@127.0.0.1"), std::string::npos) << error;
  EXPECT_EQ(error.find(password), std::string::npos) << error;
  // The right one opens.
  EXPECT_TRUE(OpenRecordStore(good, error)) << error;
}

TEST(RecordTarget, AStoppedServerFailsTheOpenAndTheStoreUntilItIsBack) {
  test::PostgresServer server;
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  const std::string target = server.Url();
  auto store = OpenRecordStore(target, error);
  ASSERT_TRUE(store) << error;
  ASSERT_TRUE(store->Append(Sample(), error)) << error;

  ASSERT_TRUE(server.Halt(error)) << error;
  EXPECT_FALSE(OpenRecordStore(target, error));
  EXPECT_NE(error.find("Connection refused"), std::string::npos) << error;
  EXPECT_EQ(error.find(server.password()), std::string::npos) << error;
  EXPECT_NE(error.find(HidePassword(target)), std::string::npos) << error;
  // What was open fails each call with the reason, and hands out no number.
  error.clear();
  EXPECT_FALSE(store->Append(Sample(), error));
  EXPECT_EQ(error.rfind(HidePassword(target) + ": ", 0), 0u) << error;
  EXPECT_EQ(error.find(server.password()), std::string::npos) << error;
  error.clear();
  EXPECT_FALSE(store->serials()->Draw("p", true, 1, 256, error));
  EXPECT_FALSE(error.empty());

  // The server back: the store connects again on its own.
  ASSERT_TRUE(server.Start(error)) << error;
  EXPECT_TRUE(store->Append(Sample(), error)) << error;
  std::vector<ChipRecord> rows;
  EXPECT_TRUE(store->Query({}, rows, error)) << error;
  EXPECT_EQ(rows.size(), 2u);
}

TEST(RecordTarget, AServerRestartedBetweenTwoChipsIsReachedAgainAtOnce) {
  test::PostgresServer server;
  std::string error;
  ASSERT_TRUE(server.Start(error)) << error;
  auto store = OpenRecordStore(server.Url(), error);
  ASSERT_TRUE(store) << error;
  ASSERT_TRUE(store->Append(Sample(), error)) << error;
  ASSERT_EQ(store->serials()->Draw("p", true, 1, 256, error), 1u) << error;
  ASSERT_TRUE(store->serials()->Commit("p", true, 1, error)) << error;
  for (int restart = 0; restart < 3; ++restart) {
    std::vector<ChipRecord> before;
    ASSERT_TRUE(store->Query({}, before, error) || store->Query({}, before, error)) << error;  // a live connection
    ASSERT_TRUE(server.Halt(error)) << error;
    ASSERT_TRUE(server.Start(error)) << error;
    // Whichever call comes first after the restart, nothing is lost to the old connection.
    switch (restart) {
      case 0:
        EXPECT_TRUE(store->Append(Sample(), error)) << error;
        break;
      case 1:
        EXPECT_EQ(store->serials()->Draw("p", true, 1, 256, error), 2u) << error;
        break;
      default: {
        std::vector<ChipRecord> rows;
        EXPECT_TRUE(store->Query({}, rows, error)) << error;
        EXPECT_EQ(rows.size(), 2u);
      }
    }
  }
}

TEST(RecordTarget, AnSqliteFileThatCannotBeOpenedOrIsNoDatabase) {
  test::TempDir dir;
  std::string error;
  const std::string missing = "sqlite:" + dir.File("no/such/folder/line.db");
  EXPECT_FALSE(OpenRecordStore(missing, error));
  EXPECT_EQ(error, missing + ": unable to open database file");
  {
    std::ofstream(dir.File("text.db")) << "time,port,board\nthis is a CSV record file, not a database\n";
  }
  EXPECT_FALSE(OpenRecordStore("sqlite:" + dir.File("text.db"), error));
  EXPECT_EQ(error, "sqlite:" + dir.File("text.db") + ": file is not a database");
}

// ---- the record's own texts -------------------------------------------------------------------

TEST(ChipRecordText, TimesAsTheRecordWritesThem) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> seconds;
  };
  const std::int64_t at0800z = 1714550400;  // 2024-05-01T08:00:00Z
  const Case cases[] = {
      {"2024-05-01T10:00:00+02:00", at0800z},
      {"2024-05-01T08:00:00Z", at0800z},
      {"2024-05-01T08:00Z", at0800z},
      {"2024-05-01 10:00:00+0200", at0800z},
      {"2024-05-01T03:30:00-04:30", at0800z},
      {"2024-05-01T10:00:00.750+02:00", at0800z},
      {"2024-05-01T10:00:00+02", at0800z},
      {"2024-02-29T00:00:00Z", 1709164800},
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2024-13-01T00:00:00Z", std::nullopt},
      {"2024-05-01T24:00:00Z", std::nullopt},
      {"2024-05-01T08:00:00+02:00 ", std::nullopt},
      {"2024-05-01T08:00:00 UTC", std::nullopt},
      {"2024-05-01T8:00Z", std::nullopt},
      {"01.05.2024", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
      {"2024-05-01", std::nullopt},  // a date alone only where asked for
  };
  for (const Case& c : cases) EXPECT_EQ(ParseRecordTime(c.text), c.seconds) << c.text;
}

TEST(ChipRecordText, WithoutAnOffsetTheTimeIsLocal) {
  const char* old = std::getenv("TZ");
  const std::string saved = old != nullptr ? old : "";
  ::setenv("TZ", "XST-03", 1);  // three hours east of UTC, no summer time
  ::tzset();
  const std::optional<std::int64_t> date = ParseRecordTime("2024-05-01", /*dateAlone=*/true);
  const std::optional<std::int64_t> time = ParseRecordTime("2024-05-01T11:00");
  if (old != nullptr) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
  EXPECT_EQ(date, 1714521600 - 3 * 3600);
  EXPECT_EQ(time, 1714550400);
}

TEST(ChipRecordText, SerialNumbersInTheRecordsText) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> eeprom;
    std::optional<std::uint64_t> flash;
  };
  const Case cases[] = {
      {"EEPROM 0x000001FF Flash 0x00000010", 0x1FF, 0x10},
      {"Flash 0x0010", std::nullopt, 0x10},
      {"EEPROM 0xFFFFFFFF", 0xFFFFFFFFull, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"EEPROM 0xZZ Flash 0x12", std::nullopt, 0x12},
      {"EEPROM 511", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const SerialNumbersInRecord n = SerialNumbersIn(c.text);
    EXPECT_EQ(n.eeprom, c.eeprom) << c.text;
    EXPECT_EQ(n.flash, c.flash) << c.text;
  }
}

}  // namespace
}  // namespace vantor
