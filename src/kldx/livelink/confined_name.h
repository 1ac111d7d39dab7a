#pragma once
// Names that a peer gives for files in one of our folders.

#include <string_view>

namespace kldx {

// True for a non-empty relative name with no ".." part, which joined with a
// folder stays inside it; either separator counts, and a drive letter makes
// a name absolute.
bool isConfinedName(std::string_view name);

}  // namespace kldx
