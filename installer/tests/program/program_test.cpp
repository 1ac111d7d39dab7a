// The installer program as a user runs it: exit codes of its start-up
// paths, and the console front-end in a pseudo-terminal.

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <filesystem>
#include <map>
#include <sys/stat.h>

#include "engine_test_support.h"
#include "kutils/errors/system_error.h"
#include "scoped_environment.h"
#include "test_paths.h"
#include "processes/uninstall_handshake.h"
#include "win32/named_event.h"

namespace {

// The program in a pseudo-terminal of 100 x 30 with a scratch home.
class Terminal {
 public:
  // Starts the program at once; expect, send and finish then work on the terminal's master side.
  // The default is the installer itself, but pack passes klpack and the end-to-end tests pass a
  // stamped or installed copy.
  Terminal(const std::vector<std::string>& arguments, const std::string& home, const char* program = INSTALLER_PROGRAM) {
    winsize size{};
    // A pseudo-terminal made without a size reports 0 columns and 0 rows.
    size.ws_col = 100;
    size.ws_row = 30;
    m_pid = forkpty(&m_fd, nullptr, nullptr, &size);
    // From here to _exit the code runs in the forked child, so the environment changes do not
    // reach the test process.
    if (m_pid == 0) {
      for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"})
        setenv(name, home.c_str(), 1);
      // A value set in the shell that runs the tests would otherwise be inherited.
      unsetenv("MORVO_INSTALLER_DEBUG");
      std::vector<char*> argv{const_cast<char*>(program)};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(program, argv.data());
      // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied from
      // the test process, which exit would run a second time.
      _exit(127);
    }
  }
  ~Terminal() {
    // A failed fork leaves m_pid at -1, and kill with -1 would signal every process the user may
    // signal. m_exited guards against a process id that was already collected and may belong to
    // another process by now.
    if (m_pid > 0 && !m_exited) {
      kill(m_pid, SIGKILL);
      // Collects the killed child, which would otherwise stay as a zombie until the tests end.
      waitpid(m_pid, nullptr, 0);
    }
    if (m_fd >= 0) close(m_fd);
  }
  // Reads until `text` appears in the transcript (LF for CR LF), the program
  // closes its terminal or 10 s pass; a slow start on a loaded machine is no
  // failure.
  bool expect(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The search covers the whole transcript and consumes nothing: text that arrived earlier
    // matches at once, and a second call for the same text succeeds without new output.
    while (transcript().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end || readSome(100) == Read::Closed) return false;
    }
    return true;
  }
  void send(const std::string& keys) { EXPECT_EQ(write(m_fd, keys.data(), keys.size()), ssize_t(keys.size())); }
  // The exit status after the program ended (within `seconds`), or -1.
  int finish(int seconds = 5) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
      // Output is read while waiting, because a program that fills the terminal's buffer blocks in
      // its write and would never end.
      readSome(50);
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_exited = true;
        // The last output can still sit in the terminal after the exit, so it is read until none
        // is left; the transcript is then complete for the checks that follow.
        while (readSome(50) == Read::Data) {
        }
        // Death by a signal gives -1 just like a timeout, so a test for "not -1" asks for a
        // regular exit in time.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -1;
  }
  std::string transcript() const {
    std::string text;
    // The terminal turns each LF into CR LF. Only a CR directly before LF is dropped: "a\r\nb\rc"
    // becomes "a\nb\rc".
    for (size_t i = 0; i < m_raw.size(); ++i)
      if (!(m_raw[i] == '\r' && i + 1 < m_raw.size() && m_raw[i + 1] == '\n')) text += m_raw[i];
    return text;
  }

 private:
  enum class Read { Data, Nothing, Closed };
  // Waits at most the given time for output and appends one block of up to 4096 bytes. Nothing
  // means that none came in time, so the caller may try again; Closed means that no more will
  // come.
  Read readSome(int milliseconds) {
    pollfd fd{m_fd, POLLIN, 0};
    if (poll(&fd, 1, milliseconds) <= 0) return Read::Nothing;
    char buffer[4096];
    const ssize_t got = read(m_fd, buffer, sizeof buffer);
    // On Linux, reading the master side fails with EIO once the program's side is closed, so an
    // error counts as the end just like 0 does.
    if (got <= 0) return Read::Closed;
    m_raw.append(buffer, size_t(got));
    return Read::Data;
  }
  int m_fd = -1;
  pid_t m_pid = -1;
  bool m_exited = false;
  std::string m_raw;
};

TEST(Program, StartUpExitCodes) {
  const PayloadTest::ScratchDir home;
  struct Case {
    std::vector<std::string> arguments;
    // A process passes on the low 8 bits of its exit code: -1 arrives as 255 and -2 as 254.
    int status;
    const char* printed;
  };
  const Case cases[] = {
      {{"-testRun", "foo=bar"}, 0, ""},
      {{"foo"}, 255, "ERROR: Command line couldn't be parsed. Exiting!"},
      {{"-gui=0"}, 254, "The installer is missing the installer binary and has none specified on the command line."},
      {{"-debug=x"}, 255, "Invalid value set to argument -debug parameter"},
      {{"-gui=0", "-help"}, 0, "-gui"},
      {{"-gui=0", "-bin=/nonexistent/setup"}, 255, "[Morvo Group Installer Error]"},
  };
  for (const Case& c : cases) {
    Terminal terminal(c.arguments, home.path());
    EXPECT_EQ(terminal.finish(), c.status) << c.arguments[0];
    EXPECT_NE(terminal.transcript().find(c.printed), std::string::npos) << c.arguments[0] << terminal.transcript();
  }
}

TEST(Program, TheExtractionFolderTestLeavesExistingFilesAlone) {
  const PayloadTest::ScratchDir home;
  // The same file name as in the probe of the next test. The program's own write test in this
  // folder must neither overwrite nor delete a file of that name.
  const std::string kept = home.file("test_permissions.txt");
  ASSERT_TRUE(PayloadTest::writeFile(kept, PayloadTest::bytesOf("keep")));
  Terminal writable({"-unpackInstall=" + home.path()}, home.path());
  // The folder passes its test; then the payload is missing.
  EXPECT_EQ(writable.finish(), 254) << writable.transcript();
  EXPECT_EQ(PayloadTest::readFile(kept), "keep");
  // One entry means that the write test left nothing behind beside the kept file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home.path()), std::filesystem::directory_iterator()), 1);

}

// A folder that cannot be made says why; an existing one that cannot be
// written reports the write's failure, not a failed creation.
TEST(Program, ExtractionFolderFailuresGiveTheirReason) {
  const PayloadTest::ScratchDir home;
  // A regular file in the place of a parent folder makes creating anything below it fail, whoever
  // runs the test.
  const std::string file = home.file("plain");
  ASSERT_TRUE(PayloadTest::writeFile(file, PayloadTest::bytesOf("x")));
  Terminal blocked({"-unpackInstall=" + file + "/below"}, home.path());
  EXPECT_EQ(blocked.finish(), 255);
  const std::string& made = blocked.transcript();
  const size_t failed = made.find("Could not create directory for extraction: " + file + "/below");
  EXPECT_NE(failed, std::string::npos) << made;
  // The search starts at the first message, so the reason has to follow it.
  EXPECT_NE(made.find(file + "/ already exists, but is not a valid directory", failed), std::string::npos) << made;

  // The kernel's attribute folder refuses new files even to the superuser.
  const std::string unwritable = "/sys";
  // O_EXCL makes the probe succeed only if it created the file itself, so the unlink below cannot
  // remove somebody else's.
  const int probe = open((unwritable + "/test_permissions.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (probe >= 0) {
    close(probe);
    unlink((unwritable + "/test_permissions.txt").c_str());
    GTEST_SKIP() << unwritable << " takes new files here";
  }
  // errno still belongs to the failed open and has to be read before another call changes it.
  // Taking the expected text from a real failure avoids fixing one reason, which can differ with
  // the user and the way the folder is mounted.
  const std::string reason = KUtils::getSystemErrorText(KUtils::systemErrorFromErrno(errno)).ptr();
  Terminal refused({"-unpackInstall=" + unwritable}, home.path());
  EXPECT_NE(refused.finish(), 0);
  EXPECT_NE(refused.transcript().find(reason), std::string::npos) << reason << refused.transcript();
  EXPECT_EQ(refused.transcript().find("Could not create directory"), std::string::npos) << refused.transcript();
}

// NAME has a default value, so the first text reads "Welcome to the test". WHO and SECRET are
// filled by the two fields, and the last dialog shows WHO again, which proves that the typed name
// was stored.
constexpr const char* kProgramDescription = R"(<MorvoGroupInstallation>
  <Desc><ProductDesc><Fullname>Pellorn Test</Fullname></ProductDesc></Desc>
  <Dialogs>
    <Welcome>
      <Text>Welcome to [NAME]</Text>
      <Field Type="EditBox" Label="Your name">WHO</Field>
      <Field Type="Password" Label="Your secret">SECRET</Field>
    </Welcome>
    <Done Special="Finish"><Text>Bye [WHO]</Text></Done>
  </Dialogs>
  <DefValues><Value Name="NAME" DataType="value">the test</Value></DefValues>
</MorvoGroupInstallation>)";

// Writes an installer image with the description above into a scratch folder and remembers the
// offset the program needs to find it.
struct Installation {
  Installation() {
    offset = EngineTest::writeInstaller(image, kProgramDescription);
    EXPECT_GE(offset, 0);
  }
  // Puts the two arguments that locate the image before the caller's own.
  std::vector<std::string> arguments(std::vector<std::string> more) const {
    more.insert(more.begin(), {"-bin=" + image, "-binaryOffset=" + std::to_string(offset)});
    return more;
  }
  // Members are initialised in this order, and image needs home for its path.
  PayloadTest::ScratchDir home;
  std::string image = home.file("setup.bin");
  int64_t offset = -1;
};

TEST(Program, ConsoleAsksTheFieldsWithoutEchoingTheSecret) {
  const Installation installation;
  Terminal terminal(installation.arguments({"-gui=0"}), installation.home.path());
  ASSERT_TRUE(terminal.expect("* Morvo Group installer       *\n")) << terminal.transcript();
  ASSERT_TRUE(terminal.expect("Welcome to the test\n")) << terminal.transcript();
  ASSERT_TRUE(terminal.expect("Your name:"));
  // CR is what the Enter key sends.
  terminal.send("Ada\r");
  // The secret must wait for its prompt: typed earlier, it could be echoed by the terminal itself
  // before the program has switched the echo off.
  ASSERT_TRUE(terminal.expect("Your secret:"));
  terminal.send("s3cret\r");
  ASSERT_TRUE(terminal.expect("Bye Ada")) << terminal.transcript();
  // Reads the remaining output, so the search below covers the whole run.
  terminal.finish();
  EXPECT_EQ(terminal.transcript().find("s3cret"), std::string::npos);
}

TEST(Program, CtrlCInAPromptAbortsTheRun) {
  const Installation installation;
  Terminal terminal(installation.arguments({"-gui=0"}), installation.home.path());
  ASSERT_TRUE(terminal.expect("Your name:")) << terminal.transcript();
  // Byte 3 is what Ctrl-C sends to a terminal.
  terminal.send("\x03");
  EXPECT_TRUE(terminal.expect("[CTRL-C] Aborting installation...")) << terminal.transcript();
  // The run has to end by a regular exit: death by the signal itself would give -1.
  EXPECT_NE(terminal.finish(), -1);
  EXPECT_EQ(terminal.transcript().find("Bye"), std::string::npos);
}

TEST(Program, MessagesCarryColoursUnlessSwitchedOff) {
  const PayloadTest::ScratchDir home;
  // Without an installer binary the run fails, which yields the error heading to look at.
  Terminal coloured({"-gui=0"}, home.path());
  coloured.finish();
  EXPECT_NE(coloured.transcript().find("\033[0;31m[Morvo Group Installer Error]\033[0m\n"), std::string::npos);
  // The child copies the environment when it is forked, so the variable must be set before the
  // Terminal is made; it is removed again so that later tests start without it.
  setenv("MORVO_INSTALLER_COLOR_OUTPUT", "0", 1);
  Terminal plain({"-gui=0"}, home.path());
  plain.finish();
  unsetenv("MORVO_INSTALLER_COLOR_OUTPUT");
  EXPECT_NE(plain.transcript().find("[Morvo Group Installer Error]\n"), std::string::npos);
  EXPECT_EQ(plain.transcript().find('\033'), std::string::npos);
}

// The entries of `folder` whose names begin with the uninstall copies' prefix.
int uninstallCopies(const std::string& folder) {
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    count += entry.path().filename().string().rfind("kelouninst_", 0) == 0;
  return count;
}

TEST(Program, UninstallParentStartsAChildFromPrivateCopiesThatRemovesThem) {
  const PayloadTest::ScratchDir home;
  ScopedEnvironment environment;
  // Set in the test process as well, before the event scope is asked for, so that the test and the
  // program work with the same folders.
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"})
    environment.set(name, home.path().c_str());
  const std::string scope = win32::NamedEvent::defaultScope();
  // Both events exist before the program starts, so a signal given early is not missed.
  const auto started = win32::NamedEvent::create(kUninstallerStartEvent, scope);
  const auto ended = win32::NamedEvent::create(kUninstallerEndEvent, scope);
  ASSERT_TRUE(started && ended);
  // Not an installation log: the child starts, fails to read it and ends.
  const std::string log = home.file("product.log");
  ASSERT_TRUE(PayloadTest::writeFile(log, PayloadTest::bytesOf("not a log")));

  // The application name holds a quote followed by what looks like an argument. It has to reach
  // the child as one piece: split at the quote, the rest would be taken for a -bin argument.
  Terminal parent({"-uninstall=" + log, "-uninstallApp=App \"-bin=x", "-gui=0", "-auto"}, home.path());
  // The parent ends with 0 although the child cannot use the log; its status does not tell how the
  // uninstallation went.
  EXPECT_EQ(parent.finish(), 0) << parent.transcript();
  // The child is not a child process of the test, so waitpid cannot observe it; the events show
  // that it began and ended.
  EXPECT_TRUE(started->waitFor(std::chrono::seconds(10)));
  EXPECT_TRUE(ended->waitFor(std::chrono::seconds(10)));
  // The child removes its copies and their folder once it ends.
  for (int i = 0; i < 100 && uninstallCopies(home.path()) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The loop above allows 100 x 50 ms, about 5 s, for the removal.
  EXPECT_EQ(uninstallCopies(home.path()), 0);
  EXPECT_TRUE(std::filesystem::exists(log));

  // A child started by hand on a real log never deletes that log.
  Terminal child({"-child", "-uninstall=" + log, "-uninstallApp=App", "-gui=0", "-auto", "-debug=1"}, home.path());
  EXPECT_NE(child.finish(), -1);
  EXPECT_TRUE(std::filesystem::exists(log));
}

// Every entry below `root` with its type, mode and content.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    // Does not follow links, so a link is recorded as a link, and one without a target causes no
    // error.
    const auto status = std::filesystem::symlink_status(entry.path());
    std::string text = std::to_string(int(status.type())) + " " + std::to_string(int(status.permissions()));
    if (std::filesystem::is_regular_file(status)) text += " " + PayloadTest::readFile(entry.path().string());
    entries[entry.path().string()] = text;
  }
  return entries;
}

// An installer stamped with a payload by klpack, run with -gui=0 -auto in a
// scratch home, and its registered uninstall command.
class EndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"})
      environment.set(name, home.path().c_str());
    // Just a path: the folder is not created here, so its absence later shows that an installation
    // wrote nothing.
    prefix = home.file("opt");
  }
  // Stamps the description and two payload files onto a copy of the installer. The installer is
  // also packed as "setup", so an installed product has a program to uninstall itself with. The
  // function returns void because ASSERT needs that.
  void pack(const std::string& description) {
    ASSERT_TRUE(PayloadTest::writeFile(work.file("install.xml"), PayloadTest::bytesOf(description.c_str())));
    ASSERT_TRUE(PayloadTest::writeFile(work.file("tool"), PayloadTest::bytesOf("#!/bin/sh\necho tool\n")));
    Terminal klpack({"-image", INSTALLER_PROGRAM, "-out", setup, "-trailer", "v3", "-first",
                     "install.xml=" + work.file("install.xml"), "-second", "tool=" + work.file("tool"), "-second",
                     "setup=" + std::string(INSTALLER_PROGRAM), "-second", "install.xml=" + work.file("install.xml")},
                    home.path(), KLPACK_TOOL);
    ASSERT_EQ(klpack.finish(20), 0) << klpack.transcript();
    // execv needs the execute permission.
    ASSERT_EQ(chmod(setup.c_str(), 0700), 0);
  }
  PayloadTest::ScratchDir home;
  // Kept apart from home, so the packing files never show up in a snapshot of it.
  PayloadTest::ScratchDir work;
  ScopedEnvironment environment;
  std::string prefix;
  // Uses work, which therefore has to be declared first.
  std::string setup = work.file("setup");
};

// PROGRAM_FILES resolves to the -prefix folder, so the tool lands in opt/Pellorn/bin. The log, the
// description and the program for uninstalling share one folder, which the wildcard entry clears.
constexpr const char* kProduct = R"(<MorvoGroupInstallation>
  <Desc><ProductDesc><Fullname>Pellorn E2E</Fullname></ProductDesc></Desc>
  <ProductDesc><MajorVersion>1</MajorVersion><MinorVersion>2</MinorVersion></ProductDesc>
  <Installation><Uninstall>
    <InstallLogFile>[SHELL/PROGRAM_FILES]/Pellorn/uninstall/install.log</InstallLogFile>
    <UninstallXmlFile>[SHELL/PROGRAM_FILES]/Pellorn/uninstall/install.xml</UninstallXmlFile>
    <UninstallCmd>[SHELL/PROGRAM_FILES]/Pellorn/uninstall/setup</UninstallCmd>
  </Uninstall></Installation>
  <FileSet Name="Main">
    <FN Dest="[SHELL/PROGRAM_FILES]/Pellorn/bin" Alias="tool" Executable="1">tool</FN>
    <FN Dest="[SHELL/PROGRAM_FILES]/Pellorn/uninstall" Alias="setup" Executable="1">setup</FN>
    <FN Dest="[SHELL/PROGRAM_FILES]/Pellorn/uninstall" Alias="install.xml">install.xml</FN>
  </FileSet>
  <Shortcuts><Add Type="File" Dest="[SHELL/APPDATA]/Start Menu/Programs/Pellorn" Target="[SHELL/PROGRAM_FILES]/Pellorn/bin/tool">Tool.lnk</Add></Shortcuts>
  <UninstallWildcards><File Dest="[SHELL/PROGRAM_FILES]/Pellorn/uninstall">*</File></UninstallWildcards>
  <Dialogs><Welcome/><CopyProgress/><RegisterApplication/><Finish Special="Finish"/></Dialogs>
  <UninstallDialogs><Welcome/><CopyProgress/><UnregisterApplication/><Finish Special="Finish"/></UninstallDialogs>
  <DefValues/>
</MorvoGroupInstallation>)";

TEST_F(EndToEnd, InstallsUnattended) {
  pack(kProduct);
  // Once plainly, once with a configuration file of default values.
  ASSERT_TRUE(PayloadTest::writeFile(work.file("answers.xml"), PayloadTest::bytesOf("<DefValues/>")));
  // The second run names neither -gui=0 nor -auto: a configuration file alone has to make the
  // installation unattended.
  for (const std::vector<std::string>& how : {std::vector<std::string>{"-gui=0", "-auto"},
                                              std::vector<std::string>{"-configFile=" + work.file("answers.xml")}}) {
    std::vector<std::string> arguments = how;
    arguments.push_back("-prefix=" + prefix);
    Terminal install(arguments, home.path(), setup.c_str());
    EXPECT_EQ(install.finish(30), 0) << install.transcript();
    EXPECT_NE(install.transcript().find("Automatic installation was successful!"), std::string::npos)
        << install.transcript();
    EXPECT_EQ(PayloadTest::readFile(prefix + "/Pellorn/bin/tool"), "#!/bin/sh\necho tool\n");
    // XDG_DATA_HOME is the scratch home itself, so the Start Menu entry Tool.lnk becomes
    // Tool.desktop directly under home/applications.
    EXPECT_TRUE(std::filesystem::exists(home.file("applications/Pellorn/Tool.desktop")));
    const std::string store = PayloadTest::readFile(home.file("pellorn/registry.ini"));
    // Every path and name is quoted, and the prefix is repeated so that a later uninstallation
    // resolves the same folders.
    EXPECT_NE(store.find("UninstallString=\"" + prefix + "/Pellorn/uninstall/setup\" -uninstall=\"" + prefix +
                         "/Pellorn/uninstall/install.log\" -uninstallApp=\"Pellorn E2E\" -prefix=\"" + prefix + "\""),
              std::string::npos)
        << store;
  }
}

// The uninstall command registered by an installation starts a child from
// private copies, which puts the home back as it was: only the registry
// store's file and the machine's installs clean-up log (with the folders
// that hold it) stay, by design.
TEST_F(EndToEnd, TheRegisteredUninstallCommandPutsTheHomeBack) {
  pack(kProduct);
  const auto before = snapshot(home.path());
  Terminal install({"-gui=0", "-auto", "-prefix=" + prefix}, home.path(), setup.c_str());
  ASSERT_EQ(install.finish(30), 0) << install.transcript();
  // Without an installed file the comparison at the end would prove nothing.
  ASSERT_TRUE(std::filesystem::exists(prefix + "/Pellorn/bin/tool"));

  const auto ended = win32::NamedEvent::create(kUninstallerEndEvent, win32::NamedEvent::defaultScope());
  ASSERT_TRUE(ended);
  const std::string program = prefix + "/Pellorn/uninstall/setup";
  // The same arguments as in the registered command, plus the two that make the run unattended.
  // The program started here lies in the folder to be removed, hence the private copies.
  Terminal uninstall({"-uninstall=" + prefix + "/Pellorn/uninstall/install.log", "-uninstallApp=Pellorn E2E",
                      "-prefix=" + prefix, "-gui=0", "-auto"},
                     home.path(), program.c_str());
  EXPECT_EQ(uninstall.finish(10), 0) << uninstall.transcript();
  // The parent returns before the work is done, so its exit is not the time to compare.
  ASSERT_TRUE(ended->waitFor(std::chrono::seconds(30)));
  // The copies go after the end event; a snapshot taken at once could still contain them.
  for (int i = 0; i < 100 && uninstallCopies(home.path()) > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  const std::string store = home.file("pellorn");
  const std::string cleanupLog = prefix + "/Common Files";
  // Removed from both snapshots. The prefix folder is matched exactly, so a leftover such as
  // opt/Pellorn still counts as a difference.
  const auto kept = [&](const auto& entry) {
    const std::string& path = entry.first;
    return path.rfind(store, 0) == 0 || path == prefix || path.rfind(cleanupLog, 0) == 0;
  };
  auto after = snapshot(home.path());
  std::erase_if(after, kept);
  auto expected = before;
  std::erase_if(expected, kept);
  EXPECT_EQ(after, expected);
  EXPECT_FALSE(std::filesystem::exists(prefix + "/Pellorn"));
}

// Embedded installations are set up before the dialogs start: one the
// payload does not carry stops the run before anything is written.
TEST_F(EndToEnd, AnEmbeddedInstallationMissingFromThePayloadStopsTheRun) {
  std::string product = kProduct;
  // A length of 0 inserts before <DefValues/> and replaces nothing. The alias has no counterpart
  // among the files that pack adds.
  product.replace(product.find("<DefValues/>"), 0, "<InstallationBinary Alias=\"Extra\">extra.bin</InstallationBinary>");
  pack(product);
  const auto before = snapshot(home.path());
  Terminal install({"-gui=0", "-auto", "-prefix=" + prefix}, home.path(), setup.c_str());
  EXPECT_NE(install.finish(30), 0) << install.transcript();
  EXPECT_NE(install.transcript().find("Embedded installation with alias \"Extra\" does not exist"), std::string::npos)
      << install.transcript();
  EXPECT_EQ(snapshot(home.path()), before);
}

// Copies of the installer cut short or altered behind its description fail
// with a message and write nothing.
TEST_F(EndToEnd, DamagedInstallersStopBeforeWriting) {
  pack(kProduct);
  const std::string image = PayloadTest::readFile(setup);
  const auto before = snapshot(home.path());
  struct Case {
    const char* what;
    size_t keep;   // bytes kept
    size_t flip;   // a byte altered (npos: none)
    // 0 asks for any failure; another value asks for exactly that status and the checksum message.
    int status;
  };
  const Case cases[] = {
      {"altered near the end", image.size(), image.size() - 30000, 253},
      {"cut short", image.size() - 40000, std::string::npos, 0},
  };
  for (const Case& c : cases) {
    std::string damaged = image.substr(0, c.keep);
    // XOR with a value other than 0 changes the byte whatever it was.
    if (c.flip != std::string::npos) damaged[c.flip] = char(damaged[c.flip] ^ 0x55);
    const std::string copy = work.file("damaged");
    ASSERT_TRUE(PayloadTest::writeFile(copy, Packer::Bytes(damaged.begin(), damaged.end())));
    ASSERT_EQ(chmod(copy.c_str(), 0700), 0);
    Terminal install({"-gui=0", "-auto", "-prefix=" + prefix}, home.path(), copy.c_str());
    const int status = install.finish(30);
    EXPECT_NE(status, 0) << c.what << install.transcript();
    if (c.status != 0) {
      EXPECT_EQ(status, c.status) << c.what;
      EXPECT_NE(install.transcript().find("The checksum of the installation does not match."), std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(prefix)) << c.what;
    // The damaged copy lies in work, so home has to match exactly, for each case in turn.
    EXPECT_EQ(snapshot(home.path()), before) << c.what;
  }
}

TEST_F(EndToEnd, AnAlteredPayloadNamedWithBinFailsNamingTheFile) {
  const std::string image = work.file("payload.bin");
  // Here the unstamped installer reads its payload from a separate image, so the message has to
  // name that image.
  const int64_t offset = EngineTest::writeInstaller(
      image, kProduct,
      {{"tool", PayloadTest::bytesOf(std::string(20000, 't').c_str()), ""},
       {"setup", PayloadTest::bytesOf("setup"), ""}});
  ASSERT_GE(offset, 0);
  std::string bytes = PayloadTest::readFile(image);
  // The first 200 bytes from the offset stay as they are, then every 97th byte changes: with an
  // offset of 1000 these are 1200, 1297, 1394 and so on.
  for (size_t at = size_t(offset) + 200; at < bytes.size(); at += 97) bytes[at] = char(bytes[at] ^ 0x5A);
  ASSERT_TRUE(PayloadTest::writeFile(image, Packer::Bytes(bytes.begin(), bytes.end())));
  Terminal install({"-bin=" + image, "-binaryOffset=" + std::to_string(offset), "-gui=0", "-auto", "-prefix=" + prefix},
                   home.path());
  EXPECT_NE(install.finish(30), 0) << install.transcript();
  EXPECT_NE(install.transcript().find(image), std::string::npos) << install.transcript();
  EXPECT_FALSE(std::filesystem::exists(prefix + "/Pellorn/bin/tool"));
}

// Unpacking a package whose destinations lead elsewhere: shell folders and
// the description's variables resolve to the unpack folder, and an absolute
// destination or one that climbs out with ".." is refused by name. Nothing
// outside the folder changes.
TEST_F(EndToEnd, UnpackingWritesOnlyInsideTheUnpackFolder) {
  const std::string beside = home.file("beside");
  // The absolute destination is known only at run time, so the description is joined from pieces.
  // [TARGET]/share has to end up as share in the unpack folder despite the variable's value, while
  // PROGRAM_FILES/../escaped leads to home/escaped, one level above it.
  pack(std::string(R"(<MorvoGroupInstallation>
  <Desc><ProductDesc><Fullname>Pellorn Unpack</Fullname></ProductDesc></Desc>
  <FileSet Name="Main">
    <FN Dest="[SHELL/PROGRAM_FILES]/Pellorn/bin" Alias="tool">tool</FN>
    <FN Dest="[TARGET]/share" Alias="install.xml">install.xml</FN>
  </FileSet>
  <FileSet Name="Elsewhere">
    <FN Dest=")") + beside + R"(" Alias="tool">absolute</FN>
    <FN Dest="[SHELL/PROGRAM_FILES]/../escaped" Alias="setup">setup</FN>
  </FileSet>
  <Dialogs><Welcome/><CopyProgress/><Finish Special="Finish"/></Dialogs>
  <DefValues><Value Name="TARGET" DataType="value">/usr/local/pellorn</Value></DefValues>
</MorvoGroupInstallation>)");
  const std::string folder = home.file("unpacked");
  const auto before = snapshot(home.path());
  Terminal unpack({"-unpackInstall=" + folder, "-gui=0", "-auto", "-debug=1"}, home.path(), setup.c_str());
  // The refused files make the run fail, although the permitted ones are still written.
  EXPECT_NE(unpack.finish(30), 0) << unpack.transcript();
  // The console gives the first refusal's reason beside the error.
  const std::string console = unpack.transcript();
  const size_t error = console.find("Failed to unpack the installation: ERROR: The destination ");
  ASSERT_NE(error, std::string::npos) << console;
  // Cut at the line's end, so the path must stand in the same message. Either destination is
  // accepted, as the test does not fix which is refused first.
  const std::string reason = console.substr(error, console.find('\n', error) - error);
  EXPECT_TRUE(reason.find(beside + " is not inside the unpack folder " + folder) != std::string::npos ||
              reason.find(home.path() + "/escaped is not inside the unpack folder " + folder) != std::string::npos)
      << reason;
  // The debug log names each refused destination.
  const std::string debugLog = home.file("installer_debug.log");
  const std::string said = PayloadTest::readFile(debugLog);
  for (const std::string& refused : {beside, home.path() + "/escaped"})
    EXPECT_NE(said.find("ERROR: The destination " + refused + " is not inside the unpack folder " + folder), std::string::npos)
        << said;

  std::map<std::string, std::string> unpacked;
  auto after = snapshot(home.path());
  for (auto it = after.begin(); it != after.end();) {
    // The slash keeps the folder itself and names that merely begin alike out of the match.
    if (it->first.rfind(folder + "/", 0) == 0) {
      // The entry's type: 1 a regular file, 2 a folder.
      unpacked[it->first.substr(folder.size())] = it->second.substr(0, it->second.find(' '));
      // erase returns the next entry, so the iterator advances here or in the other branch, never
      // in both.
      it = after.erase(it);
    } else {
      ++it;
    }
  }
  // After the folder and the debug log are taken out, any remaining difference would be something
  // written outside the unpack folder.
  after.erase(folder);
  after.erase(debugLog);
  EXPECT_EQ(after, before);
  const std::map<std::string, std::string> expected = {
      {"/Pellorn", "2"}, {"/Pellorn/bin", "2"}, {"/Pellorn/bin/tool", "1"}, {"/share", "2"}, {"/share/install.xml", "1"}};
  EXPECT_EQ(unpacked, expected);
  EXPECT_EQ(PayloadTest::readFile(folder + "/Pellorn/bin/tool"), "#!/bin/sh\necho tool\n");
}

}  // namespace
