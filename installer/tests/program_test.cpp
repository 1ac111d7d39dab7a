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
#include <vector>

#include "engine_test_support.h"

namespace {

// The program in a pseudo-terminal of 100 x 30 with a scratch home.
class Terminal {
 public:
  // Forks the program onto the slave side of a new pseudo-terminal, which becomes its standard
  // input, output and error, while the test keeps the master side in m_fd. The code after the fork
  // runs twice: in the child the pid is 0 and the block below replaces the process, in the test it
  // is the child's pid and the constructor simply returns.
  Terminal(const std::vector<std::string>& arguments, const std::string& home) {
    winsize size{};
    size.ws_col = 100;
    size.ws_row = 30;
    m_pid = forkpty(&m_fd, nullptr, nullptr, &size);
    if (m_pid == 0) {
      // Set in the child only, so the test process keeps its own environment while the program
      // finds each of these folders in the scratch home.
      for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "TMPDIR"})
        setenv(name, home.c_str(), 1);
      unsetenv("MORVO_INSTALLER_DEBUG");
      // execv takes non-const pointers and needs a null after the last one. The pointers borrow
      // from `arguments`, which stays alive until the exec.
      std::vector<char*> argv{const_cast<char*>(INSTALLER_PROGRAM)};
      for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      execv(INSTALLER_PROGRAM, argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and buffered output copied
      // from the test process, and 127 then turns up as the status in finish().
      _exit(127);
    }
  }
  ~Terminal() {
    // Once finish() has reaped the process its pid may belong to another one, so only a program
    // not yet reaped is killed, and then waited for so that no zombie stays behind.
    if (m_pid > 0 && !m_exited) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_fd >= 0) close(m_fd);
  }
  // Reads until `text` appears in the transcript (LF for CR LF) or 5 s pass.
  bool expect(const std::string& text) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The whole transcript is searched, not just new output: a text that was printed earlier
    // matches at once, and a match consumes nothing.
    while (transcript().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > end || !readSome(100)) return transcript().find(text) != std::string::npos;
    }
    return true;
  }
  void send(const std::string& keys) { EXPECT_EQ(write(m_fd, keys.data(), keys.size()), ssize_t(keys.size())); }
  // The exit status after the program ended (within 5 s), or -1.
  int finish() {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end) {
      // Output is drained on every round, because a program that fills the terminal's buffer would
      // block in its write and never exit. The poll inside also paces the loop.
      readSome(50);
      int status = 0;
      if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_exited = true;
        // What the program wrote just before it ended may still be waiting in the terminal; it is
        // collected so that transcript() is complete after finish().
        while (readSome(50)) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -1;
  }
  std::string transcript() const {
    std::string text;
    // Works on the raw bytes at every call, so a CR LF split over two reads is still joined. A CR
    // on its own is kept: "a\r\nb\rc" becomes "a\nb\rc".
    for (size_t i = 0; i < m_raw.size(); ++i)
      if (!(m_raw[i] == '\r' && i + 1 < m_raw.size() && m_raw[i + 1] == '\n')) text += m_raw[i];
    return text;
  }

 private:
  // False stands for silence within the time given as well as for a closed terminal or an error;
  // callers can't tell them apart.
  bool readSome(int milliseconds) {
    pollfd fd{m_fd, POLLIN, 0};
    if (poll(&fd, 1, milliseconds) <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(m_fd, buffer, sizeof buffer);
    if (got <= 0) return false;
    m_raw.append(buffer, size_t(got));
    return true;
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
    // Every case gets a process of its own. The statuses expected here can't be confused with a
    // timeout or a death by signal, which finish() reports as -1.
    Terminal terminal(c.arguments, home.path());
    EXPECT_EQ(terminal.finish(), c.status) << c.arguments[0];
    EXPECT_NE(terminal.transcript().find(c.printed), std::string::npos) << c.arguments[0] << terminal.transcript();
  }
}

constexpr const char* kDescription = R"(<MorvoGroupInstallation>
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

// An installer image in a scratch home. The order of the fields matters: `image` is built from
// `home`, and the constructor's body, which needs both, runs after the field initialisers.
struct Installation {
  Installation() {
    offset = EngineTest::writeInstaller(image, kDescription);
    EXPECT_GE(offset, 0);
  }
  std::vector<std::string> arguments(std::vector<std::string> more) const {
    more.insert(more.begin(), {"-bin=" + image, "-binaryOffset=" + std::to_string(offset)});
    return more;
  }
  PayloadTest::ScratchDir home;
  std::string image = home.file("setup.bin");
  int64_t offset = -1;
};

TEST(Program, ConsoleAsksTheFieldsWithoutEchoingTheSecret) {
  const Installation installation;
  // Declared after the installation and so destroyed before it: the program is gone before the
  // folder it works in.
  Terminal terminal(installation.arguments({"-gui=0"}), installation.home.path());
  ASSERT_TRUE(terminal.expect("* Morvo Group installer       *\n")) << terminal.transcript();
  ASSERT_TRUE(terminal.expect("Welcome to the test\n")) << terminal.transcript();
  ASSERT_TRUE(terminal.expect("Your name:"));
  terminal.send("Ada\r");
  ASSERT_TRUE(terminal.expect("Your secret:"));
  terminal.send("s3cret\r");
  ASSERT_TRUE(terminal.expect("Bye Ada")) << terminal.transcript();
  terminal.finish();
  // The transcript holds what the terminal echoes as well as what the program prints, so an echoed
  // secret would show up here.
  EXPECT_EQ(terminal.transcript().find("s3cret"), std::string::npos);
}

TEST(Program, CtrlCInAPromptAbortsTheRun) {
  const Installation installation;
  Terminal terminal(installation.arguments({"-gui=0"}), installation.home.path());
  ASSERT_TRUE(terminal.expect("Your name:")) << terminal.transcript();
  terminal.send("\x03");
  EXPECT_TRUE(terminal.expect("[CTRL-C] Aborting installation...")) << terminal.transcript();
  // -1 would also mean death by a signal, so this asks for a regular exit after the interrupt.
  EXPECT_NE(terminal.finish(), -1);
  EXPECT_EQ(terminal.transcript().find("Bye"), std::string::npos);
}

TEST(Program, MessagesCarryColoursUnlessSwitchedOff) {
  const PayloadTest::ScratchDir home;
  Terminal coloured({"-gui=0"}, home.path());
  coloured.finish();
  EXPECT_NE(coloured.transcript().find("\033[0;31m[Morvo Group Installer Error]\033[0m\n"), std::string::npos);
  // The child inherits the environment at the fork, so the variable has to be set before `plain`
  // is built; it is removed afterwards to keep it from later tests.
  setenv("MORVO_INSTALLER_COLOR_OUTPUT", "0", 1);
  Terminal plain({"-gui=0"}, home.path());
  plain.finish();
  unsetenv("MORVO_INSTALLER_COLOR_OUTPUT");
  EXPECT_NE(plain.transcript().find("[Morvo Group Installer Error]\n"), std::string::npos);
  EXPECT_EQ(plain.transcript().find('\033'), std::string::npos);
}

}  // namespace
