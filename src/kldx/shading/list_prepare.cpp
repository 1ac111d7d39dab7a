// Preparation of ramps, curves and layered or multi-texture lists: lists cut
// to a common length, keys sorted, gaps filled and tables precomputed, so
// that the kernels walk clean lists.
#include "kldx/shading/shading_callback_support.h"

namespace kldx {

namespace {

const NamedCallbacks kListCallbacks[] = {{"", {}}};

}  // namespace

std::span<const NamedCallbacks> listPrepareCallbacks() { return std::span(kListCallbacks).first(0); }

}  // namespace kldx
