#pragma once
// The running program's own file and the machine's memory.

#include <cstdint>

namespace KUtils {

// Total physical memory in mebibytes, rounded up to a multiple of 16.
uint64_t getPhysicalMemoryMB();

// The full path of the main executable of process `processId` (0 for the
// current process) into `buffer` of `size` bytes, cut to fit. False when the
// process cannot be inspected.
bool getModuleFileName(char* buffer, int size, int processId);

// The folder of the current process's executable, ending in a separator.
bool getModuleFolder(char* buffer, int size);

}  // namespace KUtils
