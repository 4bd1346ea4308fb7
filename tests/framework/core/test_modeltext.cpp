/*
 * Checks the text rules for instrument model names: digit share, dashed prefixes, base names,
 * digit runs and follow-up option names, and then the edit distance used to compare texts. Most
 * tests are tables of input and expected result, so a rule is best read from rows that differ in
 * one detail. The functions are called on constant texts and share no state, so rows can be added
 * or moved freely.
 */
#include "framework/core/ModelText.h"

#include <gtest/gtest.h>
#include <vector>

namespace test_modeltext {

using namespace Vyr;

TEST(ModelText, DigitShareAndDashes)
{
    // Digits inside parentheses do not count, and empty text gives 0 instead of a division by
    // zero.
    EXPECT_EQ(0.0f, DigitRatio("(123)"));
    EXPECT_EQ(0.0f, DigitRatio(""));
    EXPECT_EQ(0.5f, DigitRatio("A1"));
    // An even split counts as text and not as digits, while "34401A" has five digits in six
    // characters.
    EXPECT_TRUE(IsMostlyText("A1"));
    EXPECT_FALSE(IsMostlyDigits("A1"));
    EXPECT_TRUE(IsMostlyDigits("34401A"));

    EXPECT_TRUE(SharesDashedPrefix("PDL-100", "PDL-100A"));
    EXPECT_TRUE(SharesDashedPrefix("PDL-100A", "PDL"));
    // Without a dash there is no prefix to share, however alike the two texts are.
    EXPECT_FALSE(SharesDashedPrefix("33220A", "33220B"));
    EXPECT_FALSE(SharesDashedPrefix("A-1", "B-1"));
    EXPECT_TRUE(HasDashLSuffix("cpdl-100a-l2"));
    EXPECT_FALSE(HasDashLSuffix("PDL-L5"));
    EXPECT_EQ("PDL", TextBeforeDash("PDL-100A"));
    EXPECT_EQ("33220A", TextBeforeDash("33220A"));
    // The leading number is cut down, not rounded: 33220 gives 33000. A number too large for an
    // int is held at 2147483647, which gives the 2147483000 below.
    EXPECT_EQ(33000, ModelNumberThousands("33220A"));
    EXPECT_EQ(30000, ModelNumberTenThousands("33220A"));
    EXPECT_EQ(7000, ModelNumberThousands("7265-A1"));
    EXPECT_EQ(0, ModelNumberThousands("PDL-100"));
    EXPECT_EQ(2147483000, ModelNumberThousands("99999999999999"));
}

TEST(ModelText, BaseModelNames)
{
    // A single trailing letter goes, so "PDL-100AB" keeps its A. The suffix "-L2" is kept while
    // the letter before it is removed, and "U2004A", which starts with a letter and has no dash,
    // stays whole.
    const std::pair<const char*, const char*> cases[] = {
        {"34401A", "34401"},
        {"U2004A", "U2004A"},
        {"12345", "12345"},
        {"PDL-100A", "PDL-100"},
        {"CPDL-100A-L2", "CPDL-100-L2"},
        {"PDL-100AB", "PDL-100A"},
        {"X-12.5", "X-12"},
        {"", ""},
        {"ABC-", "ABC-"},
        {"A-B", "A-"},
        {"PDL-100", "PDL-100"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, BaseModelName(c.first)) << c.first;
}

TEST(ModelText, DigitRuns)
{
    // The result keeps the dash and at most one character in front of the digits, so "AB7265-X"
    // gives "B7265-". With no digit before the dash it is empty.
    const std::pair<const char*, const char*> before[] = {
        {"7265-A1", "7265-"}, {"X7265-A", "X7265-"}, {"AB7265-X", "B7265-"}, {"AB-7", ""}, {"", ""},
        {"-7265-", "-7265-"}, {"1-", "1-"},          {"A1-B2-", "A1-"},
    };
    for (const auto& c : before)
        EXPECT_EQ(c.second, DigitsBefore(c.first, "-")) << c.first;
    EXPECT_EQ("12", DigitsAfterLast("CH12", "H"));
    EXPECT_EQ("", DigitsAfterLast("A-B7", "-"));
    // The second argument is a set of characters, not a substring: "B-" does not occur in "A-B7",
    // but the last character of the set is the B, and 7 follows it.
    EXPECT_EQ("7", DigitsAfterLast("A-B7", "B-"));
    EXPECT_EQ("", DigitsAfterLast("", "H"));
    EXPECT_EQ("", DigitsAfterLast("CH12", "Q"));
}

TEST(ModelText, OptionSequences)
{
    using Texts = std::vector<std::string>;
    // An option ending in a number yields the next number, the next letter, and that letter with
    // 1. A name without an option starts at A, and the last row must pass the int limit without
    // wrapping.
    const std::pair<const char*, Texts> cases[] = {
        {"7265-A1", {"7265-A2", "7265-B", "7265-B1"}},
        {"34401A", {"34401A1", "34401B", "34401B1"}},
        {"7265", {"7265A", "7265A1"}},
        {"7204L1A", {"7204L1A1", "7204L1B", "7204L1B1"}},
        {"7204L", {"7204LA", "7204LA1"}},
        {"12.5", {}},
        {"", {}},
        {"5A2147483647", {"5A2147483648", "5B", "5B1"}},
    };
    for (const auto& c : cases) {
        StringList out;
        // An entry placed beforehand shows that the function appends and does not clear the list.
        out.Append("kept");
        ParseModelOptions(out, c.first);
        Texts got(out.begin(), out.end());
        Texts expected{"kept"};
        expected.insert(expected.end(), c.second.begin(), c.second.end());
        EXPECT_EQ(expected, got) << c.first;
    }
}

TEST(StringSimilarity, DistanceAndSimilarity)
{
    struct Case
    {
        const char* a;
        const char* b;
        int distance;
    };
    // Swapping two neighbours costs 1, as in "xab" and "xba", but at the very start of the text it
    // costs 2, as in "ab" and "ba".
    const Case cases[] = {{"flaw", "lawn", 2}, {"ab", "ba", 2},    {"xab", "xba", 1},
                          {"", "abc", 3},      {"abc", "", 3},     {"kitten", "sitting", 3},
                          {"same", "same", 0}, {"abcd", "acbd", 1}};
    for (const auto& c : cases)
        EXPECT_EQ(c.distance, StringSimilarity::Distance(c.a, c.b)) << c.a << " / " << c.b;
    EXPECT_EQ(0.0f, StringSimilarity::Similarity("abc", ""));
    EXPECT_EQ(1.0f, StringSimilarity::Similarity("", ""));
    // Similarity is 1 minus the distance divided by the longer length, here one change in three
    // characters.
    EXPECT_FLOAT_EQ(1.0f - 1.0f / 3.0f, StringSimilarity::SimilarityNoCase("ABC", "abd"));
    EXPECT_EQ(1.0f, StringSimilarity::ExactNoCase("Model", "mODEL"));
    EXPECT_EQ(0.0f, StringSimilarity::ExactNoCase("Model", "Models"));
    EXPECT_EQ(-2, StringSimilarity::Min3(3, -2, 0));
}

} // namespace test_modeltext
