/*
 * Tests the header list of the HTTP library: names that resolve to an integer atom or stay
 * strings, entries that are added, replaced, removed, copied and moved, and failures kept as a
 * flag on the list. A test fills its own local Headers through set or setAndInspect and reads it
 * back through find, enumerate or the entries helper, so no state passes between tests. A negative
 * iterator index stands for the end of a list as well as for a failed or fruitless call.
 */
#include "morvo_networking/http_headers.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace Morvo::Networking {
namespace {

// Name and value of every entry, in list order.
std::vector<std::pair<std::string, std::string>> entries(const Headers& headers) {
  std::vector<std::pair<std::string, std::string>> out;
  for (Headers::const_iterator it = headers.enumerate(); it.index >= 0; it.next()) out.emplace_back(it.keyName(), it.value);
  return out;
}

// Appends even when the name is already present (the last argument asks for no replacement); -1
// takes a length up to the terminating NUL. The returned iterator is dropped, so a failure shows
// only in the flags.
void set(Headers& headers, const char* name, const char* value) { headers.setAndInspect(name, -1, value, -1, false); }

// The length decides how much of the name counts: "Hostname" with 4 is "Host" and resolves, with
// -1 it is unknown. A null name gives None, which is distinct from Unknown.
TEST(HttpAtom, RecognisesTheSevenNamesInAnyCase) {
  const struct {
    const char* name;
    int length;
    int32_t atom;
  } cases[] = {
      {"content-length", -1, Atom::ContentLength}, {"CONTENT-TYPE", -1, Atom::ContentType},
      {"Connection", -1, Atom::Connection},        {"hOsT", -1, Atom::Host},
      {"Location", -1, Atom::Location},            {"user-agent", -1, Atom::UserAgent},
      {"X-Forwarded-For", -1, Atom::XForwardedFor}, {"Hostname", 4, Atom::Host},
      {"Hostname", -1, Atom::Unknown},             {"Hos", -1, Atom::Unknown},
      {"X-Custom", -1, Atom::Unknown},             {nullptr, -1, Atom::None},
  };
  // A null char pointer must not be streamed, hence the substitute text for the null case.
  for (const auto& c : cases) EXPECT_EQ(Atom::fromString(c.name, c.length).value, c.atom) << (c.name ? c.name : "null");
  EXPECT_STREQ(Atom(Atom::UserAgent).toString(), "User-Agent");
  EXPECT_STREQ(Atom(Atom::None).toString(), "");
  EXPECT_EQ(Atom(2).toString(), nullptr);
  EXPECT_EQ(Atom(Atom::Unknown).toString(), nullptr);
}

TEST(HttpHeaders, KnownNamesAreOneNameWhateverTheSpelling) {
  Headers headers;
  set(headers, "Host", "example");
  set(headers, "x-custom", "yes");
  set(headers, "X-Customer", "no");
  const Headers::const_iterator host = headers.find("HOST", -1);
  ASSERT_EQ(host.index, 0);
  EXPECT_EQ(host.atom, Atom::Host);
  EXPECT_STREQ(host.value, "example");
  // An atom goes through the same pointer parameter as a string. Length 0 or -2 is accepted with
  // it, while a positive length is an error (see the table of invalid names below).
  EXPECT_EQ(headers.find(Atom(Atom::Host).asName(), 0).index, 0);
  EXPECT_EQ(headers.find(Atom(Atom::Host).asName(), -2).index, 0);
  // "X-Custom" is a prefix of the third entry's name, so a comparison that stopped at the shorter
  // length would confuse the two.
  const Headers::const_iterator custom = headers.find("X-Custom", -1);
  EXPECT_EQ(custom.index, 1);
  EXPECT_STREQ(custom.value, "yes");
  EXPECT_TRUE(custom.keyMatches("X-CUSTOM", -1));
  EXPECT_FALSE(custom.keyMatches("X-Customer", -1));
  EXPECT_FALSE(custom.keyMatches(Atom(Atom::Host).asName(), 0));
  EXPECT_TRUE(host.keyMatches("host", -1));
  EXPECT_TRUE(host.keyMatches(Atom(Atom::Host).asName(), 0));
  EXPECT_EQ(headers.getFlags() & Headers::Error, 0u);
  // An atom never matches a string key and a string never matches an atom.
  EXPECT_EQ(headers.find("Location", -1).index, -1);
}

TEST(HttpHeaders, InvalidNamesAndValuesSetTheStickyErrorFlag) {
  const struct {
    const char* name;
    int nameLength;
    const char* value;
    int valueLength;
  } invalid[] = {
      {nullptr, -1, "v", -1},                  // null name
      {Atom(Atom::Host).asName(), 3, "v", -1},  // atom with a length
      {"", -1, "v", -1},                        // empty name
      {"Name", 0, "v", -1},                     // zero length
      {"Name", -1, "v", -3},                    // bad value length
      {"Name", -1, nullptr, 4},                 // null value with a length
  };
  for (const auto& c : invalid) {
    Headers headers;
    // A refused call adds nothing and returns index -1. The valid set that follows must not hide
    // the failure: the flag stays until clear() resets it, so a caller can make many calls and
    // check once.
    const Headers::const_iterator it = headers.setAndInspect(c.name, c.nameLength, c.value, c.valueLength, false);
    EXPECT_EQ(it.index, -1);
    EXPECT_EQ(headers.count(), 0);
    EXPECT_TRUE(headers.getFlags() & Headers::Error);
    set(headers, "Later", "ok");
    EXPECT_TRUE(headers.getFlags() & Headers::Error);
    headers.clear();
    EXPECT_FALSE(headers.getFlags() & Headers::Error);
  }
  Headers lookup;
  lookup.find(nullptr, -1);
  EXPECT_TRUE(lookup.getFlags() & Headers::Error);
}

// With three entries and index 0 removed, "Third" takes slot 0 and "Second" keeps slot 1. List
// order is therefore insertion order only until something is removed.
TEST(HttpHeaders, RemovalMovesTheLastEntryIntoTheGap) {
  Headers headers;
  set(headers, "First", "1");
  set(headers, "Second", "2");
  set(headers, "Third", "3");
  headers.remove("first", -1);
  const std::vector<std::pair<std::string, std::string>> expected{{"Third", "3"}, {"Second", "2"}};
  EXPECT_EQ(entries(headers), expected);
  headers.remove("Missing", -1);
  EXPECT_EQ(entries(headers), expected);
}

TEST(HttpHeaders, ReplaceReusesTheFirstEntryAndNamesMayRepeat) {
  Headers headers;
  set(headers, "Accept", "a");
  set(headers, "accept", "b");
  EXPECT_EQ(headers.count(), 2);
  // Replacing changes the value at index 0 and keeps the spelling stored first, so "ACCEPT"
  // appears nowhere. The second entry of the same name is left alone.
  const Headers::const_iterator replaced = headers.setAndInspect("ACCEPT", -1, "c", -1, true);
  EXPECT_EQ(replaced.index, 0);
  const std::vector<std::pair<std::string, std::string>> expected{{"Accept", "c"}, {"accept", "b"}};
  EXPECT_EQ(entries(headers), expected);
  // An explicit length takes only that many bytes of name and value.
  const Headers::const_iterator cut = headers.setAndInspect("Range: x", 5, "bytes=0-9 and more", 9, false);
  EXPECT_STREQ(cut.keyName(), "Range");
  EXPECT_STREQ(cut.value, "bytes=0-9");
  // A value of length 0 is stored as null and reads as "".
  EXPECT_STREQ(headers.setAndInspect("Empty", -1, "ignored", 0, false).value, "");
}

// A lone quote is too short to be a pair and is kept. An opening quote without its partner reports
// index -1, yet the entry is added with an empty value, which is why the count is 1 in every case.
TEST(HttpHeaders, UnquoteModeStripsOnlyMatchingQuotes) {
  const struct {
    const char* value;
    int index;
    const char* stored;
  } cases[] = {
      {"\"word\"", 0, "word"},
      {"\"", 0, "\""},
      {"\"\"", 0, ""},
      {"plain", 0, "plain"},
      {"\"open", -1, ""},
  };
  for (const auto& c : cases) {
    Headers headers;
    headers.setUnquoteValuesIfNeeded();
    const Headers::const_iterator it = headers.setAndInspect("Name", -1, c.value, -1, false);
    EXPECT_EQ(it.index, c.index) << c.value;
    ASSERT_EQ(headers.count(), 1);
    EXPECT_STREQ(headers.enumerate().value, c.stored) << c.value;
  }
}

// The mode set first stays, and asking for the other one sets Error. External strings can also be
// refused because the list already has an entry.
TEST(HttpHeaders, ModesExcludeEachOther) {
  Headers filled;
  set(filled, "A", "1");
  filled.setUseExternalStrings();
  EXPECT_TRUE(filled.getFlags() & Headers::Error);
  EXPECT_FALSE(filled.getFlags() & Headers::ExternalStrings);

  Headers external;
  external.setUseExternalStrings();
  external.setUnquoteValuesIfNeeded();
  EXPECT_TRUE(external.getFlags() & Headers::Error);
  EXPECT_FALSE(external.getFlags() & Headers::UnquoteValues);

  Headers unquoting;
  unquoting.setUnquoteValuesIfNeeded();
  unquoting.setUseExternalStrings();
  EXPECT_TRUE(unquoting.getFlags() & Headers::Error);
}

TEST(HttpHeaders, ExternalStringsAreSharedAndCopiesCanOwnThem) {
  std::string name = "X-Name";
  std::string value = "first";
  Headers external;
  external.setUseExternalStrings();
  set(external, name.c_str(), value.c_str());
  set(external, "Host", value.c_str());
  // Equal pointers, not just equal text: the list refers to the caller's characters, so those must
  // outlive it and its shared copies.
  EXPECT_EQ(external.enumerate().value, value.c_str());

  Headers shared;
  shared.copy(external, false);
  Headers owned;
  owned.copy(external, true);
  EXPECT_TRUE(shared.getFlags() & Headers::ExternalStrings);
  EXPECT_FALSE(owned.getFlags() & Headers::ExternalStrings);
  // Writes in place without reallocating, so the pointers held by the lists stay valid. The shared
  // copy sees the change, the owning copy keeps the old text.
  value[0] = 'F';
  EXPECT_STREQ(shared.find("x-name", -1).value, "First");
  EXPECT_STREQ(owned.find("x-name", -1).value, "first");
  EXPECT_STREQ(owned.find(Atom(Atom::Host).asName(), 0).value, "first");
}

TEST(HttpHeaders, MovesLeaveTheSourceEmptyAndKeepTheErrorFlag) {
  Headers source;
  set(source, "A", "1");
  // A null name raises Error on the source, which gives the move a flag to carry along.
  source.find(nullptr, 0);
  Headers target;
  set(target, "Old", "x");
  target.moveAssign(source);
  EXPECT_EQ(source.count(), 0);
  EXPECT_EQ(entries(target), (std::vector<std::pair<std::string, std::string>>{{"A", "1"}}));
  EXPECT_TRUE(target.getFlags() & Headers::Error);

  Headers moved(std::move(target));
  EXPECT_EQ(target.count(), 0);
  EXPECT_EQ(moved.count(), 1);
  EXPECT_TRUE(moved.getFlags() & Headers::Error);
}

TEST(HttpHeaders, IteratorEndsCleanlyAndReadsIntegers) {
  Headers headers;
  EXPECT_EQ(headers.enumerate().index, -1);
  set(headers, "Content-Length", "1234");
  Headers::const_iterator it = headers.enumerate();
  int value = 0;
  EXPECT_TRUE(it.valueAsInt(value));
  EXPECT_EQ(value, 1234);
  // Stepping past the last entry resets every field, and a further step stays at the end, so a
  // loop may test index alone.
  it.next();
  EXPECT_EQ(it.index, -1);
  EXPECT_EQ(it.atom, -1);
  EXPECT_EQ(it.key, 0u);
  EXPECT_EQ(it.value, nullptr);
  EXPECT_EQ(it.keyName(), nullptr);
  it.next();
  EXPECT_EQ(it.index, -1);

  const struct {
    const char* text;
    bool ok;
    int value;
  } numbers[] = {{"-17", true, -17},       {"+5", true, 5},        {"12x", false, 0},
                 {" 12", false, 0},        {"", false, 0},         {"99999999999", false, 0},
                 {"2147483647", true, INT32_MAX}};
  // The whole text has to be a number: a sign is accepted, a leading space or trailing letter is
  // not. 2147483647 still fits an int, 99999999999 does not.
  for (const auto& n : numbers) {
    Headers one;
    set(one, "N", n.text);
    int out = 0;
    EXPECT_EQ(one.enumerate().valueAsInt(out), n.ok) << n.text;
    EXPECT_EQ(out, n.value) << n.text;
  }
}

}  // namespace
}  // namespace Morvo::Networking
