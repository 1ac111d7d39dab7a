// Backup files: their bytes, the checksum, and the restore over files that
// were or were not changed since.

#include "runs/backup_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "logs/errors_summary.h"
#include "payload_test_support.h"
#include "text_file_support.h"
#include "recording_console.h"
#include "recording_ui.h"
#include "scoped_environment.h"

namespace {

// The explicit size keeps the closing NUL, which building the string from the bare pointer would
// drop. The header is 39 bytes: 38 of text and the NUL.
std::string header() { return std::string(kBackupHeader, size_t(kBackupHeaderSize)); }

TEST(BackupFile, EmptyBackupAndChecksum) {
  PayloadTest::ScratchDir dir;
  const std::string path = dir.file("empty.bak");
  BackupFile backup;
  ASSERT_EQ(backup.openForWrite(path.c_str()), 0);
  // A second open on the same object is refused, and the first one stays usable: close() still
  // succeeds and the file is complete.
  EXPECT_EQ(backup.openForWrite(path.c_str()), -1);
  EXPECT_EQ(backup.close(), 0);
  // close() adds the end record, which is a record with an empty name: the 16-bit length 1, low
  // byte first, and then the name's NUL.
  EXPECT_EQ(readAll(path), header() + std::string("\x01\x00\x00", 3));
  EXPECT_TRUE(isBackupFile(path.c_str()));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The sum starts as the file size, then takes in each 32-bit word and each leftover byte by XOR.
  // For the bytes 1 to 5 that is 5 ^ 0x04030201 ^ 5, so the size and the last byte cancel out and
  // 0x04030201 remains.
  const struct {
    std::string content;
    uint32_t sum;
  } sums[] = {{"", 0}, {"\x01\x02\x03\x04\x05", 0x04030201u}, {"\xff", 1u ^ 0xffu}, {"abcd", 4u ^ 0x64636261u}};
  for (const auto& c : sums) {
    writeAll(dir.file("c"), c.content);
    EXPECT_EQ(backupChecksum(dir.file("c").c_str()), c.sum) << c.content.size();
  }
  // A large file: words stay aligned to the file's start across chunks.
  std::string big(100003, '\0');
  uint32_t expected = uint32_t(big.size());
  for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + 3);
  for (size_t i = 0; i + 4 <= big.size(); i += 4) {
    uint32_t w;
    std::memcpy(&w, big.data() + i, 4);
    expected ^= w;
  }
  // 100003 bytes make 25000 whole words, so the last three bytes go in one at a time.
  for (size_t i = big.size() / 4 * 4; i < big.size(); ++i) expected ^= uint8_t(big[i]);
  writeAll(dir.file("big"), big);
  EXPECT_EQ(backupChecksum(dir.file("big").c_str()), expected);
  // A missing file gives 0, the same as an empty one, so the sum alone cannot tell them apart.
  EXPECT_EQ(backupChecksum(dir.file("none").c_str()), 0u);
}

TEST(BackupFile, RecordLayoutAndAddErrors) {
  PayloadTest::ScratchDir dir;
  const std::string file = dir.file("a.txt");
  writeAll(file, "hello");
  BackupFile backup;
  EXPECT_EQ(backup.addFile(file.c_str(), 1559, 0, false).toString(), KUtils::ErrorCode(
      "BackupFile::addFile", -1, "Not in write mode").toString());
  ASSERT_EQ(backup.openForWrite(dir.file("b.bak").c_str()), 0);
  // An ErrorCode converts to true when there is an error, so ASSERT_FALSE means that the file was
  // added.
  ASSERT_FALSE(backup.addFile(file.c_str(), 1559, 0x11223344u, true));
  // A backup file is never stored inside another.
  ASSERT_FALSE(backup.addFile(dir.file("b.bak").c_str(), 1559, 0, false));
  // The failure sticks: the next call is refused although its file is readable. close() still
  // returns 0 and leaves a well-formed backup with the records added before the failure.
  const KUtils::ErrorCode missing = backup.addFile(dir.file("missing").c_str(), 1559, 0, false);
  EXPECT_NE(std::string(missing.toString().ptr()).find("Error opening file"), std::string::npos);
  EXPECT_NE(std::string(backup.addFile(file.c_str(), 1559, 0, false).toString().ptr())
                .find("There is a previous error"),
            std::string::npos);
  ASSERT_EQ(backup.close(), 0);
  // The broken record is gone: header, one record, end record.
  std::string record;
  // The stored length counts the NUL that follows the name.
  const uint16_t length = uint16_t(file.size() + 1);
  record.append(reinterpret_cast<const char*>(&length), 2);
  record += file + '\0';
  // The size takes 8 bytes even for this five-byte file. After it comes the checksum exactly as
  // the caller passed it, not one computed from the content.
  const int64_t size = 5;
  record.append(reinterpret_cast<const char*>(&size), 8);
  record += std::string("\x44\x33\x22\x11", 4) + "hello";
  EXPECT_EQ(readAll(dir.file("b.bak")), header() + record + std::string("\x01\x00\x00", 3));

  // A name the reader would refuse is not written.
  BackupFile longName;
  ASSERT_EQ(longName.openForWrite(dir.file("c.bak").c_str()), 0);
  const std::string deep = dir.path() + "/" + std::string(1600, 'x');
  EXPECT_TRUE(longName.addFile(deep.c_str(), 4000, 0, false));
  EXPECT_EQ(longName.close(), 0);
  // These are the 39 header bytes and the 3-byte end record, so nothing of the refused record is
  // left.
  EXPECT_EQ(readAll(dir.file("c.bak")).size(), 42u);

  BackupFile nowhere;
  EXPECT_EQ(nowhere.openForWrite(dir.file("no/such/dir.bak").c_str()), -1);
  EXPECT_TRUE(nowhere.failed());
}

TEST(BackupFile, RestoreLeavesChangedFilesAndGoesOn) {
  PayloadTest::ScratchDir dir;
  const std::string a = dir.file("a"), b = dir.file("b"), c = dir.file("c"), e = dir.file("empty");
  writeAll(a, "old a");
  writeAll(b, "old b");
  writeAll(c, "old c");
  writeAll(e, "");
  chmod(a.c_str(), 0755);
  BackupFile backup;
  ASSERT_EQ(backup.openForWrite(dir.file("x.bak").c_str()), 0);
  // Installation backups carry the checksum of the new content.
  writeAll(dir.file("new"), "new a");
  // All three records carry the sum of "new a", the content an installation would leave behind.
  // The restore compares it with the file on disk: a match or a missing file is restored, anything
  // else is left alone.
  for (const std::string& f : {a, b, c})
    ASSERT_FALSE(backup.addFile(f.c_str(), 1559, backupChecksum(dir.file("new").c_str()), true));
  ASSERT_FALSE(backup.addFile(e.c_str(), 1559, 0, false));
  ASSERT_EQ(backup.close(), 0);

  writeAll(a, "new a");                 // as installed
  writeAll(b, "user edited b");         // changed since
  std::filesystem::remove(c);           // removed
  std::filesystem::remove(e);
  RecordingConsole console;
  RecordingUI ui;
  BackupFile reader;
  ASSERT_EQ(reader.openForRead(dir.file("x.bak").c_str()), 0);
  // Skipping b is not a failure, so the result is still 0.
  EXPECT_EQ(reader.restore(&console, &ui), 0);
  reader.close();
  EXPECT_EQ(readAll(a), "old a");
  EXPECT_EQ(readAll(b), "user edited b");
  EXPECT_EQ(readAll(c), "old c");
  EXPECT_TRUE(std::filesystem::exists(e));
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  // The record layout has no field for the mode, so 0755 has to survive from the file that is
  // being overwritten.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  EXPECT_EQ(console.lines(), (std::vector<std::string>{
                                 "Restored " + a, "Saved check sum different than existing one for " + b + "; skipping",
                                 "Restored " + c, "Zero saved size for " + e + "; creating blank file"}));
  // Four records give four lines, and a "<null>" entry closes the list.
  ASSERT_EQ(ui.details.size(), 5u);
  EXPECT_EQ(ui.details[1].text, "Left " + b);
  EXPECT_EQ(ui.details[4], (RecordingUI::Detail{"<null>", true}));
  // The six entries are a, b, c, empty, new and x.bak; a temporary file left by the restore would
  // raise the count.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 6);
}

TEST(BackupFile, BrokenBackupsAndUnwritableRecords) {
  PayloadTest::ScratchDir dir;
  const std::string lost = dir.file("gone/f"), kept = dir.file("kept");
  // The first file gets a folder of its own, so that deleting the folder spoils this record and
  // not the next.
  std::filesystem::create_directory(dir.file("gone"));
  writeAll(lost, "first");
  writeAll(kept, "second");
  BackupFile backup;
  ASSERT_EQ(backup.openForWrite(dir.file("x.bak").c_str()), 0);
  ASSERT_FALSE(backup.addFile(lost.c_str(), 1559, 0, false));
  ASSERT_FALSE(backup.addFile(kept.c_str(), 1559, 0, false));
  ASSERT_EQ(backup.close(), 0);
  const std::string bytes = readAll(dir.file("x.bak"));

  // The first record's folder is gone: it cannot be written, the next one
  // is still restored.
  std::filesystem::remove_all(dir.file("gone"));
  std::filesystem::remove(kept);
  RecordingConsole console;
  BackupFile reader;
  ASSERT_EQ(reader.openForRead(dir.file("x.bak").c_str()), 0);
  // The result stays 0 although a record could not be written; a caller that needs to know has to
  // ask failedRecords(). The null UI is accepted.
  EXPECT_EQ(reader.restore(&console, nullptr), 0);
  EXPECT_EQ(reader.failedRecords(), 1);
  EXPECT_EQ(readAll(kept), "second");
  reader.close();

  struct Broken {
    const char* name;
    std::string bytes;
    int32_t open;
    int32_t restore;
  };
  std::string longName = bytes;
  // The first record's name length follows the header directly, low byte first, so 0x18 and 0x06
  // make 0x0618.
  longName[kBackupHeaderSize] = char(0x18);  // 1560
  longName[kBackupHeaderSize + 1] = char(0x06);
  // Header damage is found when opening, damage in the records only while restoring. Cutting 8
  // bytes removes the 3-byte end record and five of the six bytes of "second", so the content ends
  // early.
  const Broken cases[] = {
      {"header without its NUL", bytes.substr(0, 38), -1, -1},
      {"other header", "Morvo Software installer backup file!\n" + bytes.substr(38), -1, -1},
      {"cut inside a record", bytes.substr(0, bytes.size() - 8), 0, -1},
      {"no end record", bytes.substr(0, bytes.size() - 3), 0, -1},
      {"name length 1560", longName, 0, -1},
  };
  for (const Broken& c : cases) {
    writeAll(dir.file("broken.bak"), c.bytes);
    BackupFile r;
    EXPECT_EQ(r.openForRead(dir.file("broken.bak").c_str()), c.open) << c.name;
    if (c.open == 0) {
      EXPECT_EQ(r.restore(nullptr, nullptr), c.restore) << c.name;
    }
  }
}

TEST(BackupFile, UnpackRecreatesDirectoriesAndFiles) {
  PayloadTest::ScratchDir dir;
  const std::string folder = dir.file("app/sub");
  std::filesystem::create_directories(folder);
  writeAll(folder + "/f", "content");
  BackupFile backup;
  ASSERT_EQ(backup.openForWrite(dir.file("u.bak").c_str()), 0);
  ASSERT_FALSE(backup.addFile((folder + "/f").c_str(), 1559, 0, false));
  ASSERT_EQ(backup.close(), 0);
  // The list mixes CRLF line ends with a trailing blank and tab, which must not become part of a
  // folder name.
  writeAll(dir.file("dirs.txt"), dir.file("app") + "/\r\n" + folder + "/ \t\r\n");
  // A restore does not create missing folders, as the gone folder above shows, so the list has to
  // bring app/sub back before the record can be written.
  std::filesystem::remove_all(dir.file("app"));

  RecordingConsole log;
  EXPECT_TRUE(unpackBackup(nullptr, {"Product", dir.file("u.bak"), dir.file("dirs.txt")}, &log));
  EXPECT_EQ(readAll(folder + "/f"), "content");
  EXPECT_EQ(log.lines(), std::vector<std::string>{"Unpacking backup for application: \"Product\""});

  EXPECT_FALSE(unpackBackup(nullptr, {"Product", dir.file("u.bak"), dir.file("none.txt")}, &log));
  EXPECT_EQ(log.lines().back(), "ERROR: Could not open backup dirs file (" + dir.file("none.txt") + ")!");
  // The directory list is passed as the backup here; it lacks the header and so cannot be opened
  // as one.
  EXPECT_FALSE(unpackBackup(nullptr, {"Product", dir.file("dirs.txt"), dir.file("dirs.txt")}, &log));
  EXPECT_EQ(log.lines().back(), "ERROR: Unpacking backup file (" + dir.file("dirs.txt") + ")!");
  // Both files worked in the first call, so it is the empty product name that makes this one fail.
  EXPECT_FALSE(unpackBackup(nullptr, {"", dir.file("u.bak"), dir.file("dirs.txt")}, &log));
}

}  // namespace

namespace {

TEST(PreUninstallBackup, SavesLoggedFilesAndDirectoriesForARevert) {
  PayloadTest::ScratchDir dir;
  ScopedEnvironment env;
  // Code that follows TMPDIR now keeps its temporary files in the scratch folder. Because env is
  // declared after dir, it is destroyed first, and the variable is back in place before the folder
  // object goes.
  env.set("TMPDIR", dir.path().c_str());
  const std::string app = dir.file("app"), sub = dir.file("app/sub");
  std::filesystem::create_directories(sub);
  writeAll(app + "/a.bin", "binary a");
  writeAll(sub + "/b.txt", "text b");
  writeAll(app + "/menu.desktop", "[Desktop Entry]\n");
  // An earlier backup named by the log is copied aside, not stored.
  BackupFile earlier;
  ASSERT_EQ(earlier.openForWrite((app + "/old.bak").c_str()), 0);
  ASSERT_EQ(earlier.close(), 0);
  // The log covers the awkward entries: blanks after a path, a file that no longer exists, a FILE
  // line without a path, and old.bak named both in the second line and as a FILE. The NUMVARS and
  // ENV lines add nothing to the backup.
  writeAll(dir.file("install.log"),
           app + "/uninstall.xml\r\n" + app + "/old.bak\r\nNUMVARS\t0\r\n"
           "DIR\t2\t" + app + "/\r\nDIR\t1\t" + sub + "/\r\n"
           "FILE\tCREATE\t" + app + "/a.bin\r\nFILE\tOVER\t" + sub + "/b.txt  \r\n"
           "FILE\tCREATE\t" + app + "/gone.txt\r\nFILE\tCREATE\t" + app + "/old.bak\r\nFILE\tCREATE\r\n"
           "SHORTCUT\tCREATE\t" + app + "/menu.desktop\r\nENV\tADD\tPATH\t/x\r\n");

  RecordingUI ui;
  ErrorsSummary errors;
  std::vector<CopiedBackup> copies;
  ASSERT_TRUE(backupLoggedFiles(&ui, &errors, nullptr, dir.file("pre.bak").c_str(), dir.file("pre.dirs").c_str(),
                                dir.file("install.log").c_str(), copies));
  // Directories keep the order of the log, but the CRLF line ends become plain newlines.
  EXPECT_EQ(readAll(dir.file("pre.dirs")), app + "/\n" + sub + "/\n");
  // A logged file that is gone costs one error line and does not stop the backup, which still
  // returns true.
  ASSERT_EQ(errors.count(), 1);
  EXPECT_STREQ(errors.line(0), ("FAILED to back up " + app + "/gone.txt: File does not exist").c_str());
  // The log names old.bak twice, yet it must be copied only once.
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].original, app + "/old.bak");
  EXPECT_TRUE(isBackupFile(copies[0].copy.c_str()));
  std::vector<std::string> lines;
  for (const auto& d : ui.details) lines.push_back(d.text);
  EXPECT_EQ(lines, (std::vector<std::string>{"Back up " + app + "/a.bin", "Back up " + sub + "/b.txt",
                                             "FAILED to back up " + app + "/gone.txt: File does not exist",
                                             "Back up " + app + "/old.bak", "Back up " + app + "/menu.desktop",
                                             "<null>"}));

  // The uninstallation removes everything; the revert brings it back.
  std::filesystem::remove_all(app);
  EXPECT_TRUE(unpackBackup(nullptr, {"Product", dir.file("pre.bak"), dir.file("pre.dirs")}, nullptr));
  EXPECT_EQ(readAll(app + "/a.bin"), "binary a");
  EXPECT_EQ(readAll(sub + "/b.txt"), "text b");
  EXPECT_EQ(readAll(app + "/menu.desktop"), "[Desktop Entry]\n");
  // The revert does not bring old.bak back, since it exists only as the separate copy listed in
  // copies.
  EXPECT_FALSE(std::filesystem::exists(app + "/old.bak"));

  std::vector<UninstallBackup> backups{{"Product", dir.file("pre.bak"), dir.file("pre.dirs")}};
  // Besides deleting the files, the call empties both lists, so no entry goes on naming a deleted
  // file.
  deleteTemporaryBackups(backups, copies);
  EXPECT_TRUE(backups.empty() && copies.empty());
  EXPECT_FALSE(std::filesystem::exists(dir.file("pre.bak")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("pre.dirs")));
}

TEST(PreUninstallBackup, FailuresAreReported) {
  PayloadTest::ScratchDir dir;
  // The log lists itself as an installed file, which gives the successful call at the end an
  // existing file to store.
  writeAll(dir.file("install.log"), "x\r\ny\r\nFILE\tCREATE\t" + dir.file("install.log") + "\r\n");
  ErrorsSummary errors;
  std::vector<CopiedBackup> copies;
  EXPECT_FALSE(backupLoggedFiles(nullptr, &errors, nullptr, dir.file("pre.bak").c_str(),
                                 dir.file("none/pre.dirs").c_str(), dir.file("install.log").c_str(), copies));
  EXPECT_FALSE(backupLoggedFiles(nullptr, &errors, nullptr, dir.file("none/pre.bak").c_str(),
                                 dir.file("pre.dirs").c_str(), dir.file("install.log").c_str(), copies));
  EXPECT_FALSE(backupLoggedFiles(nullptr, &errors, nullptr, dir.file("pre.bak").c_str(), dir.file("pre.dirs").c_str(),
                                 dir.file("none.log").c_str(), copies));
  // Three calls failed but only two left a message: a missing log shows up in the return value
  // alone.
  ASSERT_EQ(errors.count(), 2);
  EXPECT_STREQ(errors.line(0), ("FAILED to create the backup directory list " + dir.file("none/pre.dirs")).c_str());
  EXPECT_STREQ(errors.line(1), ("FAILED to create the backup file " + dir.file("none/pre.bak")).c_str());
  // The same errors and copies objects are used again, so earlier failures must not make a later
  // call fail.
  EXPECT_TRUE(backupLoggedFiles(nullptr, &errors, nullptr, dir.file("pre.bak").c_str(), dir.file("pre.dirs").c_str(),
                                dir.file("install.log").c_str(), copies));
}

}  // namespace
