#pragma once
// A PLY header names how many entries each element has; a reader sizes its
// tables from those counts before it reads a byte of them. A header of a few
// hundred bytes may claim billions of vertices: the claim is held against
// the bytes the file has after its header before any reader is handed it.
#include <string>
#include <string_view>

namespace kldx {

// Empty when `bytes` is not a PLY file, or when every element's entries can
// fit in what follows the header (each entry at least its fixed-size
// properties in a binary file, at least two characters a property in a
// text one, at least one byte in either); else why not.
std::string plyHeaderFault(std::string_view bytes);

}  // namespace kldx
