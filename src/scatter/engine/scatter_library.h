#pragma once
// Start-up and shutdown of the scatter library, counted: only the first
// start-up starts the in-house library and registers the scatter data
// types, and only the shutdown that brings the count back to 0 undoes it.
// Called from one thread.
namespace Harnel::Scatter {

void startup();
// A shutdown without a matching start-up lowers the count and stops nothing.
void shutdown();
bool isStarted();
// The start count, for diagnostics and tests.
int startCount();

}  // namespace Harnel::Scatter
