// Processes against a small child program, pipe streams and parameters.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "parameters.h"
#include "payload_test_support.h"
#include "processes/process.h"
#include "scoped_environment.h"
#include "test_paths.h"

using KUtils::PipeSpec;
using KUtils::Process;
using KUtils::RunParams;

namespace {

const std::string kChild = INSTALLER_TEST_CHILD;

// Everything the stream gives until the child has ended and the pipe is
// drained.
std::string drain(Process& process, KUtils::PipeStream* stream) {
  std::string out;
  char buffer[4096];
  for (int idle = 0; idle < 5000;) {
    int32_t read = 0;
    EXPECT_FALSE(stream->Read(buffer, sizeof buffer, read));
    if (read > 0) {
      out.append(buffer, size_t(read));
      idle = 0;
      continue;
    }
    // While the child runs, wait(0) is not 0 and the increment is skipped, so idle counts empty
    // reads only after the child has ended. The fourth in a row ends the loop. New data sets the
    // count back to 0, so output still in the pipe at the child's end is not lost.
    if (process.wait(0) == 0 && ++idle > 3) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return out;
}

// Slot 0 is standard input, 1 standard output and 2 standard error. The other fields keep their
// defaults, so a kFile slot still needs its target from the caller.
RunParams piped(int in, int out, int err) {
  RunParams p;
  p.pipes[0].destination = in;
  p.pipes[1].destination = out;
  p.pipes[2].destination = err;
  return p;
}

TEST(Process, ArgumentsAreQuotedAndSplitByTheWindowsRules) {
  Process process;
  RunParams params = piped(PipeSpec::kNotDescribed, PipeSpec::kVariable, PipeSpec::kNotDescribed);
  ASSERT_FALSE(process.create(("\"" + kChild + "\"").c_str(), false, {"args", "c d", "\"e f\"", "x\\\"y", "$HOME;`id`"},
                              &params, nullptr));
  const std::string out = drain(process, process.getStdoutStream());
  // The child prints its own path first, then its arguments. "c d" stays one argument, the quotes
  // around "e f" are consumed, and the backslash before the inner quote goes away. $HOME and the
  // backquotes arrive unchanged because no shell reads them.
  EXPECT_EQ(out, kChild + "\nargs\nc d\ne f\nx\"y\n$HOME;`id`\n");
  int32_t code = -1;
  EXPECT_FALSE(process.getExitCode(code));
  EXPECT_EQ(code, 0);
}

TEST(Process, CommandLineSplittingTable) {
  struct Case {
    const char* line;
    std::vector<std::string> args;
  };
  // Backslashes count as escapes only in front of a quote. In the fourth row three of them precede
  // one: two become a single backslash and the third makes the quote literal. In the fifth, two
  // become one and the quote opens a quoted part, so "b c" stays together. Inside quotes a doubled
  // quote gives one quote, and an empty pair gives an empty argument.
  const Case cases[] = {
      {"prog a b", {"prog", "a", "b"}},
      {"\"C:\\Program Files\\x.exe\" -a", {"C:\\Program Files\\x.exe", "-a"}},
      {"p \"a b\" c", {"p", "a b", "c"}},
      {"p a\\\\\\\"b", {"p", "a\\\"b"}},
      {"p a\\\\\"b c\"", {"p", "a\\b c"}},
      {"p a\\b", {"p", "a\\b"}},
      {"p \"x\"\"y\"", {"p", "x\"y"}},
      {"p \"\"", {"p", ""}},
  };
  for (const Case& c : cases) EXPECT_EQ(KUtils::splitWindowsCommandLine(c.line), c.args) << c.line;
  EXPECT_EQ(KUtils::quoteArgument("c d"), "\"c d\"");
  EXPECT_EQ(KUtils::quoteArgument("\"e f\""), "\"e f\"");
  EXPECT_EQ(KUtils::quoteArgument("a"), "a");
}

TEST(Process, StandardInputOutputAndErrorThroughPipes) {
  Process process;
  RunParams params = piped(PipeSpec::kVariable, PipeSpec::kVariable, PipeSpec::kVariable);
  ASSERT_FALSE(process.create(kChild.c_str(), false, {"echo", "stderr", "oops"}, &params, nullptr));
  ASSERT_NE(process.getStdinStream(), nullptr);
  const std::string payload(100000, 'p');  // more than one pipe buffer
  // The child echoes while it reads, so input and output have to move at the same time. Writing
  // all 100000 bytes first could fill both pipes and leave the two processes waiting for each
  // other. Write may take less than it was offered, hence the loop over what is left.
  std::thread writer([&] {
    size_t done = 0;
    while (done < payload.size()) {
      int32_t written = 0;
      ASSERT_FALSE(process.getStdinStream()->Write(payload.data() + done, int32_t(payload.size() - done), written));
      done += size_t(written);
    }
    process.getStdinStream()->Close();  // the child sees the end of its input
  });
  const std::string out = drain(process, process.getStdoutStream());
  // The join comes after the drain, because the writer may be able to finish only while the output
  // is being taken away.
  writer.join();
  EXPECT_EQ(out, payload);
  EXPECT_EQ(drain(process, process.getStderrStream()), "oops\n");
  // Both ends stay open in the installer: an empty pipe reads 0 bytes.
  int32_t read = -1;
  char byte;
  EXPECT_FALSE(process.getStdoutStream()->Read(&byte, 1, read));
  EXPECT_EQ(read, 0);
}

TEST(Process, ExitCodesSignalsAndWaiting) {
  struct Case {
    std::vector<std::string> args;
    int32_t code;
  };
  // A child ended by a signal reports 128 plus the signal number, as shells do: SIGTERM is 15,
  // which gives 143. Without arguments the child ends with 0.
  const Case cases[] = {{{"exit", "7"}, 7}, {{"signal", std::to_string(SIGTERM)}, 128 + SIGTERM}, {{}, 0}};
  for (const Case& c : cases) {
    Process process;
    ASSERT_FALSE(process.create(kChild.c_str(), false, c.args, nullptr, nullptr));
    EXPECT_EQ(process.wait(Process::kInfinite), 0);
    int32_t code = -1;
    EXPECT_FALSE(process.getExitCode(code));
    EXPECT_EQ(code, c.code);
  }
  // The slow child runs until the file appears.
  PayloadTest::ScratchDir dir;
  const std::string release = dir.file("release");
  Process slow;
  ASSERT_FALSE(slow.create(kChild.c_str(), false, {"await", release}, nullptr, nullptr));
  // A wait that runs out of time gives 1, a finished child gives 0. The child cannot finish before
  // the release file exists, so this does not depend on the speed of the machine.
  EXPECT_EQ(slow.wait(10), 1);
  int32_t code = 0;
  const KUtils::ErrorCode running = slow.getExitCode(code);
  EXPECT_EQ(running.getErrorCode(0), 3);
  EXPECT_EQ(slow.state(), 0);
  // The second create() on the same object is refused with code 2, and the message names the first
  // child's ID. That child stays attached and is waited for below.
  const KUtils::ErrorCode again = slow.create(kChild.c_str(), false, {}, nullptr, nullptr);
  EXPECT_EQ(again.getErrorCode(0), 2);
  EXPECT_EQ(std::string(again.head()->message),
            "Process may be created only once. Another process was already started with ID: " + std::to_string(slow.id()));
  // The temporary stream is closed at the end of the statement, so the file exists before the
  // endless wait begins.
  std::ofstream(release).put('\n');
  EXPECT_EQ(slow.wait(Process::kInfinite), 0);
  EXPECT_FALSE(slow.getExitCode(code));
  EXPECT_EQ(code, 0);
}

TEST(Process, FailuresBeforeAndAtStart) {
  Process process;
  EXPECT_EQ(process.create("", false, {}, nullptr, nullptr).getErrorCode(0), 4);
  // A kFile pipe without a target is refused before anything starts, which is why the ID is still
  // -1 afterwards.
  RunParams params = piped(PipeSpec::kNotDescribed, PipeSpec::kFile, PipeSpec::kNotDescribed);
  const KUtils::ErrorCode noFile = process.create(kChild.c_str(), false, {}, &params, nullptr);
  EXPECT_EQ(noFile.getErrorCode(0), 4);
  EXPECT_STREQ(noFile.head()->message, "Empty file name for file pipe of the process");
  EXPECT_EQ(process.id(), -1);
  process.clear();
  const KUtils::ErrorCode missing = process.create("/nonexistent/program", false, {}, nullptr, nullptr);
  ASSERT_TRUE(missing);
  // rfind with position 0 tests the beginning of the text only. What follows the prefix is left
  // open.
  EXPECT_EQ(std::string(missing.head()->message).rfind("CreateProcess(..) failed: ", 0), 0u);
  int32_t code = 0;
  EXPECT_EQ(process.getExitCode(code).getErrorCode(0), 4);
}

TEST(Process, EnvironmentFilesAndWorkingFolder) {
  PayloadTest::ScratchDir dir;
  ScopedEnvironment env;
  env.set("INSTALLER_CHILD_PATH", "/usr/bin");
  env.set("INSTALLER_CHILD_GONE", "x");
  RunParams params = piped(PipeSpec::kVoid, PipeSpec::kFile, PipeSpec::kVoid);
  params.pipes[1].target = dir.file("out.txt");
  // Append and Prepend join the texts as they are: "/usr/bin" and ":/opt/tools" need the colon in
  // the entry itself. Prepending to a variable that is not set leaves just the new text.
  // INSTALLER_CHILD_GONE is set in the parent but has no entry here, and the child reports it as
  // unset.
  params.environment = {{"INSTALLER_CHILD_PATH", ":/opt/tools", KUtils::EnvironmentEntry::Append},
                        {"INSTALLER_CHILD_NEW", "new", KUtils::EnvironmentEntry::Set},
                        {"INSTALLER_CHILD_PRE", "pre-", KUtils::EnvironmentEntry::Prepend}};
  Process process;
  ASSERT_FALSE(process.create(kChild.c_str(), false,
                              {"env", "INSTALLER_CHILD_PATH", "env", "INSTALLER_CHILD_NEW", "env", "INSTALLER_CHILD_PRE",
                               "env", "INSTALLER_CHILD_GONE", "pwd", "echo"},
                              &params, dir.path().c_str()));
  EXPECT_EQ(process.wait(Process::kInfinite), 0);
  const std::string content = PayloadTest::readFile(dir.file("out.txt"));
  char real[4096];
  ASSERT_NE(realpath(dir.path().c_str(), real), nullptr);
  // The last word, echo, copies standard input, yet nothing follows the folder line: a kVoid input
  // is at its end from the start. The folder is compared in its resolved form, since the scratch
  // path may contain links.
  EXPECT_EQ(content, "/usr/bin:/opt/tools\nnew\npre-\n<unset>\n" + std::string(real) + "\n");
}

TEST(PipeStream, StateAndInapplicableOperations) {
  KUtils::PipeStream stream;
  int32_t n = 0;
  char byte = 0;
  // A stream that was never opened refuses both directions with their own messages, and counts as
  // being at its end.
  EXPECT_STREQ(stream.Read(&byte, 1, n).head()->message, "Invalid handle. Stream is not open for reading.");
  EXPECT_STREQ(stream.Write(&byte, 1, n).head()->message, "Invalid handle. Stream is not open for writing.");
  EXPECT_TRUE(stream.IsEOF());
  ASSERT_FALSE(stream.open(KUtils::PipeStream::kNonBlocking));
  EXPECT_STREQ(stream.open(0).head()->message, "Pipe stream is already open");
  EXPECT_STREQ(stream.Seek(0).head()->message, "Not applicable for pipe stream");
  EXPECT_STREQ(stream.Flush().head()->message, "Not applicable for pipe stream");
  EXPECT_FALSE(stream.Read(&byte, 1, n));  // empty, non-blocking
  EXPECT_EQ(n, 0);
  ASSERT_FALSE(stream.Write("hi", 2, n));
  char two[2];
  ASSERT_FALSE(stream.Read(two, 2, n));
  EXPECT_EQ(std::string(two, 2), "hi");
  EXPECT_FALSE(stream.Close());
  EXPECT_FALSE(stream.IsOpen());

  // A write into a pipe nobody reads fails instead of ending the program.
  KUtils::PipeStream orphan;
  ASSERT_FALSE(orphan.open(KUtils::PipeStream::kWrite));
  int reader = orphan.readEnd();
  // With kWrite this process keeps the writing end, so the child's end is the reading one. Closing
  // it leaves the pipe without a reader, and the next write gives EPIPE.
  ASSERT_FALSE(orphan.closeChildEnd());
  EXPECT_GE(reader, 0);
  const KUtils::ErrorCode broken = orphan.Write("x", 1, n);
  EXPECT_EQ(broken.getErrorCode(0), EPIPE);
}

TEST(Parameters, ParsingTable) {
  struct Case {
    std::vector<const char*> strings;
    int result;
    const char* name;
    const char* value;
  };
  // One or two dashes start a name, and the value follows "=" or comes as the next string. A next
  // string with a dash is a parameter of its own, so -quiet stays empty. Surrounding quotes are
  // removed, but a lone quote is kept. A string that has neither a dash nor a name before it makes
  // the parse fail with -1.
  const Case cases[] = {
      {{"-log=C:\\a.log"}, 0, "log", "C:\\a.log"},
      {{"--log=C:\\a.log"}, 0, "log", "C:\\a.log"},
      {{"-log", "C:\\a.log"}, 0, "log", "C:\\a.log"},
      {{"-quiet", "-auto"}, 0, "quiet", ""},
      {{"-name=", "x"}, 0, "name", "x"},
      {{"-p", "\"C:\\x y\""}, 0, "p", "C:\\x y"},
      {{"-p", "\""}, 0, "p", "\""},
      {{"-p", "=v"}, 0, "p", "v"},
      {{"loose"}, -1, nullptr, nullptr},
      {{"-DEBUG=2"}, 0, "debug", "2"},
  };
  for (const Case& c : cases) {
    ParameterList list;
    EXPECT_EQ(list.parse(c.strings), c.result) << c.strings[0];
    if (c.name == nullptr) continue;
    const int at = list.findNoCase(c.name, -1);
    ASSERT_GE(at, 0) << c.name;
    EXPECT_EQ(list.at(at).value(), c.value) << c.strings[0];
  }
  ParameterList list;
  ASSERT_EQ(list.parse({"-a=1", "-b", "-A=2"}), 0);
  // The search begins behind the given index: after 0 it skips "-a=1" and finds "-A=2" at 2, while
  // -1 covers the whole list. An index below -1 finds nothing.
  EXPECT_EQ(list.findNoCase("a", 0), 2);
  EXPECT_EQ(list.findNoCase("a", -2), -1);
  char buffer[2];
  EXPECT_TRUE(list.at(0).getString("A", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "1");
  EXPECT_FALSE(list.at(0).getString("b", buffer, sizeof buffer));
}

TEST(Parameters, IntegersAreWholeDecimalNumbers) {
  struct Case {
    const char* value;
    bool ok;
    int32_t number;
  };
  const Case cases[] = {{"+12", true, 12}, {"-3", true, -3}, {"12a", false, 0}, {" 12", false, 0},
                        {"99999999999", false, 0}, {"2147483647", true, 2147483647}, {"-2147483648", true, INT32_MIN},
                        {"", false, 0}};
  for (const Case& c : cases) {
    ParameterList list;
    const std::string arg = std::string("-n=") + c.value;
    ASSERT_EQ(list.parse({arg.c_str()}), 0);
    // 55 is a marker: a refused value must leave the caller's number as it was. A sign is
    // accepted, but blanks, trailing letters, an empty text and numbers outside 32 bits are not.
    int32_t out = 55;
    std::string reported;
    EXPECT_EQ(list.at(0).getInt(out, [&](const char* m) { reported = m; }), c.ok) << c.value;
    EXPECT_EQ(out, c.ok ? c.number : 55) << c.value;
    if (!c.ok) {
      EXPECT_EQ(reported, std::string("Integer value expected for parameter 'n', but got '") + c.value + "'");
    }
  }
}

}  // namespace
