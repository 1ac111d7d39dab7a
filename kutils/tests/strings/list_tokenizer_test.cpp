/*
 * Checks ListTokenizer, which splits a text at semicolons: start() gives the first token and
 * next() the following ones, until null. Tokens are copied out as they arrive, and over-long input
 * is cut rather than refused.
 */
#include "kutils/strings/list_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> tokens(const char* text) {
  KUtils::ListTokenizer tokenizer;
  std::vector<std::string> out;
  for (const char* t = tokenizer.start(text); t != nullptr; t = tokenizer.next()) out.emplace_back(t);
  // Asking again after the end must give null again.
  EXPECT_EQ(tokenizer.next(), nullptr);  // stays at the end
  return out;
}

using Tokens = std::vector<std::string>;

TEST(ListTokenizer, SkipsEmptyTokens) {
  EXPECT_EQ(tokens("a;;bc;"), (Tokens{"a", "bc"}));
  EXPECT_EQ(tokens(";x"), (Tokens{"x"}));
  EXPECT_EQ(tokens("one"), (Tokens{"one"}));
  EXPECT_EQ(tokens(";;"), Tokens{});
  EXPECT_EQ(tokens(""), Tokens{});
  EXPECT_EQ(tokens(nullptr), Tokens{});
}

TEST(ListTokenizer, CutsLongTokensAndLists) {
  const std::string unbroken(60000, 'q');
  // The rest of an over-long token is dropped, not returned as a second token.
  EXPECT_EQ(tokens(unbroken.c_str()), Tokens{std::string(1023, 'q')});

  const std::string longFirst = std::string(2000, 'a') + ";b";
  EXPECT_EQ(tokens(longFirst.c_str()), (Tokens{std::string(1023, 'a'), "b"}));

  // Only the first 51200 characters of a list are read.
  const std::string beyond = std::string(51199, ';') + "xy;z";
  // The 51199 separators leave room for one more character, so y and z are never seen.
  EXPECT_EQ(tokens(beyond.c_str()), Tokens{"x"});
}

TEST(ListTokenizer, RestartsOnANewList) {
  KUtils::ListTokenizer tokenizer;
  EXPECT_STREQ(tokenizer.start("a;b"), "a");
  // Starting again discards the unread "b".
  EXPECT_STREQ(tokenizer.start("c;d"), "c");
  EXPECT_STREQ(tokenizer.next(), "d");
  EXPECT_EQ(tokenizer.next(), nullptr);
}

}  // namespace
