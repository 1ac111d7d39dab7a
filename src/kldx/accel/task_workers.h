#pragma once

namespace kldx {

// Starts every worker thread of the task scheduler at once and waits (at
// most a second) until each has joined. The scheduler otherwise starts its
// workers on first demand, one from another, and a worker that cannot start
// the next one (each thread's stack counts against a data limit, and a
// load's peak leaves no room for it) ends the process from inside the
// scheduler, where no caller can catch it. Started here, while the process
// is small, they stay for the whole run. For the program's start.
void startTaskWorkers();

}  // namespace kldx
