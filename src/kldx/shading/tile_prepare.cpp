// Preparation of tile, cell, smoke and jittered placement textures: the
// random tables they need, drawn from seeds so that they stay the same
// from frame to frame.
#include "kldx/shading/shading_callback_support.h"

namespace kldx {

namespace {

const NamedCallbacks kTileCallbacks[] = {{"", {}}};

}  // namespace

std::span<const NamedCallbacks> tilePrepareCallbacks() { return std::span(kTileCallbacks).first(0); }

}  // namespace kldx
