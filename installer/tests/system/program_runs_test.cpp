// Program runs through the launcher, with the test child program and a
// recording xdg-open first on PATH.

#include "processes/program_runs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "payload_test_support.h"
#include "recording_ui.h"
#include "scoped_environment.h"
#include "test_paths.h"
#include "text_file_support.h"

namespace {

const std::string kChild = INSTALLER_TEST_CHILD;

// Marks the chosen streams as kVariable, so that input comes from inputData and output lands in
// capturedOutput and capturedErrors. Streams that are not chosen keep their default.
ExtendedRunParams pipedRun(bool in, bool out, bool err) {
  ExtendedRunParams p;
  if (in) p.run.pipes[0].destination = KUtils::PipeSpec::kVariable;
  if (out) p.run.pipes[1].destination = KUtils::PipeSpec::kVariable;
  if (err) p.run.pipes[2].destination = KUtils::PipeSpec::kVariable;
  return p;
}

TEST(ProgramRuns, ExitCodesAndCapturedStreams) {
  ExtendedRunParams params = pipedRun(false, true, true);
  // The child prints its whole argument list for "args" and then still acts on the words after it.
  // One run therefore gives output, error output and exit code 3. The exit code becomes the error
  // code, and the captured texts are kept even though the run counts as failed.
  KUtils::ErrorCode error = runProgram(kChild.c_str(), {"args", "a b", "stderr", "oops", "exit", "3"},
                                       RunFlags::kWait, nullptr, nullptr, 0, nullptr, &params);
  ASSERT_TRUE(error);
  EXPECT_EQ(error.getErrorCode(0), 3);
  EXPECT_STREQ(error.head()->message, "Created process exited with error code: 3");
  ASSERT_TRUE(params.capturedOutput);
  // Verbatim arguments are split again by the command-line rules.
  EXPECT_EQ(*params.capturedOutput, kChild + "\nargs\na\nb\nstderr\noops\nexit\n3\n");
  EXPECT_EQ(params.capturedErrors.value_or(""), "oops\n");

  // With automatic quoting "a b" reaches the child as one argument, where the run above split it
  // into two.
  ExtendedRunParams quoted = pipedRun(false, true, false);
  EXPECT_FALSE(runProgram(kChild.c_str(), {"args", "a b"}, RunFlags::kWait | RunFlags::kAutoQuoteArguments, nullptr,
                          nullptr, 0, nullptr, &quoted));
  EXPECT_EQ(*quoted.capturedOutput, kChild + "\nargs\na b\n");
  // Nothing delivered stores nothing.
  ExtendedRunParams silent = pipedRun(false, true, true);
  EXPECT_FALSE(runProgram(kChild.c_str(), {}, RunFlags::kWait, nullptr, nullptr, 0, nullptr, &silent));
  EXPECT_FALSE(silent.capturedOutput);
  EXPECT_FALSE(silent.capturedErrors);
}

TEST(ProgramRuns, LargeInputAndOutputDoNotDeadlock) {
  // The child echoes while it reads: with input fed before output is read,
  // both sides would wait on full pipes.
  std::string input(4 << 20, '\0');
  for (size_t i = 0; i < input.size(); ++i) input[i] = char('a' + i % 26);
  ExtendedRunParams params = pipedRun(true, true, false);
  params.inputData = input;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(createProcess("\"" + kChild + "\"", {"echo", "stderr", "done"}, nullptr, RunFlags::kWait, &params));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  ASSERT_TRUE(params.capturedOutput);
  EXPECT_EQ(params.capturedOutput->size(), input.size());
  // Compared inside EXPECT_TRUE so that a failure does not print both texts of 4 MiB.
  EXPECT_TRUE(*params.capturedOutput == input);

  // A child that ends without reading its input does not stop the run.
  ExtendedRunParams unread = pipedRun(true, true, false);
  unread.inputData = input;
  // The child leaves while input is still waiting to be written. The broken pipe must count
  // neither as an error of the run nor as a reason to drop the output.
  EXPECT_FALSE(createProcess("\"" + kChild + "\"", {"args"}, nullptr, RunFlags::kWait, &unread));
  EXPECT_EQ(unread.capturedOutput.value_or(""), kChild + "\nargs\n");
}

TEST(ProgramRuns, CapturedOutputVariableWithoutShell) {
  PayloadTest::ScratchDir dir;
  std::string output;
  // Words a shell would act on are plain arguments here.
  EXPECT_FALSE(runProgram(kChild.c_str(), {"args", "$(touch " + dir.file("x") + ")", ";", "pwd"},
                          RunFlags::kOutputVariable | RunFlags::kAutoQuoteArguments, dir.path().c_str(), nullptr, 0,
                          &output, nullptr));
  // The words after the first are listed as they are, then the child acts on "pwd" itself. Its
  // line shows that the folder given to runProgram is the child's working folder.
  EXPECT_EQ(output, kChild + "\nargs\n$(touch " + dir.file("x") + ")\n;\npwd\n" + dir.path() + "\n");
  EXPECT_FALSE(std::filesystem::exists(dir.file("x")));
  // The exit code of a captured run is not looked at.
  output.clear();
  EXPECT_FALSE(runProgram(kChild.c_str(), {"exit", "4"}, RunFlags::kOutputVariable, nullptr, nullptr, 0, &output,
                          nullptr));
  EXPECT_EQ(output, "");
  KUtils::ErrorCode missing = runProgram(dir.file("none").c_str(), {}, RunFlags::kOutputVariable, nullptr, nullptr, 0,
                                         &output, nullptr);
  ASSERT_TRUE(missing);
  // Just this part of the message is looked for, so the text around it may differ.
  EXPECT_NE(std::string(missing.toString().ptr()).find("Failed to open process pipe"), std::string::npos);
  EXPECT_STREQ(runProgram("", {}, 0, nullptr, nullptr, 0, nullptr, nullptr).head()->message,
               "No file to run was supplied!");
}

TEST(ProgramRunsConcurrency, AsynchronousRunKeepsTheFrontEndResponsive) {
  // The child runs until the front end has updated its progress three
  // times while it waited.
  PayloadTest::ScratchDir dir;
  // The third update creates the file the child waits for. If updates came only after the child's
  // end, neither side would get further. The comparison with 3 is exact, so the file is written
  // once although more updates may follow.
  struct ProgressUI : RecordingUI {
    void setProgress(int percent) override {
      progress.push_back(percent);
      if (progress.size() == 3) writeAll(release, "");
    }
    std::string release;
    std::vector<int> progress;
  } progressUi;
  progressUi.release = dir.file("release");
  KUtils::ErrorCode error = runProgram(kChild.c_str(), {"await", progressUi.release, "exit", "5"},
                                       RunFlags::kAsynchronous | RunFlags::kProgressUpdate, nullptr, &progressUi, 5,
                                       nullptr, nullptr);
  // An asynchronous run still hands back the child's exit code, here from "exit 5" after the wait
  // for the file.
  EXPECT_EQ(error.getErrorCode(0), 5);
  ASSERT_GE(progressUi.progress.size(), 3u);
  // The values rise by one from 1, with no gap and no repeat.
  for (size_t i = 0; i < progressUi.progress.size(); ++i) EXPECT_EQ(progressUi.progress[i], int(i) + 1);
}

TEST(ProgramRuns, DocumentsOpenThroughXdgOpenOnThePath) {
  PayloadTest::ScratchDir dir;
  ScopedEnvironment env;
  const std::string bin = dir.file("bin");
  std::filesystem::create_directory(bin);
  writeAll(bin + "/xdg-open",
           "#!/bin/sh\nprintf '%s|' \"$@\" >> \"" + dir.file("opened") + "\"\necho >> \"" + dir.file("opened") +
               "\"\ncase \"$1\" in *://*) exit 0;; esac\n[ -e \"$1\" ] || exit 2\n");
  chmod((bin + "/xdg-open").c_str(), 0755);
  // The scratch folder comes first, so the script is found before an xdg-open installed on the
  // machine.
  env.set("PATH", (bin + ":/usr/bin:/bin").c_str());
  writeAll(dir.file("doc.pdf"), "pdf");

  EXPECT_FALSE(runProgram("https://example.com/a b?x=1;y", {"ignored"}, RunFlags::kOpenWithShell, nullptr, nullptr,
                          0, nullptr, nullptr));
  EXPECT_FALSE(runProgram(dir.file("doc.pdf").c_str(), {}, RunFlags::kOpenWithShell, nullptr, nullptr, 0, nullptr,
                          nullptr));
  KUtils::ErrorCode missing =
      runProgram(dir.file("none.pdf").c_str(), {}, RunFlags::kOpenWithShell, nullptr, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(missing.getErrorCode(0), 2);
  // The script's exit code 2 is reported with the Windows wording for a file that is not found.
  EXPECT_STREQ(missing.head()->message,
               "Could not start ShellExecute: (2) The system cannot find the file specified.");
  // The address with its blank and semicolon arrived as one argument. "ignored" is not in the
  // record: arguments are not passed on when a document is opened. The missing file is listed too,
  // so the opener was asked and did the refusing.
  EXPECT_EQ(readAll(dir.file("opened")), "https://example.com/a b?x=1;y|\n" + dir.file("doc.pdf") + "|\n" +
                                             dir.file("none.pdf") + "|\n");

  // Without the program on PATH the document counts as not found.
  env.set("PATH", dir.file("empty").c_str());
  EXPECT_EQ(runProgram(dir.file("doc.pdf").c_str(), {}, RunFlags::kOpenWithShell, nullptr, nullptr, 0, nullptr,
                       nullptr)
                .getErrorCode(0),
            2);
}

}  // namespace
