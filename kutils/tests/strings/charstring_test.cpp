/*
 * Exercises CharString, a string whose copies share one counted block until a writer needs a block
 * of its own. Tests watch three things together: the text, the block pointer with its reference
 * count, and the number of heap calls between two points, read through HeapDelta. A string may
 * have no block at all, which differs from a block holding an empty text, and the case tables use
 * null for the former. The later tests run copies and writes on several threads and try lengths
 * past the range of int.
 */
#include "kutils/strings/charstring.h"

#include <gtest/gtest.h>
#include <kelo/memory.h>

#include <cstring>
#include <memory>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "string_text.h"

namespace {

using KUtils::CharString;
using KUtils::CharStringData;

// Counts the renderer core heap calls made while it lives; this test program
// is built with the renderer core's allocator pair.
class HeapDelta {
 public:
  // The counts are differences from this snapshot, so strings made earlier do not matter, but
  // temporaries made while the object lives are counted too.
  HeapDelta() : m_before(kelo::memGetStats()) {}
  uint64_t allocations() const { return kelo::memGetStats().allocations - m_before.allocations; }
  uint64_t reallocations() const {
    return kelo::memGetStats().reallocations - m_before.reallocations;
  }
  uint64_t releases() const { return kelo::memGetStats().releases - m_before.releases; }

 private:
  kelo::MemStats m_before;
};

// Only for strings with a block; an empty string's data() is null and is not tested for here.
int32_t refs(const CharString& s) { return s.data()->references.load(); }


TEST(CharString, ConstructionFromCText) {
  // Null text gives no block, while "" gives a block with a terminator. Both have length 0, so
  // length() cannot tell them apart.
  const CharString none(nullptr);
  EXPECT_EQ(none.data(), nullptr);
  EXPECT_EQ(none.ptr(), nullptr);
  EXPECT_EQ(none.length(), 0);

  const CharString blank("");
  ASSERT_NE(blank.data(), nullptr);
  ASSERT_NE(blank.ptr(), nullptr);
  EXPECT_EQ(blank.ptr()[0], '\0');
  EXPECT_EQ(blank.length(), 0);

  const char source[] = "abc";
  const CharString abc(source);
  EXPECT_NE(abc.ptr(), source);
  EXPECT_STREQ(abc.ptr(), "abc");
  EXPECT_EQ(abc.length(), 3);
  EXPECT_EQ(refs(abc), 1);
  // The block carries the functions that free and resize it; a string made from C text gets the
  // KUtils::Memory pair.
  EXPECT_EQ(abc.data()->release, KUtils::Memory::release);
  EXPECT_EQ(abc.data()->reallocate, KUtils::Memory::reallocate);
}

TEST(CharString, BlockAndTextComeFromTheDeliverableHeap) {
  HeapDelta heap;
  {
    const CharString s("abc");
    EXPECT_EQ(heap.allocations(), 2u);  // block and text
    const CharString copy(s);           // shares, allocates nothing
    EXPECT_EQ(copy.data(), s.data());
    EXPECT_EQ(refs(s), 2);
    EXPECT_EQ(heap.allocations(), 2u);
    // Strings without a block take nothing from the heap, so the two releases below belong to s
    // and copy alone.
    const CharString empty;
    const CharString emptyCopy(empty);
    EXPECT_EQ(emptyCopy.data(), nullptr);
  }
  EXPECT_EQ(heap.releases(), 2u);
}

TEST(CharString, LastCopyFreesOnce) {
  HeapDelta heap;
  auto* s = new CharString("shared");
  const CharString copy(*s);
  // Ends the original before its copy: the count goes from 2 to 1, so nothing may be freed yet.
  delete s;
  EXPECT_EQ(heap.releases(), 0u);
  EXPECT_STREQ(copy.ptr(), "shared");
  EXPECT_EQ(refs(copy), 1);
}

TEST(CharString, AppendCopiesOnWriteOrGrowsInPlace) {
  CharString a("abc");
  CharString b(a);
  {
    HeapDelta heap;
    // a and b share a block here, so writing through b must leave that block to a and build a new
    // one.
    b.append("def");
    EXPECT_EQ(heap.allocations(), 2u);  // b got its own block
    EXPECT_EQ(heap.reallocations(), 0u);
  }
  EXPECT_STREQ(a.ptr(), "abc");
  EXPECT_STREQ(b.ptr(), "abcdef");
  EXPECT_NE(a.data(), b.data());
  EXPECT_EQ(refs(a), 1);
  EXPECT_EQ(refs(b), 1);

  // b is now the sole owner, so the next append keeps the block and only resizes the text buffer.
  const CharStringData* const block = b.data();
  HeapDelta heap;
  b.append(CharString("gh"));
  EXPECT_EQ(b.data(), block);
  EXPECT_EQ(heap.reallocations(), 1u);
  EXPECT_EQ(heap.allocations(), 2u);  // only the temporary source
  EXPECT_STREQ(b.ptr(), "abcdefgh");
}

TEST(CharString, AppendCases) {
  const struct {
    const char* target;
    const char* source;
    const char* expected;  // null: the target stays empty
  } cases[] = {
      {nullptr, nullptr, nullptr}, {"abc", nullptr, "abc"}, {nullptr, "xy", "xy"},
      {"abc", "", "abc"},          {"", "xy", "xy"},        {"abc", "xy", "abcxy"},
  };
  for (const auto& c : cases) {
    // Each case runs through both forms of append, from C text and from a CharString, and both
    // must agree.
    CharString fromText(c.target);
    fromText.append(c.source);
    CharString fromString(c.target);
    fromString.append(CharString(c.source));
    for (const CharString* s : {&fromText, &fromString}) {
      if (c.expected) {
        EXPECT_STREQ(s->ptr(), c.expected) << c.target << " + " << c.source;
      } else {
        EXPECT_EQ(s->data(), nullptr);
      }
    }
  }
}

TEST(CharString, AppendOfItsOwnText) {
  CharString s("abc");
  // The source is the very buffer that grows. If the text moves, a source pointer taken before the
  // resize no longer points at valid text.
  s.append(s);
  EXPECT_STREQ(s.ptr(), "abcabc");
  // Offset 4 in "abcabc" is "bc", so the source is a tail of the target's own text.
  s.append(s.ptr() + 4);
  EXPECT_STREQ(s.ptr(), "abcabcbc");
  CharString copy(s);
  // copy shares the target's block, so this append must unshare first and still read all 8 source
  // characters, giving 16, while copy keeps its 8.
  s.append(copy);
  EXPECT_STREQ(s.ptr(), "abcabcbcabcabcbc");
  EXPECT_STREQ(copy.ptr(), "abcabcbc");
}

TEST(CharString, SetLengthCases) {
  // A length of 0 or less drops the block, a smaller one cuts and a larger one pads with fill.
  // Growing "abc" to 4 with a NUL fill still reads as "abc", since the C text ends at the first
  // NUL.
  const struct {
    const char* initial;
    int n;
    char fill;
    const char* expected;  // null: the string is empty (no block)
  } cases[] = {
      {"abc", 0, '-', nullptr}, {"abc", 0, '\0', nullptr}, {"abc", -3, 'x', nullptr},
      {"abc", 5, '-', "abc--"}, {"abc", 2, '-', "ab"},     {"abc", 3, '-', "abc"},
      {nullptr, 3, 'z', "zzz"}, {"", 2, 'x', "xx"},        {"abc", 4, '\0', "abc"},
  };
  for (const auto& c : cases) {
    // Both on a block of its own and on a shared one, whose other holder
    // must keep its text.
    for (const bool shared : {false, true}) {
      CharString s(c.initial);
      const CharString other = shared ? s : CharString();
      s.setLength(c.n, c.fill);
      const std::string label = std::string(c.initial ? c.initial : "<empty>") + " to " +
                                std::to_string(c.n) + (shared ? " shared" : "");
      if (c.expected) {
        EXPECT_STREQ(s.ptr(), c.expected) << label;
      } else {
        EXPECT_EQ(s.data(), nullptr) << label;
      }
      if (shared) {
        // blockText tells a string without a block from a blank one, so an other holder that lost
        // its block would not pass for "".
        EXPECT_EQ(blockText(other), blockText(CharString(c.initial))) << label;
      }
    }
  }
}

TEST(CharString, SetLengthWithNulFillLeavesRoomToWrite) {
  CharString s;
  s.setLength(4, '\0');
  // detach gives the writable buffer. Index 4 holds the terminator, so the loop may fill indexes 0
  // to 3 and the result is still a valid C text.
  char* buffer = s.detach();
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(buffer[4], '\0');
  for (int i = 0; i < 4; ++i) buffer[i] = static_cast<char>('w' + i);
  EXPECT_STREQ(s.ptr(), "wxyz");
}

TEST(CharString, AssignFromCText) {
  CharString s("abc");
  const char* const own = s.ptr();
  const CharStringData* const block = s.data();
  // Assigning the string's own pointer must change nothing; freeing the old text first would
  // destroy the source.
  s.assign(own);
  EXPECT_EQ(s.data(), block);
  EXPECT_EQ(s.ptr(), own);
  EXPECT_STREQ(s.ptr(), "abc");

  // Source and destination overlap here, so the characters have to be moved to the front before
  // the old text is given up.
  s.assign(s.ptr() + 1);  // a text inside its own buffer
  EXPECT_STREQ(s.ptr(), "bc");

  const CharString copy(s);
  // s shares its block with copy, so the new text goes to another block and copy becomes the sole
  // owner of "bc".
  s.assign("longer text");
  EXPECT_STREQ(s.ptr(), "longer text");
  EXPECT_STREQ(copy.ptr(), "bc");
  EXPECT_EQ(refs(copy), 1);

  s.assign(nullptr);
  EXPECT_EQ(s.data(), nullptr);
}

TEST(CharString, AssignmentShares) {
  CharString a("abc");
  CharString b("xyz");
  HeapDelta heap;
  b = a;
  EXPECT_EQ(b.data(), a.data());
  EXPECT_EQ(refs(a), 2);
  // Two releases are the block and the text of "xyz", whose only holder was b.
  EXPECT_EQ(heap.releases(), 2u);  // xyz was freed

  const CharString& self = b;
  // Neither self-assignment nor assigning a string that already shares the block may change the
  // count, which stays at 2 for a and b.
  b = self;
  b = a;
  EXPECT_EQ(refs(a), 2);

  b = CharString();
  EXPECT_EQ(b.data(), nullptr);
  EXPECT_EQ(refs(a), 1);
}

TEST(CharString, MoveAssignTakesTheBlockOver) {
  CharString a("abc");
  CharString b("xyz");
  const CharStringData* const block = a.data();
  // The single reference changes hands: a is left without a block and the count stays 1 instead of
  // rising to 2.
  b.moveAssign(a);
  EXPECT_EQ(a.data(), nullptr);
  EXPECT_EQ(b.data(), block);
  EXPECT_EQ(refs(b), 1);

  CharString c(b);
  // Unlike the move above, the source keeps its block here, so both strings still count as
  // holders.
  c.moveAssign(b);  // same block: nothing happens
  EXPECT_EQ(b.data(), block);
  EXPECT_EQ(refs(b), 2);

  CharString d(std::move(c));
  EXPECT_EQ(c.data(), nullptr);
  EXPECT_EQ(d.data(), block);
  EXPECT_EQ(refs(d), 2);
}

TEST(CharString, ReserveMakesASoleOwnerOfNPlusOneBytes) {
  CharString empty;
  // Even a string without a block gets one, owned by it alone, so there is a buffer to write to.
  empty.reserve(7, true);
  ASSERT_NE(empty.data(), nullptr);
  EXPECT_EQ(refs(empty), 1);

  CharString alone("abcdef");
  const CharStringData* const block = alone.data();
  alone.reserve(3, false);  // in place: the text survives up to the new size
  EXPECT_EQ(alone.data(), block);
  EXPECT_EQ(std::string(alone.ptr(), 3), "abc");

  for (const bool keep : {true, false}) {
    CharString a("abcdef");
    CharString b(a);
    // b shares a's block and must get its own even though 3 is less than the present length. With
    // keep the text comes along, cut to "abc"; without it the contents are not checked.
    b.reserve(3, keep);
    EXPECT_NE(b.data(), a.data());
    EXPECT_EQ(refs(a), 1);
    EXPECT_STREQ(a.ptr(), "abcdef");
    if (keep) {
      EXPECT_STREQ(b.ptr(), "abc");
    }
    // The four bytes also cover the place of the terminator, so b is not read as C text
    // afterwards.
    std::memcpy(b.detach(), "wxyz", 4);  // n + 1 bytes are writable
    EXPECT_STREQ(a.ptr(), "abcdef");
  }
}

TEST(CharString, DetachUnshares) {
  CharString empty;
  EXPECT_EQ(empty.detach(), nullptr);

  CharString a("abc");
  const char* const own = a.ptr();
  // No copy is made for a sole owner, so the pointer stays the same.
  EXPECT_EQ(a.detach(), own);  // sole owner keeps its buffer

  CharString b(a);
  // With two holders, detach copies the text first; writing through the old buffer would change a
  // as well.
  char* const written = b.detach();
  EXPECT_NE(written, a.ptr());
  written[0] = 'X';
  EXPECT_STREQ(a.ptr(), "abc");
  EXPECT_STREQ(b.ptr(), "Xbc");
  EXPECT_EQ(refs(a), 1);
  EXPECT_EQ(refs(b), 1);
}

TEST(CharString, ConcatCases) {
  const struct {
    const char* a;
    const char* b;
    const char* expected;  // null: empty
  } cases[] = {
      {nullptr, nullptr, nullptr}, {"ab", nullptr, "ab"}, {nullptr, "cd", "cd"},
      {"ab", "cd", "abcd"},        {"", "cd", "cd"},      {"ab", "", "ab"},
  };
  for (const auto& c : cases) {
    const CharString a(c.a);
    const CharString b(c.b);
    const CharString r = CharString::concat(a, b);
    // Compared through blockText, so a result without a block and a blank one count as different.
    // The operands are checked too, as concat must not write into them.
    EXPECT_EQ(blockText(r), c.expected ? c.expected : "<empty>") << c.a << " + " << c.b;
    EXPECT_EQ(blockText(a), c.a ? c.a : "<empty>");
    EXPECT_EQ(blockText(b), c.b ? c.b : "<empty>");
  }

  const CharString a("ab");
  EXPECT_EQ(CharString::concat(a, CharString()).data(), a.data());  // b empty: a itself
  const CharString joined = CharString::concat(a, CharString("cd"));
  EXPECT_NE(joined.data(), a.data());
  // The shared result two checks above was a temporary and has given its reference back, so a is
  // alone again.
  EXPECT_EQ(refs(a), 1);
  EXPECT_EQ(refs(joined), 1);
  EXPECT_STREQ(CharString::concat(a, a).ptr(), "abab");
}

TEST(CharString, ToLowerChangesAsciiLettersOnly) {
  // The characters @ [ ` { sit just outside A-Z and a-z in ASCII, so a range that is off by one
  // would change them. The literals are split after \xC4 because a hex escape would otherwise
  // swallow the following B and C.
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"\xC4" "BC", "\xC4" "bc"},
      {"AZ az @[`{ 09", "az az @[`{ 09"},
      {"\xC0\xDE\xFF", "\xC0\xDE\xFF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    const CharString in(c.in);
    const CharString out = in.toLower();
    EXPECT_STREQ(out.ptr(), c.out);
    EXPECT_STREQ(in.ptr(), c.in);
  }
  EXPECT_EQ(CharString().toLower().data(), nullptr);
}

TEST(CharString, Equality) {
  const CharString abc("abc");
  const CharString copy(abc);
  // Covers equality through a shared block (abc and copy) and through equal text in separate
  // blocks. No block and "" are unequal although both have length 0.
  const struct {
    CharString a;
    CharString b;
    bool equal;
  } cases[] = {
      {CharString(), CharString(), true},
      {CharString(), CharString(""), false},
      {CharString(""), CharString(""), true},
      {abc, copy, true},
      {abc, CharString("abc"), true},
      {abc, CharString("abd"), false},
      {abc, CharString("ab"), false},
      {CharString("a"), CharString("\xE9"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a == c.b, c.equal) << blockText(c.a) << " vs " << blockText(c.b);
    EXPECT_EQ(c.a != c.b, !c.equal) << blockText(c.a) << " vs " << blockText(c.b);
  }
}

TEST(CharStringConcurrency, CopyAndDestroy) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  HeapDelta heap;
  {
    auto original = std::make_unique<CharString>("shared between threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The capture takes a reference on this thread before the worker starts, so the reset below
      // cannot free the block under a worker.
      threads.emplace_back([held = *original] {
        std::vector<CharString> copies;
        for (int i = 0; i < kRounds; ++i) {
          copies.push_back(held);
          // Dropping copies in batches of 16 makes the count rise and fall on all workers at once,
          // 20000 / 16 = 1250 batches on each.
          if (copies.size() == 16) copies.clear();
        }
      });
    }
    // The original goes first: the last copy dies on some worker thread.
    original.reset();
    for (auto& t : threads) t.join();
  }
  // However many copies were made, there was one block and one text, each freed once. A lost
  // decrement would leave no releases.
  EXPECT_EQ(heap.allocations(), 2u);
  EXPECT_EQ(heap.releases(), 2u);
}

TEST(CharStringConcurrency, CopyOnWriteWhileOthersRead) {
  const CharString shared("text");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Workers share one CharString by reference but change only their own copy. "text!" is then
    // cut to t + 1 characters, 1 on the first thread and 4 on the last.
    threads.emplace_back([&shared, t] {
      for (int i = 0; i < 2000; ++i) {
        CharString mine(shared);
        mine.append("!");
        mine.setLength(t + 1, '#');
        EXPECT_EQ(mine.length(), t + 1);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_STREQ(shared.ptr(), "text");
  // Each worker's copies are gone after the joins, so only the original reference is left.
  EXPECT_EQ(refs(shared), 1);
}

}  // namespace

// A sum of lengths past what an int holds is out of memory, never a write
// through a wrapped size (needs over 2 GiB, so it runs on request).
TEST(CharStringLimits, AppendPastTwoGibibytesThrows) {
  if (!std::getenv("PELLORN_LARGE_TESTS")) GTEST_SKIP() << "set PELLORN_LARGE_TESTS=1 to run";
  // 2^30 characters fit an int, but twice as many are 2^31, one more than INT_MAX.
  const std::string half(size_t{1} << 30, 'a');
  KUtils::CharString text(half.c_str());
  // 2^31 characters do not fit an int length.
  EXPECT_THROW(text.append(half.c_str()), std::bad_alloc);
  // The failed append must leave the text as it was, which concat then uses as both operands.
  EXPECT_EQ(text.length(), 1 << 30);
  EXPECT_THROW(KUtils::CharString::concat(text, text), std::bad_alloc);
}
