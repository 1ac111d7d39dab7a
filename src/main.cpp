// The program `pellorn`.

#include "app/process_entry.h"

int main(int argc, char** argv) { return processEntry(argc, argv); }
