#pragma once
// Per-thread direct command wrappers on every device: the wrapper set of
// command_wrapper.h, named for the users that index it [device x threads +
// thread] with one column per worker thread.
#include "command_wrapper.h"

namespace kldx {

using CommandWrapperGrid = CommandWrapperSet;

}  // namespace kldx
