// The process-wide logging of the Hydra path: the spdlog default logger
// receives the messages that have no host log callback at hand.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <mutex>

// Sets the default logger's pattern, level and sinks from KFH_USD_DEBUG:
// debug logging (with the debugger-output sink) unless the variable is unset
// or starts with the digit 0.
void initHydraLogging();

// Runs initHydraLogging the first time it is called in the process; the
// render delegate's constructor calls it.
void initHydraLoggingOnce();

// Sends each message to standard error while a debugger (any tracer) is
// attached to the process, and drops it otherwise.
class HdKeloDebuggerOutputSink final : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override;
};

// Whether the process is being traced, from the TracerPid of its status.
bool isDebuggerAttached();
