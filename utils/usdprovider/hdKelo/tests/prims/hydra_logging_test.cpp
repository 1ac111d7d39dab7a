/*
 * Checks logging set-up by running it in forked children and reading back what they print. A test
 * hands a function to runLoggingChild, which points the child's standard output at a pipe, sets or
 * clears KFH_USD_DEBUG, runs the function, and returns the collected text with the exit code. The
 * parent process does not call the set-up itself, so a child does not inherit a finished set-up
 * from an earlier case. The tests then search the text for log lines and for the state lines the
 * child prints with printf.
 */
#include "hdKelo/prims/hydra_logging.h"

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <regex>
#include <string>

namespace {

// What a child process printed on standard output after setting its
// logging up with KFH_USD_DEBUG as given (nullopt: unset). Set-up runs
// once per process, so each case needs a process of its own.
struct HydraLoggingChildRun {
    std::string output;
    // Stays -1 when the pipe could not be made or the child did not exit normally, so a check for
    // 0 fails in both cases.
    int exitCode = -1;
};

// The body is a plain function pointer, so a lambda passed here cannot capture; values reach it
// through static storage, which fork copies.
HydraLoggingChildRun runLoggingChild(const std::optional<std::string>& debugValue, void (*body)()) {
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0) return {};
    // Text still buffered here would be copied by fork and printed a second time, into the pipe,
    // by the child's own flush.
    std::fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        dup2(pipeEnds[1], STDOUT_FILENO);
        if (debugValue) setenv("KFH_USD_DEBUG", debugValue->c_str(), 1);
        else unsetenv("KFH_USD_DEBUG");
        body();
        // _exit skips the stdio flush, and a pipe makes stdout fully buffered, so without this
        // line the printf text would be lost.
        std::fflush(stdout);
        _exit(0);
    }
    // While the parent holds a write end open, read never reports the end of the stream and the
    // loop below would hang.
    close(pipeEnds[1]);
    HydraLoggingChildRun run;
    char chunk[512];
    // Drains the pipe before waiting: a child that had filled it would block in write and not
    // reach its exit.
    for (ssize_t got; (got = read(pipeEnds[0], chunk, sizeof chunk)) > 0;) run.output.append(chunk, static_cast<std::size_t>(got));
    close(pipeEnds[0]);
    int status = 0;
    // A traced child stops at each signal; let it go on with the signal.
    while (waitpid(child, &status, 0) == child && WIFSTOPPED(status)) {
        ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(status))));
    }
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Sets logging up, logs one message per level and reports the logger's state.
void logThroughSetUp() {
    initHydraLoggingOnce();
    spdlog::info("plain info");
    spdlog::debug("Unhandled render setting: {}", "kelo:unknown");
    const auto logger = spdlog::default_logger();
    int debuggerSinks = 0;
    // The comparison adds 1 for a sink of the debugger type and 0 for another.
    for (const auto& sink : logger->sinks()) debuggerSinks += std::dynamic_pointer_cast<HdKeloDebuggerOutputSink>(sink) != nullptr;
    // The level is printed as spdlog's number: 1 is debug and 2 is info.
    std::printf("level=%d sinks=%zu debugger=%d\n", static_cast<int>(logger->level()), logger->sinks().size(),
                debuggerSinks);
}

struct HydraLoggingCase {
    const char* name;
    std::optional<std::string> debugValue;
    bool debugMode;
};

}  // namespace

// "00" shows that off is not an exact match with "0", and "10" that a zero somewhere in the value
// does not switch debug mode off.
TEST(HydraLogging, DebugVariableChoosesLevelPatternAndSinks) {
    const HydraLoggingCase cases[] = {
        {"unset", std::nullopt, false},
        {"zero", "0", false},
        {"double zero", "00", false},
        {"empty", "", true},
        {"ten", "10", true},
        {"one", "1", true},
    };
    const std::regex infoLine(R"(\[\d{4}/[A-Z][a-z]{2}/\d{2}\|\d{2}:\d{2}:\d{2}\] \[info\] plain info\n)");
    // Debug mode shortens the level to its initial and puts a number after it, "[I:123]" in place
    // of "[info]". The searches are unanchored, so the debug pattern below can leave the date out.
    const std::regex debugInfoLine(R"(\[\d{4}/[A-Z][a-z]{2}/\d{2}\|\d{2}:\d{2}:\d{2}\] \[I:\d+\] plain info\n)");
    const std::regex debugLine(R"(\[D:\d+\] Unhandled render setting: kelo:unknown\n)");
    for (const HydraLoggingCase& entry : cases) {
        SCOPED_TRACE(entry.name);
        const HydraLoggingChildRun run = runLoggingChild(entry.debugValue, logThroughSetUp);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        if (entry.debugMode) {
            EXPECT_TRUE(std::regex_search(run.output, debugInfoLine)) << run.output;
            EXPECT_TRUE(std::regex_search(run.output, debugLine)) << run.output;
            EXPECT_NE(run.output.find("level=1 sinks=2 debugger=1\n"), std::string::npos) << run.output;
        } else {
            EXPECT_TRUE(std::regex_search(run.output, infoLine)) << run.output;
            EXPECT_EQ(run.output.find("Unhandled render setting"), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("level=2 sinks=1 debugger=0\n"), std::string::npos) << run.output;
        }
    }
}

TEST(HydraLogging, SetUpRunsOncePerProcessAndCoversLaterLoggers) {
    const HydraLoggingChildRun run = runLoggingChild("0", [] {
        initHydraLoggingOnce();
        // Overwrites the "0" the child began with. If the second call read the variable again, the
        // default logger would gain a second sink and print debug messages.
        setenv("KFH_USD_DEBUG", "1", 1);
        initHydraLoggingOnce();
        // clone copies the level and shares the sinks, so the new logger filters and formats as
        // the default one does.
        const auto later = spdlog::default_logger()->clone("later");
        spdlog::register_logger(later);
        later->debug("hidden debug");
        later->info("later info");
        std::printf("sinks=%zu\n", spdlog::default_logger()->sinks().size());
    });
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("hidden debug"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("] [info] later info\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("sinks=1\n"), std::string::npos) << run.output;
}

TEST(HydraLogging, DebuggerOutputSinkWritesOnlyWhileTraced) {
    for (const bool traced : {false, true}) {
        SCOPED_TRACE(traced ? "traced" : "untraced");
        // Static because the lambda cannot capture; it has to be assigned before the fork that
        // copies it.
        static bool childTraced;
        childTraced = traced;
        const HydraLoggingChildRun run = runLoggingChild(std::nullopt, [] {
            // Making the parent the tracer sets the child's TracerPid.
            if (childTraced && ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(3);
            // Sends standard error into the pipe too, so text written there ends up in run.output.
            dup2(STDOUT_FILENO, STDERR_FILENO);
            // Built without the shared set-up and with a single sink, so the message can come from
            // nowhere else.
            spdlog::logger debuggerOnly("debugger-only", std::make_shared<HdKeloDebuggerOutputSink>());
            debuggerOnly.info("to the debugger");
            debuggerOnly.flush();
            std::printf("attached=%d\n", isDebuggerAttached() ? 1 : 0);
        });
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // Compares two truth values: the message has to be present when traced and absent when
        // not.
        EXPECT_EQ(run.output.find("to the debugger") != std::string::npos, traced) << run.output;
        EXPECT_NE(run.output.find(traced ? "attached=1" : "attached=0"), std::string::npos) << run.output;
    }
}
