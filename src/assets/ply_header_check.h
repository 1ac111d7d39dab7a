#pragma once
// A PLY header names how many entries each element has; a reader sizes its
// tables from those counts before it reads a byte of them. A header of a few
// hundred bytes may claim billions of vertices: the claim is held against
// the bytes the file has after its header before any reader is handed it.
#include <cstdint>
#include <string>
#include <string_view>

namespace kldx {

// Empty when `head`, the first bytes of a file of `fileBytes`, is not a
// PLY file, or when every element's entries can fit in what follows the
// header (each entry at least its fixed-size properties in a binary file,
// at least two characters a property in a text one, at least one byte in
// either); else why not. A header that does not end within `head`, where
// the file goes on past it, is refused as too long.
std::string plyHeaderFault(std::string_view head, uint64_t fileBytes);

}  // namespace kldx
