// The window's file dialogs for the files the core asks for by role: the names each offers, the
// extension a bare name gets, whether it saves (and so asks before overwriting).
#include <QtTest>

#include <string>
#include <vector>

#include "gui/FileDialogs.h"

using vantor::FileDialogFor;
using vantor::FileDialogRequest;
using vantor::FileRequest;
using vantor::FileRole;

namespace {

using Patterns = std::vector<std::string>;

Patterns PatternsOf(const FileDialogRequest& r, std::size_t filter) { return r.filters.at(filter).patterns; }

}  // namespace

class FileDialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void imagesOfTheFlash();
  void imagesOfTheEeprom();
  void projects();
};

void FileDialogsTest::imagesOfTheFlash() {
  const FileDialogRequest open = FileDialogFor({FileRole::kLoadImage, false});
  QVERIFY(!open.save);
  QCOMPARE(open.defaultExtension, std::string("HEX"));
  QCOMPARE(open.filters.size(), std::size_t{5});
  QCOMPARE(open.filters[0].caption, std::string("HEX Files"));
  QCOMPARE(PatternsOf(open, 1), Patterns{"*.elf"});
  QCOMPARE(PatternsOf(open, 2), (Patterns{"*.srec", "*.s19", "*.s28", "*.s37"}));
  QCOMPARE(PatternsOf(open, 3), Patterns{"*.bin"});
  QCOMPARE(PatternsOf(open, 4), Patterns{"*.*"});

  const FileDialogRequest save = FileDialogFor({FileRole::kSaveImage, false});
  QVERIFY(save.save);
  QCOMPARE(save.defaultExtension, std::string("HEX"));
  QCOMPARE(save.initialName, std::string("Untitled"));
  QCOMPARE(save.filters.size(), std::size_t{5});
  QCOMPARE(PatternsOf(save, 0), Patterns{"*.hex"});
  QCOMPARE(PatternsOf(save, 1), Patterns{"*.eep"});
  QCOMPARE(PatternsOf(save, 2), (Patterns{"*.srec", "*.s19", "*.s28", "*.s37"}));  // no ELF: it is not written
}

void FileDialogsTest::imagesOfTheEeprom() {
  const FileDialogRequest open = FileDialogFor({FileRole::kLoadImage, true});
  QVERIFY(!open.save);
  QCOMPARE(open.defaultExtension, std::string("EEP"));
  QCOMPARE(open.filters.size(), std::size_t{6});
  QCOMPARE(open.filters[0].caption, std::string("EEP Files"));
  QCOMPARE(PatternsOf(open, 0), Patterns{"*.eep"});
  QCOMPARE(PatternsOf(open, 2), Patterns{"*.elf"});
  QCOMPARE(PatternsOf(open, 5), Patterns{"*.*"});

  const FileDialogRequest save = FileDialogFor({FileRole::kSaveImage, true});
  QVERIFY(save.save);
  QCOMPARE(save.defaultExtension, std::string("EEP"));
  QCOMPARE(PatternsOf(save, 0), Patterns{"*.eep"});
}

void FileDialogsTest::projects() {
  const FileDialogRequest open = FileDialogFor({FileRole::kOpenProject, false});
  QVERIFY(!open.save);
  QCOMPARE(open.defaultExtension, std::string("vn2"));
  QCOMPARE(PatternsOf(open, 0), Patterns{"*.vn2"});
  QCOMPARE(PatternsOf(open, 1), Patterns{"*.vantor"});

  const FileDialogRequest save = FileDialogFor({FileRole::kSaveProject, false});
  QVERIFY(save.save);
  QCOMPARE(PatternsOf(save, 0), Patterns{"*.vn2"});
  QCOMPARE(PatternsOf(save, 1), Patterns{"*.vantor"});
}

QTEST_MAIN(FileDialogsTest)
#include "FileDialogsTest.moc"
