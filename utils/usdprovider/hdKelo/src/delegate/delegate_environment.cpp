/*
 * Reads integer environment variables, either afresh or once per process through a once_flag and a
 * stored value, and polls for a debugger.
 */
#include "delegate_environment.h"

#include "hdKelo/prims/hydra_logging.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace {

int cachedIntEnvironmentVariable(std::once_flag& once, int& value, const char* name) {
    // Threads that arrive during the first read wait for it, so none sees the value half set; a
    // later change of the variable goes unnoticed.
    std::call_once(once, [&] { value = readIntEnvironmentVariable(name, 0); });
    return value;
}

std::once_flag debugLevelRead;
int debugLevelValue = 0;
std::once_flag waitRequestRead;
int waitRequestValue = 0;

}  // namespace

// Text after the number is ignored: "12abc" gives 12.
bool readIntText(const char* text, int& out) { return text && std::sscanf(text, "%i", &out) == 1; }

int readIntEnvironmentVariable(const char* name, int fallback) {
    int value = 0;
    return readIntText(std::getenv(name), value) ? value : fallback;
}

int hydraDebugLevel() { return cachedIntEnvironmentVariable(debugLevelRead, debugLevelValue, "KFH_USD_DEBUG"); }

int waitForDebuggerRequest() {
    return cachedIntEnvironmentVariable(waitRequestRead, waitRequestValue, "KELO_SL_WAIT_USER_INPUT");
}

void waitUntilDebuggerAttached() {
    while (!isDebuggerAttached()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
