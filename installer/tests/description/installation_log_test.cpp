/*
 * Checks the installation log as text on disk: how lines become records, which files are accepted,
 * and how the variable block is written, replaced and restored. Tests that need an engine build it
 * from description(), and the log path put there is the file updateLogVariables() rewrites. Data
 * travels in a circle: variables are written as NUMVARS and VAR lines, parseInstallationLog()
 * reads them back, and initValuesFromLogFile() sets them, which works only after the parse.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "engine_test_support.h"
#include "installer_error.h"

using EngineTest::Engine;
using PayloadTest::readFile;

namespace {

bool writeText(const std::string& path, const std::string& text) {
  return PayloadTest::writeFile(path, PayloadTest::bytesOf(text.c_str()));
}

// Exclusion is per target: HIDDEN is kept out of the log, while SHOWN is kept out of the
// configuration and so still appears in a log. The path goes into the XML unescaped, so it must
// not hold characters such as an ampersand.
std::string description(const std::string& logPath) {
  return "<MorvoGroupInstallation><Desc><ProductDesc><Fullname>Pellorn</Fullname></ProductDesc></Desc>"
         "<Installation><Uninstall><InstallLogFile>" + logPath +
         "</InstallLogFile></Uninstall></Installation>"
         "<InstallerControlVariables><InstallError>ERR</InstallError></InstallerControlVariables>"
         "<InstallerExcludeVariables><V ExcludeFrom=\"log\">HIDDEN</V><V ExcludeFrom=\"config\">SHOWN</V>"
         "</InstallerExcludeVariables><DefValues/><Dialogs/></MorvoGroupInstallation>";
}

// The first two lines are taken by position, the rest by keyword. NUMVARS, the two PREFIX lines
// and the garbage line make no record and raise no error.
TEST(InstallationLog, ParsedLinesGoToTheirKindByPrefix) {
  PayloadTest::ScratchDir dir;
  const std::string path = dir.file("install.log");
  ASSERT_TRUE(writeText(path,
                        "  FILE\tCREATE\t/opt/a  \r\n"
                        "/backup.bak\r\n"
                        "NUMVARS\t2\r\n"
                        "VAR\tA\t1\r\n"
                        "VARIABLES\tB\t\r\n"
                        "PREFIX\t/opt\r\n"
                        "FILES\tCREATE\t/opt/b\r\n"
                        "PREFIX\t/\r\n"
                        "DIR\t2\t/opt/app/\r\n"
                        "MODIFYFILE\t\r\n"
                        "REGVAL\tHKEY_CURRENT_USER\tSoftware\\Pellorn\tPath\r\n"
                        "REGKEY\t1\tHKEY_CURRENT_USER\tSoftware\\Pellorn\r\n"
                        "garbage line\r\n"
                        "ENV\r\n"));
  InstallationLogData data;
  ASSERT_FALSE(InstallationLog::parse(path.c_str(), data));
  EXPECT_TRUE(data.parsed);
  // Line one is the description path even though it looks like a FILE record; the blanks around it
  // are trimmed.
  EXPECT_EQ(data.uninstallDescriptionPath, "FILE\tCREATE\t/opt/a");
  EXPECT_EQ(data.backupFilePath, "/backup.bak");
  // The first prefix record counts; it is no change to undo.
  EXPECT_EQ(data.installPrefix, "/opt");
  using L = std::vector<std::string>;
  // VARIABLES is filed with VAR because just the beginning of the word is compared, and its
  // trailing tab is trimmed away with the line end.
  EXPECT_EQ(data.records[InstallationLogData::kVar], (L{"VAR\tA\t1", "VARIABLES\tB"}));
  EXPECT_EQ(data.records[InstallationLogData::kFile], (L{"FILES\tCREATE\t/opt/b"}));
  EXPECT_EQ(data.records[InstallationLogData::kDir], (L{"DIR\t2\t/opt/app/"}));
  EXPECT_EQ(data.records[InstallationLogData::kModifyFile], (L{"MODIFYFILE"}));
  EXPECT_EQ(data.records[InstallationLogData::kRegVal].size(), 1u);
  EXPECT_EQ(data.records[InstallationLogData::kRegKey].size(), 1u);
  EXPECT_EQ(data.records[InstallationLogData::kEnv], (L{"ENV"}));
  EXPECT_TRUE(data.records[InstallationLogData::kIni].empty());
  // Two VAR, one FILE, one DIR, one MODIFYFILE, one REGVAL, one REGKEY and one ENV make 8.
  EXPECT_EQ(data.recordCount, 8);

  KUtils::ErrorCode error = InstallationLog::parse(dir.file("none.log").c_str(), data);
  EXPECT_NE(std::strstr(error.toString().ptr(), "Failed to open the uninstallation log file: "), nullptr);
  EXPECT_STREQ(InstallationLog::parse("", data).toString().ptr(),
               "[Installer::parseInstallationLog] -1: The path to the installation log is nullptr or empty");
}

// A log is read when it is a regular file that neither group nor others may write: 0644 passes,
// 0664 and 0646 fail, and so do a symbolic link and a directory.
TEST(InstallationLog, OnlyALogThatOnlyItsOwnerCanChangeIsRead) {
  PayloadTest::ScratchDir dir;
  const std::string real = dir.file("real.log");
  // Two empty lines fill the header positions, so the FILE line is the third and counts as a
  // record. Without them it would be taken for the description path.
  ASSERT_TRUE(writeText(real, "\r\n\r\nFILE\tCREATE\t/opt/a\r\n"));
  const std::string link = dir.file("link.log");
  std::filesystem::create_symlink(real, link);
  const std::string shared = dir.file("shared.log");
  ASSERT_TRUE(writeText(shared, "\r\n\r\nFILE\tCREATE\t/opt/a\r\n"));
  const std::string folder = dir.file("folder.log");
  std::filesystem::create_directory(folder);
  struct Case {
    std::string path;
    mode_t mode;
    bool read;
  };
  const Case cases[] = {{real, 0644, true}, {link, 0, false}, {shared, 0664, false}, {shared, 0646, false},
                        {folder, 0, false}};
  for (const Case& c : cases) {
    // Mode 0 means leave the mode alone. chmod follows links, so running it for the link case
    // would change real.log instead.
    if (c.mode != 0) {
      ASSERT_EQ(::chmod(c.path.c_str(), c.mode), 0);
    }
    InstallationLogData data;
    EXPECT_EQ(!InstallationLog::parse(c.path.c_str(), data), c.read) << c.path << " mode " << std::oct << c.mode;
    EXPECT_EQ(data.records[InstallationLogData::kFile].size(), c.read ? 1u : 0u) << c.path;
  }
}

// The keyword must be exactly VAR here, which is stricter than the prefix match of parse(). A
// value ends at the next tab, so the third case gives b and drops c, and a record with a name
// alone has an empty value.
TEST(InstallationLog, VariableRecordsScan) {
  struct Case {
    const char* line;
    bool ok;
    const char* name;
    const char* value;
  } cases[] = {
      {"VAR\tNAME\tvalue with blanks", true, "NAME", "value with blanks"},
      {"VAR\tEMPTY", true, "EMPTY", ""},
      {"VAR\tA\tb\tc", true, "A", "b"},
      {"VAR", false, "", ""},
      {"VARX\tA\tb", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string name, value;
    EXPECT_EQ(InstallationLog::scanVariable(c.line, name, value), c.ok) << c.line;
    if (!c.ok) continue;
    EXPECT_EQ(name, c.name);
    EXPECT_EQ(value, c.value);
  }
  std::string name, value;
  EXPECT_FALSE(InstallationLog::scanVariable("VAR\t" + std::string(1024, 'N') + "\tv", name, value));
}

// Five variables are set and three are written: HIDDEN is excluded from the log and PASSWORD is
// secret. NUMVARS counts the written ones, which keep the order in which they were set.
TEST(InstallationLog, WrittenVariablesLeaveExcludedAndSecretOnesOut) {
  PayloadTest::ScratchDir dir;
  Engine engine(description(dir.file("app.log")));
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  VariableManager& variables = *engine.installer->getVariableManager();
  variables.setVariable("SHOWN", "yes");
  variables.setVariable("HIDDEN", "no");
  variables.setVariable("ERR", "1");
  variables.setVariable("EMPTY", "");
  variables.defineVariable("PASSWORD", "hunter2", nullptr, VariableManager::kSecret, nullptr);
  RecordingConsole log;
  engine.installer->writeLogVariables(log);
  const std::vector<std::string> expected = {"NUMVARS\t3", "VAR\tSHOWN\tyes", "VAR\tERR\t1", "VAR\tEMPTY\t"};
  EXPECT_EQ(log.lines(), expected);
  EXPECT_EQ(log.text.find("hunter2"), std::string::npos);
}

// A record is one line with tabs between its fields, so a value holding a line break or a tab
// would not read back as it was. Such variables are left out whole, and NUMVARS counts just KEPT.
TEST(InstallationLog, VariablesThatWouldBreakTheirRecordAreNotLogged) {
  PayloadTest::ScratchDir dir;
  Engine engine(description(dir.file("app.log")));
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  VariableManager& variables = *engine.installer->getVariableManager();
  const std::string sentinel = dir.file("sentinel");
  variables.setVariable("INJECTED", ("x\r\nFILE\tCREATE\t" + sentinel).c_str());
  variables.setVariable("LINEFEED", ("x\nFILE\tCREATE\t" + sentinel).c_str());
  variables.setVariable("TABBED", "a\tb");
  // Read in pieces, an over-long value would start a new record mid-line.
  variables.setVariable("LONG", (std::string(InstallationLog::kMaxValue + 1, 'v')).c_str());
  variables.setVariable("KEPT", "yes");
  RecordingConsole log;
  engine.installer->writeLogVariables(log);
  const std::vector<std::string> expected = {"NUMVARS\t1", "VAR\tKEPT\tyes"};
  EXPECT_EQ(log.lines(), expected);
  EXPECT_EQ(log.text.find(sentinel), std::string::npos);
}

TEST(InstallationLog, RewriteReplacesOnlyTheVariableBlock) {
  PayloadTest::ScratchDir dir;
  const std::string path = dir.file("app.log");
  const std::string head = "/opt/app/uninstall.xml\r\n/opt/app/backup.bak\r\n";
  // The later VAR line and the VAR_PATH text are not part of the block, which ends before the
  // first FILE line. The tail must come out byte for byte.
  const std::string tail =
      "FILE\tCREATE\t/opt/app/bin\r\nENV\tADD\tVAR_PATH\t/opt/app;\r\nVAR\tlate record\r\nDIR\t1\t/opt/app/\r\n";
  ASSERT_TRUE(writeText(path, head + "NUMVARS\t2\r\nVAR\tOLD\t1\r\nVAR\tSHOWN\told\r\n" + tail));
  chmod(path.c_str(), 0640);
  Engine engine(description(path));
  ASSERT_EQ(engine.installer->initInstallerData(), 0);
  VariableManager& variables = *engine.installer->getVariableManager();
  // OLD is not known to this engine and HIDDEN is excluded, so the count falls from 2 to 1.
  variables.setVariable("SHOWN", "new");
  variables.setVariable("HIDDEN", "x");
  engine.installer->updateLogVariables();
  EXPECT_EQ(readFile(path), head + "NUMVARS\t1\r\nVAR\tSHOWN\tnew\r\n" + tail);
  EXPECT_FALSE(std::filesystem::exists(dir.file("templog.log")));
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // The log read back restores the variables into a fresh engine.
  Engine other(description(path));
  ASSERT_FALSE(other.installer->parseInstallationLog(path.c_str()));
  ASSERT_FALSE(other.installer->initValuesFromLogFile());
  KUtils::CharString value;
  other.installer->getVariableManager()->getVariableString("SHOWN", value);
  EXPECT_STREQ(value.ptr(), "new");
}

// The rewrite needs a variable block and a record after it. The first content ends with its block,
// the second has no block at all, and both give the same message with the file unchanged.
TEST(InstallationLog, RewriteWithoutRecordsAfterTheBlockLeavesTheLogAlone) {
  PayloadTest::ScratchDir dir;
  const std::string path = dir.file("app.log");
  for (const std::string content : {"a\r\nb\r\nNUMVARS\t1\r\nVAR\tX\t1\r\n", "a\r\nb\r\nFILE\tCREATE\t/x\r\n"}) {
    ASSERT_TRUE(writeText(path, content));
    Engine engine(description(path));
    try {
      engine.installer->updateLogVariables();
      ADD_FAILURE() << "no error for " << content;
    } catch (const InstallerError& e) {
      EXPECT_STREQ(e.getMessage(), "ERROR: No variables in action file");
    }
    EXPECT_EQ(readFile(path), content);
    EXPECT_FALSE(std::filesystem::exists(dir.file("templog.log")));
  }
  Engine missing(description(dir.file("missing.log")));
  EXPECT_THROW(missing.installer->updateLogVariables(), InstallerError);
}

// Records are applied one after another, so A and EMPTY have taken their values by the time the
// bare VAR line stops the restore with an error. They are not rolled back.
TEST(InstallationLog, RestoredVariablesAndFormatErrors) {
  PayloadTest::ScratchDir dir;
  const std::string path = dir.file("app.log");
  ASSERT_TRUE(writeText(path, "u\r\nb\r\nNUMVARS\t3\r\nVAR\tA\t1\r\nVAR\tEMPTY\t\r\nVAR\r\nFILE\tCREATE\t/x\r\n"));
  Engine engine(description(path));
  EXPECT_STREQ(engine.installer->initValuesFromLogFile().toString().ptr(),
               "[Installer::initValuesFromLogFile] -1: ERROR: Could not initialize values from log file, because the "
               "log is not parsed!");
  VariableManager& variables = *engine.installer->getVariableManager();
  variables.setVariable("EMPTY", "before");
  ASSERT_FALSE(engine.installer->parseInstallationLog(path.c_str()));
  EXPECT_STREQ(engine.installer->initValuesFromLogFile().toString().ptr(),
               "[Installer::initValuesFromLogFile] -1: ERROR: Format error in variable format in log file (Read buff: "
               "VAR)");
  KUtils::CharString value;
  variables.getVariableString("A", value);
  EXPECT_STREQ(value.ptr(), "1");
  variables.getVariableString("EMPTY", value);
  // The pointer may be null for an empty text, and EXPECT_STREQ treats null and an empty string as
  // different.
  EXPECT_STREQ(value.ptr() ? value.ptr() : "", "");
}

}  // namespace
