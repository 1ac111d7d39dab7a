/*
 * Feeds built buffers to readChangeBuffer() and checks the fields it returns, or that it returns
 * nothing for a malformed buffer. The malformed ones form a table whose rows run through one
 * parameterised test. The remaining tests cover the text at the start of a change's data and the
 * names of the codes.
 */
#include "kldx/livelink/change_buffer.h"

#include <gtest/gtest.h>

#include "change_buffer_builder.h"

namespace kldx {
namespace {

using testing::ChangeBufferBuilder;

TEST(ChangeBuffer, ReadsHeaderAndChanges) {
  const auto bytes = ChangeBufferBuilder(42).newPlugin(7, 99, "cam").complete().bytes();
  const auto buffer = readChangeBuffer(bytes);
  // Stops the test here if there is no result, since the lines below dereference it.
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->endIndex, 42u);
  ASSERT_EQ(buffer->changes.size(), 2u);
  EXPECT_EQ(buffer->changes[0].code, AC_NEW_PLUGIN);
  EXPECT_EQ(buffer->changes[0].pluginId, 7u);
  EXPECT_EQ(buffer->changes[0].typeId, 99u);
  EXPECT_EQ(leadingText(buffer->changes[0].data), "cam");
  EXPECT_EQ(buffer->changes[1].code, AC_CHANGE_COMPLETE);
}

TEST(ChangeBuffer, CodeIsTheLowSixBits) {
  // 0xC0 sets the two top bits, which the reader has to mask off. The buffer is accepted although
  // no completing change ends it.
  const auto buffer = readChangeBuffer(ChangeBufferBuilder(1).change(0xC0 | AC_SCENE_SENT, 0).bytes());
  ASSERT_TRUE(buffer);
  EXPECT_EQ(buffer->changes[0].code, AC_SCENE_SENT);
}

// `what` is the failure message and also the source of the test's name, so it has to differ from
// row to row.
struct Rejected {
  const char* what;
  std::vector<uint8_t> bytes;
};

class ChangeBufferRejects : public ::testing::TestWithParam<Rejected> {};

TEST_P(ChangeBufferRejects, Whole) { EXPECT_FALSE(readChangeBuffer(GetParam().bytes)) << GetParam().what; }

// `drop` must not exceed the size, or the unsigned subtraction wraps to a huge length.
std::vector<uint8_t> truncated(std::vector<uint8_t> bytes, size_t drop) {
  bytes.resize(bytes.size() - drop);
  return bytes;
}

std::vector<uint8_t> badMagic() {
  auto bytes = ChangeBufferBuilder(1).complete().bytes();
  // The rest of the buffer stays valid, so only the magic can be the cause of the refusal.
  bytes[0] = 'X';
  return bytes;
}

// The sizes follow the builder's layout, a 16-byte header and 32 bytes ahead of each change's
// data. Two empty changes make 16 + 64 = 80 bytes; cut to 79, the second one's header no longer
// fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ChangeBufferRejects,
    ::testing::Values(
        Rejected{"bad magic", badMagic()},
        Rejected{"15 bytes", truncated(ChangeBufferBuilder(1).bytes(), 1)},
        Rejected{"no changes", ChangeBufferBuilder(1).bytes()},
        Rejected{"last change one byte past the size",
                 truncated(ChangeBufferBuilder(1).complete().newPlugin(3, 4, "n").bytes(), 1)},
        Rejected{"header past the size", truncated(ChangeBufferBuilder(1).complete().complete().bytes(), 1)},
        Rejected{"more changes than bytes", ChangeBufferBuilder(1).complete().bytes(2)},
        Rejected{"huge count", ChangeBufferBuilder(1).complete().bytes(0xFFFFFFFF)},
        Rejected{"negative length", ChangeBufferBuilder(1).change(AC_NOP, 0, 0, {1, 2, 3, 4}, -4).complete().bytes()},
        Rejected{"length beyond 31 bits of sum", ChangeBufferBuilder(1).change(AC_NOP, 0, 0, {}, 0x7FFFFFFF).bytes()}),
    [](const auto& info) {
      // Names of parameterised tests may hold only letters, digits and underscores: "15 bytes"
      // becomes "15_bytes".
      std::string name = info.param.what;
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST(ChangeBuffer, LeadingTextEndsWithinDataAndLimit) {
  using Bytes = std::vector<uint8_t>;
  EXPECT_EQ(leadingText(Bytes{'a', 'b', 0, 'c'}), "ab");
  // Text without its ending zero is refused, not cut at the end of the data.
  EXPECT_FALSE(leadingText(Bytes{'a', 'b'}));
  EXPECT_FALSE(leadingText(Bytes{}));
  // The ending zero counts towards the limit, so the longest accepted text has one character less
  // than kMaxChangeNameLength.
  Bytes atLimit(kMaxChangeNameLength, 'x');
  atLimit.back() = 0;
  EXPECT_EQ(leadingText(atLimit)->size(), kMaxChangeNameLength - 1);
  Bytes pastLimit(kMaxChangeNameLength + 1, 'x');
  pastLimit.back() = 0;
  EXPECT_FALSE(leadingText(pastLimit));
}

TEST(ChangeBuffer, CodeNames) {
  const std::pair<int, const char*> cases[] = {{0, "AC_PLUGIN_DELETED"},   {2, "AC_NEW_PLUGIN"},
                                               {3, "AC_PARAMVALUE_CHANGED"}, {8, "AC_CHANGE_COMPLETE"},
                                               {12, "AC_RENAME_PLUGIN"},      {13, "unknown"},
                                               {-1, "unknown"}};
  for (const auto& [code, name] : cases) EXPECT_STREQ(changeCodeName(code).ptr(), name) << code;
}

}  // namespace
}  // namespace kldx
