// Included first by the configuration sources in the fuzz build: a RapidJSON
// getter that meets a value of another kind stops the process, so that the
// fuzzer reports every unchecked read.
#pragma once

#define RAPIDJSON_ASSERT(condition) ((condition) ? static_cast<void>(0) : __builtin_trap())
