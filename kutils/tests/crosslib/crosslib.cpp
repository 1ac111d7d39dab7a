// Compiled once per allocator flavour; CROSSLIB_ENTRY names the library's
// entry point.
#include "crosslib.h"

namespace {

KUtils::CharString make(const char* text) { return KUtils::CharString(text); }
void append(KUtils::CharString& s, const char* text) { s.append(text); }
void destroy(KUtils::CharString& s) { s.clear(); }

const CrossLib kLib{&make, &append, &destroy, KUtils::Memory::release};

}  // namespace

CROSSLIB_API const CrossLib* CROSSLIB_ENTRY() { return &kLib; }
