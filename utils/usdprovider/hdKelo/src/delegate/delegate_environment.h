// The environment variables the render delegate reads, and its developer
// hook that waits for a debugger.
#pragma once

// The text read as a C "%i" integer; false for no text or no number.
bool readIntText(const char* text, int& out);

// The variable read as a C "%i" integer; unset, empty or not a number keeps
// `fallback`. Read afresh on every call.
int readIntEnvironmentVariable(const char* name, int fallback);

// KFH_USD_DEBUG and KELO_SL_WAIT_USER_INPUT, each read once per process.
int hydraDebugLevel();
int waitForDebuggerRequest();

// Blocks until a debugger is attached, looking every 100 milliseconds.
void waitUntilDebuggerAttached();
