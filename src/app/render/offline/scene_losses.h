#pragma once
// What a loaded scene lost without its load failing: a structure the
// device could not build (out of its memory, or of the process's), which
// leaves what it holds undrawn. A console run that renders such a scene
// would write an image missing it as if done.
#include <QString>

class LogManager;

// The first line of the first error logged as error `from` or later (as
// errorCount() numbers them) that says a structure was lost; empty when
// none was.
QString firstStructureLoss(const LogManager& log, qsizetype from);
