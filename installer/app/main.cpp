// The installer program's process entry.

#include <string>
#include <vector>

#include "program_entry.h"

int main(int argc, char** argv) { return installerMain(std::vector<std::string>(argv, argv + argc)); }
