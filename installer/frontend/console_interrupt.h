#pragma once
// Console events (Ctrl-C, a closed terminal, termination) arrive on a thread
// of their own. They are queued here and handled on the thread that walks
// the dialogs, so that handling them never races with the walk: a prompt
// waiting for input wakes up, and the installer's progress calls look in.

namespace ConsoleInterrupt {

// Queues one event; safe on any thread and in a signal handler.
void post();
// A descriptor that is readable while an event is queued.
int descriptor();
// True when events were queued; empties the queue.
bool take();

}  // namespace ConsoleInterrupt
