#include <gtest/gtest.h>
#include <kelo/memory.h>

#include "crosslib.h"

namespace {

using KUtils::CharString;

struct KeloDelta {
  kelo::MemStats before = kelo::memGetStats();
  uint64_t allocations() const { return kelo::memGetStats().allocations - before.allocations; }
  uint64_t reallocations() const {
    return kelo::memGetStats().reallocations - before.reallocations;
  }
  uint64_t releases() const { return kelo::memGetStats().releases - before.releases; }
};

TEST(CharStringCrossLibrary, LibrariesRecordTheirOwnHeap) {
  EXPECT_EQ(crosslibKelo()->release, &kelo::memFree);
  EXPECT_NE(crosslibCrt()->release, &kelo::memFree);
}

// A string is freed by the heap of the library that made it, whichever
// library drops the last reference.
TEST(CharStringCrossLibrary, ReleasedThroughTheMakingLibrary) {
  const struct {
    const char* name;
    const CrossLib* maker;
    const CrossLib* destroyer;
    uint64_t keloBlocks;  // blocks (and texts) the renderer core heap handles
  } cases[] = {
      {"crt to kelo", crosslibCrt(), crosslibKelo(), 0},
      {"kelo to crt", crosslibKelo(), crosslibCrt(), 1},
      {"crt to crt", crosslibCrt(), crosslibCrt(), 0},
      {"kelo to kelo", crosslibKelo(), crosslibKelo(), 1},
  };
  for (const auto& c : cases) {
    const KeloDelta kelo;
    CharString s = c.maker->make("crosses libraries");
    ASSERT_NE(s.data(), nullptr) << c.name;
    EXPECT_EQ(s.data()->release, c.maker->release) << c.name;
    EXPECT_EQ(kelo.allocations(), 2 * c.keloBlocks) << c.name;
    c.destroyer->destroy(s);
    EXPECT_EQ(s.data(), nullptr) << c.name;
    EXPECT_EQ(kelo.releases(), 2 * c.keloBlocks) << c.name;
  }
}

TEST(CharStringCrossLibrary, WritesUseTheRightHeap) {
  CharString s = crosslibCrt()->make("abc");
  {
    // Sole owner: grown in place through the block's own (C runtime) pair.
    const KeloDelta kelo;
    crosslibKelo()->append(s, "def");
    EXPECT_STREQ(s.ptr(), "abcdef");
    EXPECT_EQ(s.data()->release, crosslibCrt()->release);
    EXPECT_EQ(kelo.allocations() + kelo.reallocations() + kelo.releases(), 0u);
  }
  CharString copy(s);
  {
    // Shared: the copy on write takes a block of the writing library.
    const KeloDelta kelo;
    crosslibKelo()->append(copy, "!");
    EXPECT_EQ(copy.data()->release, crosslibKelo()->release);
    EXPECT_EQ(kelo.allocations(), 2u);
    EXPECT_STREQ(copy.ptr(), "abcdef!");
    EXPECT_STREQ(s.ptr(), "abcdef");
  }
  const KeloDelta kelo;
  crosslibCrt()->destroy(copy);
  crosslibKelo()->destroy(s);
  EXPECT_EQ(kelo.releases(), 2u);  // the copy's block; s went to the C runtime
}

}  // namespace
