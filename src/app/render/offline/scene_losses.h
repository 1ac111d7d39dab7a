#pragma once
// What a loaded scene lost without its load failing: a structure the
// device could not build (out of its memory, or of the process's), a voxel
// its file holds but that was refused or failed to load, or a file it
// names (a mesh file or proxy that is missing or cannot be read). Each
// leaves what it holds undrawn; a console run that renders such a scene
// would write an image missing it as if done.
#include <QString>

class LogManager;

// The first line of the first error logged as error `from` or later (as
// errorCount() numbers them) that says the scene lost a structure, a voxel
// or a file; empty when it lost none.
QString firstSceneLoss(const LogManager& log, qsizetype from);
