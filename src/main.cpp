// The program `pellorn`.

#include "app/process_entry.h"
#include "kldx/accel/process_heap.h"

int main(int argc, char** argv) {
  kldx::padProcessHeap();
  kldx::keepSmallPages();
  return processEntry(argc, argv);
}
