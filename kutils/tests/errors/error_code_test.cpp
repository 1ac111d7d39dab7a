/*
 * Builds chains of error records and checks their text, their reference counts and who owns which
 * record. An ErrorCode is a counted handle to the newest record, and each record links to the
 * cause behind it; a null handle means success. Tests often keep a raw record pointer to see
 * whether an operation moved, shared or copied a record, so some handle must still hold that
 * record when the pointer is used. ExceptionMsg is covered at the end.
 */
#include "kutils/errors/error_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kutils/errors/exception_msg.h"

namespace {

using KUtils::ErrorCode;
using KUtils::ErrorRecord;

// [RIFile::ParseTag] -14: uncompress() failed (3). | 2
ErrorCode exampleChain() {
  ErrorCode root(nullptr, 2, nullptr);
  ErrorCode chain;
  ErrorCode::wrap(chain, root, "RIFile::ParseTag", -14, "uncompress() failed (%i).", 3);
  return chain;
}
const char kExampleText[] = "[RIFile::ParseTag] -14: uncompress() failed (3). | 2";

std::string errorText(const ErrorCode& e, int size) {
  // The extra byte and the # filling expose a bad write: a text without a terminator inside the
  // given size comes back with extra characters and fails the comparison.
  std::string buffer(static_cast<size_t>(size) + 1, '#');
  e.getErrorText(buffer.data(), size);
  return buffer.substr(0, buffer.find('\0'));
}

TEST(ErrorCode, SuccessIsNull) {
  const ErrorCode ok;
  EXPECT_FALSE(ok);
  EXPECT_EQ(ok.head(), nullptr);
  EXPECT_STREQ(ok.toString().ptr(), "No error");
  EXPECT_EQ(errorText(ok, 64), "No error");
  // Size includes the terminator, so 3 bytes leave room for two characters. The success text is
  // cut at any character, unlike the pieces of a chain.
  EXPECT_EQ(errorText(ok, 3), "No");
  for (int n = -1; n < 3; ++n) EXPECT_EQ(ok.getErrorCode(n), 0);
}

TEST(ErrorCode, NewRecord) {
  const ErrorCode e("Where::here", -7, "%s=%d", "x", 42);
  ASSERT_TRUE(e);
  const ErrorRecord* r = e.head();
  EXPECT_STREQ(r->where, "Where::here");
  EXPECT_EQ(r->code, -7);
  EXPECT_STREQ(r->message, "x=42");
  EXPECT_EQ(r->inner, nullptr);
  EXPECT_EQ(r->references, 1);
  EXPECT_NE(r->deleter, nullptr);

  const ErrorCode empty(nullptr, 0, nullptr);
  EXPECT_TRUE(empty);  // code 0 is still an error
  EXPECT_EQ(empty.head()->where, nullptr);
  EXPECT_STREQ(empty.head()->message, "");
}

TEST(ErrorCode, MessagesAreCutAt510Characters) {
  const std::string long_text(600, 'm');
  const ErrorCode made("W", 1, "%s", long_text.c_str());
  const ErrorCode factory = KUtils::makeErrorCode("W", 1, "%s", long_text.c_str());
  ErrorCode added;
  // The result is the full formatted length, 600, not the 510 characters that are stored.
  EXPECT_EQ(ErrorCode::addError(added, "W", 1, "%s", long_text.c_str()), 600);
  // The cast is needed because all elements of the braced list must have one type, and added is
  // the only one that is not const.
  for (const ErrorCode* e : {&made, &factory, static_cast<const ErrorCode*>(&added)}) {
    EXPECT_EQ(std::string(e->head()->message), long_text.substr(0, 510));
  }
}

TEST(ErrorCode, MakeErrorCodeEqualsTheConstructor) {
  const ErrorCode a("W", 3, "value %d of %s", 5, "ten");
  const ErrorCode b = KUtils::makeErrorCode("W", 3, "value %d of %s", 5, "ten");
  EXPECT_STREQ(a.toString().ptr(), b.toString().ptr());
  // Compares addresses, not characters: both records must point at the same "W", which a private
  // copy in each would not give.
  EXPECT_EQ(b.head()->where, a.head()->where);
  EXPECT_EQ(b.head()->references, 1);
  const ErrorCode c = KUtils::makeErrorCode(nullptr, 4, nullptr);
  EXPECT_STREQ(c.head()->message, "");
  EXPECT_STREQ(c.toString().ptr(), "4");
}

TEST(ErrorCode, ChainText) {
  // A null where leaves out the brackets, but an empty one prints "[]". An empty message also
  // drops the ": " after the code.
  const struct {
    const char* where;
    int32_t code;
    const char* message;
    const char* expected;
  } cases[] = {
      {nullptr, 5, "", "5"},
      {"W", 5, "", "[W] 5"},
      {nullptr, -3, "bad", "-3: bad"},
      {"", 0, "m", "[] 0: m"},
  };
  for (const auto& c : cases) {
    const ErrorCode e(c.where, c.code, "%s", c.message);
    EXPECT_STREQ(e.toString().ptr(), c.expected);
    EXPECT_EQ(errorText(e, 64), c.expected);
  }

  const ErrorCode chain = exampleChain();
  EXPECT_STREQ(chain.toString().ptr(), kExampleText);
  EXPECT_EQ(chain.toString().length(), static_cast<int>(std::strlen(kExampleText)));
}

TEST(ErrorCode, ChainTextIntoABufferKeepsWholePieces) {
  const ErrorCode chain = exampleChain();
  // The where piece has 19 characters and the code piece 29, so with the terminator they need 20
  // and then 49 bytes. Output stops at the first piece that does not fit; only the separator may
  // be cut, so 50 bytes end in its first space and 52 hold all three of its characters.
  const struct {
    int size;
    const char* expected;
  } cases[] = {
      {1, ""},
      {10, ""},   // "[RIFile::ParseTag] " needs 20 bytes
      {19, ""},
      {20, "[RIFile::ParseTag] "},
      {48, "[RIFile::ParseTag] "},  // the code piece needs 30 of the 29 left
      {49, "[RIFile::ParseTag] -14: uncompress() failed (3)."},
      {50, "[RIFile::ParseTag] -14: uncompress() failed (3). "},  // a cut separator
      {52, "[RIFile::ParseTag] -14: uncompress() failed (3). | "},
      {53, kExampleText},
      {512, kExampleText},
  };
  for (const auto& c : cases) EXPECT_EQ(errorText(chain, c.size), c.expected) << c.size;

  char untouched[4] = "abc";
  // With size 0 not even a terminator is written.
  chain.getErrorText(untouched, 0);
  EXPECT_STREQ(untouched, "abc");
}

TEST(ErrorCode, GetErrorCodeWalksTheChain) {
  ErrorCode e(nullptr, 1, nullptr);
  ErrorCode::addError(e, nullptr, 2, nullptr);
  ErrorCode::addError(e, nullptr, 3, nullptr);
  // addError puts the new record in front, so position 0 is the latest code. Past the end the
  // result is 0, which looks the same as a record with code 0.
  const int32_t expected[] = {3, 2, 1, 0, 0};
  for (int n = 0; n < 5; ++n) EXPECT_EQ(e.getErrorCode(n), expected[n]) << n;
  EXPECT_EQ(ErrorCode(nullptr, 9, nullptr).getErrorCode(1), 0);
}

TEST(ErrorCode, WrapMovesTheInnerChain) {
  ErrorCode inner("Inner", 1, "cause");
  const ErrorRecord* const cause = inner.head();
  ErrorCode result("Old", 9, nullptr);  // released by the wrap
  ErrorCode::wrap(result, inner, "Outer", 2, "context %d", 7);
  EXPECT_FALSE(inner);
  ASSERT_TRUE(result);
  EXPECT_EQ(result.head()->inner, cause);
  EXPECT_EQ(cause->references, 1);  // the move added no reference
  EXPECT_STREQ(result.toString().ptr(), "[Outer] 2: context 7 | [Inner] 1: cause");

  ErrorCode success;
  ErrorCode alone;
  ErrorCode::wrap(alone, success, "Outer", 3, nullptr);
  EXPECT_EQ(alone.head()->inner, nullptr);
  EXPECT_STREQ(alone.toString().ptr(), "[Outer] 3");

  // Result and inner are the same object here, so the old chain must be taken out before the
  // result is overwritten; otherwise the [Outer] record would be lost.
  ErrorCode::wrap(alone, alone, "Again", 4, nullptr);  // wrapping itself
  EXPECT_STREQ(alone.toString().ptr(), "[Again] 4 | [Outer] 3");
}

TEST(ErrorCode, WrapOfASharedChainKeepsItForTheOtherHolder) {
  const ErrorCode base("Base", 1, nullptr);
  ErrorCode copy(base);
  EXPECT_EQ(base.head()->references, 2);
  ErrorCode result;
  // The wrap empties copy and hands its reference to the link, so the count stays at 2. Clearing
  // result then frees the Outer record, which gives up the link's reference and leaves base with
  // 1.
  ErrorCode::wrap(result, copy, "Outer", 2, nullptr);
  EXPECT_EQ(result.head()->inner, base.head());
  EXPECT_EQ(base.head()->references, 2);  // now held by base and by the link
  result = ErrorCode();
  EXPECT_EQ(base.head()->references, 1);
  EXPECT_STREQ(base.toString().ptr(), "[Base] 1");
}

TEST(ErrorCode, AddErrorPushesInPlace) {
  ErrorCode e;
  // Returns the length of the formatted message: 3 for "abc", 5 for "12345".
  EXPECT_EQ(ErrorCode::addError(e, "First", 1, "%s", "abc"), 3);
  const ErrorRecord* const first = e.head();
  EXPECT_EQ(ErrorCode::addError(e, "Second", 2, "%d", 12345), 5);
  EXPECT_EQ(e.head()->inner, first);
  EXPECT_EQ(first->references, 1);
  EXPECT_STREQ(e.toString().ptr(), "[Second] 2: 12345 | [First] 1: abc");
}

TEST(ErrorCode, SharingCopiesCountReferences) {
  ErrorCode a = exampleChain();
  const ErrorRecord* const head = a.head();
  {
    const ErrorCode b(a);
    ErrorCode c;
    c = b;
    EXPECT_EQ(c.head(), head);
    // The three holders are a, b and c. Moving c into d passes its reference on, so the count
    // stays at 3 until the block ends.
    EXPECT_EQ(head->references, 3);
    c = a;  // same head: nothing changes
    const ErrorCode& self = c;
    c = self;
    EXPECT_EQ(head->references, 3);
    ErrorCode d(std::move(c));
    EXPECT_FALSE(c);
    EXPECT_EQ(head->references, 3);
  }
  EXPECT_EQ(head->references, 1);
  // Handles count on the head record alone; the inner record is held just by the link from the
  // head.
  EXPECT_EQ(head->inner->references, 1);
  a = ErrorCode("Other", 1, nullptr);  // frees the example chain
  EXPECT_STREQ(a.toString().ptr(), "[Other] 1");
}

TEST(ErrorCode, CopyPutsADeepCopyInFront) {
  const ErrorCode source = exampleChain();
  ErrorCode destination("Dest", 7, "tail");
  const ErrorRecord* const oldHead = destination.head();
  ErrorCode::copy(destination, source);
  std::string expected = kExampleText;
  expected += " | [Dest] 7: tail";
  EXPECT_STREQ(destination.toString().ptr(), expected.c_str());
  // New records, the source untouched.
  EXPECT_NE(destination.head(), source.head());
  EXPECT_NE(destination.head()->inner, source.head()->inner);
  // The two source records are duplicated and the old head is linked behind them unchanged, still
  // with its single reference.
  EXPECT_EQ(destination.head()->inner->inner, oldHead);
  EXPECT_EQ(oldHead->references, 1);
  EXPECT_EQ(source.head()->references, 1);
  EXPECT_EQ(destination.head()->references, 1);

  const ErrorRecord* const before = destination.head();
  ErrorCode::copy(destination, ErrorCode());
  EXPECT_EQ(destination.head(), before);

  ErrorCode twice("Self", 1, nullptr);
  // The source chain must be read as it was before the new record is linked in front; the result
  // is two records, not a chain that runs into itself.
  ErrorCode::copy(twice, twice);
  EXPECT_STREQ(twice.toString().ptr(), "[Self] 1 | [Self] 1");
}

TEST(ExceptionMsg, FormatsAndCutsTheMessage) {
  try {
    throw KUtils::ExceptionMsg("[%s] Could not allocate %d", "Block", 16);
  } catch (const KUtils::ExceptionMsg& e) {
    EXPECT_STREQ(e.getMessage(), "[Block] Could not allocate 16");
  }
  const std::string long_text(2000, 'e');
  const KUtils::ExceptionMsg cut("%s", long_text.c_str());
  EXPECT_EQ(std::string(cut.getMessage()), long_text.substr(0, 1023));
  const KUtils::ExceptionMsg copy(cut);
  // Each exception owns its text, so a copy stays readable after the original is gone.
  EXPECT_NE(copy.getMessage(), cut.getMessage());
  EXPECT_STREQ(copy.getMessage(), cut.getMessage());
  EXPECT_STREQ(KUtils::ExceptionMsg(nullptr).getMessage(), "");
}

}  // namespace
