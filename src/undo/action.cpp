/*
 * Supplies the defaults for actions that neither merge nor carry a name.
 */
#include "undo/action.h"

int32_t Action::merge(const Action& /*following*/) { return kNotMerged; }

const char* Action::name() const { return nullptr; }
