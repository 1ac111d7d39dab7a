#pragma once

namespace kldx {

// Lets the process's heaps grow in steps of 32 MiB and keep up to that much
// free at their top when they shrink. A scene load allocates and frees
// hundreds of megabytes on every worker thread (the structure builds above
// all); with the C library's defaults each thread's heap grows a few pages
// at a time and hands freed pages back at once, so the builds spend much of
// their time in the kernel remapping heaps and faulting the same pages in
// again. For the program's start, before it makes threads.
void padProcessHeap();

// Keeps the process on small pages. Embree asks for transparent huge pages
// on every block its builders allocate; where the system grants them only
// on such requests, each new block's first touch clears (and may first
// compact memory for) a 2 MiB page while the builder's other threads spin on
// its allocator's lock, so a load's large builds took up to twice as long.
// For the program's start: it holds for the whole process from then on and
// for the processes it starts.
void keepSmallPages();

// Hands the free memory at the top of every heap back to the system. The
// pad keeps up to 32 MiB free on each worker's heap, and a load's peak
// leaves far more behind on the heaps whose tops are still in use; called
// once a load has finished, when that memory is known to be free.
void trimProcessHeap();

}  // namespace kldx
