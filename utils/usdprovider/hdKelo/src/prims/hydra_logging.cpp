/*
 * Sets up the default spdlog logger once per process, with its pattern and level chosen by an
 * environment variable. Debug mode also adds a sink that writes to stderr while a debugger is
 * attached.
 */
#include "hdKelo/prims/hydra_logging.h"

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "win32/debug_output.h"

namespace {

// %^ and %$ bound the coloured part, here the message alone. The debug pattern adds the thread id
// and shortens the level to one letter.
constexpr const char* kHydraDebugLogPattern = "[%Y/%b/%d|%H:%M:%S] [%L:%t] %^%v%$";
constexpr const char* kHydraInfoLogPattern = "[%Y/%b/%d|%H:%M:%S] [%l] %^%v%$";

// Only the first character counts: set and not starting with '0' is on, so
// an empty value switches debug logging on too.
bool hydraDebugLoggingRequested() {
    const char* const value = std::getenv("KFH_USD_DEBUG");
    return value != nullptr && value[0] != '0';
}

// Info messages print in the console's plain light grey, not spdlog's green.
template <class ConsoleSink>
void plainInfoColour(const spdlog::sink_ptr& sink) {
    if (const auto console = std::dynamic_pointer_cast<ConsoleSink>(sink)) {
        console->set_color(spdlog::level::info, console->white);
    }
}

}  // namespace

bool isDebuggerAttached() { return IsDebuggerPresent() != 0; }

void HdKeloDebuggerOutputSink::sink_it_(const spdlog::details::log_msg& message) {
    // Checked for each message, so attaching or detaching a debugger midway takes effect at once.
    if (!isDebuggerAttached()) return;
    spdlog::memory_buf_t formatted;
    formatter_->format(message, formatted);
    // The buffer is not null-terminated, so its size must be passed.
    std::fwrite(formatted.data(), 1, formatted.size(), stderr);
}

void HdKeloDebuggerOutputSink::flush_() { std::fflush(stderr); }

void initHydraLogging() {
    const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger();
    if (hydraDebugLoggingRequested()) {
        spdlog::set_pattern(kHydraDebugLogPattern);
        spdlog::set_level(spdlog::level::debug);
        logger->sinks().push_back(std::make_shared<HdKeloDebuggerOutputSink>());
    } else {
        spdlog::set_pattern(kHydraInfoLogPattern);
        spdlog::set_level(spdlog::level::info);
    }
    for (const spdlog::sink_ptr& sink : logger->sinks()) {
        // Both the locking and the single-threaded console sinks are tried; a sink of another type
        // fails the cast and keeps its colours.
        plainInfoColour<spdlog::sinks::ansicolor_stdout_sink_mt>(sink);
        plainInfoColour<spdlog::sinks::ansicolor_stdout_sink_st>(sink);
    }
}

void initHydraLoggingOnce() {
    // Another run of initHydraLogging in debug mode would append a second debugger sink and repeat
    // its messages; call_once prevents that, also when threads race here.
    static std::once_flag hydraLoggingOnce;
    std::call_once(hydraLoggingOnce, initHydraLogging);
}
