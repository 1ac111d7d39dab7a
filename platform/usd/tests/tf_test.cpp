/*
 * Tests interned tokens, dictionary order, path text helpers and the diagnostic macros, none of
 * which needs a stage. The token tests compare the addresses of texts as well as the tokens, since
 * equal tokens are expected to share one stored text.
 */
#include "pxr/base/tf/pathUtils.h"
#include "pxr/base/tf/stringUtils.h"
#include "pxr/base/tf/token.h"
#include "usd/diagnostics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <thread>

PXR_NAMESPACE_USING_DIRECTIVE

TEST(TfToken, EqualTextsShareOneRecord) {
    const TfToken a("kelo:frame");
    // Joined at run time, so a shared address below cannot come from the compiler merging equal
    // literals.
    const TfToken b(std::string("kelo:") + "frame");
    EXPECT_EQ(a, b);
    // This compares pointers, not characters.
    EXPECT_EQ(a.GetText(), b.GetText());
    EXPECT_EQ(a.Hash(), b.Hash());
    EXPECT_NE(a, TfToken("kelo:frames"));
    EXPECT_TRUE(TfToken().IsEmpty());
    EXPECT_STREQ(TfToken().GetText(), "");
    EXPECT_EQ(TfToken(""), TfToken());
    EXPECT_EQ(TfToken("x", TfToken::Immortal), TfToken("x"));
}

TEST(TfToken, MapsIterateInTextOrderWithTheEmptyTokenFirst) {
    std::map<TfToken, int> map{{TfToken("b"), 1}, {TfToken("a"), 2}, {TfToken(), 3}, {TfToken("ab"), 4}};
    std::vector<std::string> order;
    for (const auto& entry : map) order.push_back(entry.first.GetString());
    EXPECT_EQ(order, (std::vector<std::string>{"", "a", "ab", "b"}));
}

TEST(TfTokenConcurrency, EightThreadsInternOneTextAsOneToken) {
    constexpr int kThreads = 8;
    // Sized before the threads start, so each thread writes only to its own slot and no lock is
    // needed.
    std::vector<const char*> seen(kThreads);
    std::vector<std::vector<const char*>> many(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &seen, &many] {
            seen[t] = TfToken("concurrent:shared").GetText();
            for (int i = 0; i < 500; ++i) many[t].push_back(TfToken("concurrent:" + std::to_string(i)).GetText());
        });
    for (auto& thread : threads) thread.join();
    for (int t = 1; t < kThreads; ++t) {
        EXPECT_EQ(seen[t], seen[0]);
        // Compares 500 addresses one by one, not their texts.
        EXPECT_EQ(many[t], many[0]);
    }
}

TEST(TfDictionaryLessThan, SortsAsTheDictionaryDoes) {
    // Letters compare without case first, and case only breaks ties: Albert, albert, baby, Bert.
    // Digits compare as numbers, so file2 precedes file10; of equal numbers the one with fewer
    // leading zeros comes first.
    const std::vector<std::string> expected{"abacus", "Albert", "albert", "baby", "Bert",
                                            "file01", "file001", "file2", "file10"};
    std::vector<std::string> shuffled{"file10", "baby", "albert", "file001", "Bert",
                                      "file2", "Albert", "abacus", "file01"};
    std::sort(shuffled.begin(), shuffled.end(), TfDictionaryLessThan());
    EXPECT_EQ(shuffled, expected);
    TfDictionaryLessThan less;
    EXPECT_TRUE(less("a2", "a10"));
    EXPECT_FALSE(less("a10", "a2"));
    // std::sort needs a strict order, in which nothing is less than itself.
    EXPECT_FALSE(less("same", "same"));
    EXPECT_TRUE(less("a", "ab"));
}

TEST(TfPathUtils, NormalisesJoinsAndSplits) {
    struct Case {
        const char* in;
        const char* normal;
    };
    // Empty text becomes ".", the root has no parent to climb to, a leading ".." stays, and
    // backslashes become slashes.
    for (const Case& c : {Case{"a/./b/../c", "a/c"}, Case{"", "."}, Case{"/../a", "/a"}, Case{"../a/..", ".."},
                          Case{"a\\b\\..\\c", "a/c"}, Case{"//a//b/", "/a/b"}})
        EXPECT_EQ(TfNormPath(c.in), c.normal) << c.in;
    EXPECT_EQ(TfStringCatPaths("/scene/shots", "../tex/a.png"), "/scene/tex/a.png");
    // An absolute second path replaces the first.
    EXPECT_EQ(TfStringCatPaths("/scene", "/abs/a.png"), "/abs/a.png");
    EXPECT_EQ(TfGetPathName("C:\\scenes\\a.usda"), "C:\\scenes\\");
    EXPECT_EQ(TfGetBaseName("C:\\scenes\\a.usda"), "a.usda");
    EXPECT_EQ(TfGetBaseName("/a/b/"), "b");
    EXPECT_TRUE(TfIsRelativePath("a/b"));
    // A leading backslash also makes a path absolute.
    EXPECT_FALSE(TfIsRelativePath("\\a"));
}

TEST(TfDiagnostics, CodingErrorsReachTheCaptureAndFatalErrorsThrow) {
    pellorn::usd::DiagnosticCapture capture;
    TF_CODING_ERROR("bad %s %d", "value", 3);
    TF_WARN("careful");
    // A failed verify counts as a coding error, which makes 2 with the one above.
    EXPECT_FALSE(TF_VERIFY(1 + 1 == 3));
    EXPECT_EQ(capture.Count(TfDiagnosticType::CodingError), 2u);
    EXPECT_EQ(capture.Count(TfDiagnosticType::Warning), 1u);
    EXPECT_TRUE(capture.Contains("bad value 3"));
    EXPECT_THROW(TF_FATAL_ERROR("null %s", "stage"), TfFatalError);
}
