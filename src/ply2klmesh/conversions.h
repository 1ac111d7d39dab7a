#pragma once
// The converter's conversions; each prints what it did or why it failed
// and answers the program's exit code: 0 written, 1 a bad command line or a
// failed read or write, 2 an input kind the converter does not read.

#include <string>
#include <vector>

#include "converter_options.h"

// PLY and OBJ files through Assimp into one voxel of one frame.
int convertInterchangeMesh(const ConverterOptions& options);
// Alembic archives through the program's reader: every frame into the
// output, one chosen frame, or each frame into a file of its own.
int convertAlembic(const ConverterOptions& options);
// The whole command line (without the program name).
int runConverter(const std::vector<std::string>& arguments);
