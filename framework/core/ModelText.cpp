/*
 * Takes model texts apart by scanning for digits, ASCII letters and dashes, and scores how alike
 * two texts are. The mostly-digits and mostly-text tests share one digit ratio, and the rounded
 * model numbers share one clamped integer read from before the first dash. The option list keeps a
 * fixed prefix and advances the code behind it. The similarity scores come from an edit distance
 * or a plain comparison, after lowering both texts where case is ignored. No state is kept between
 * calls.
 */
#include "framework/core/ModelText.h"

#include "framework/core/StringUtil.h"
#include "framework/core/TextNumber.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

namespace Vyr {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// atoi without its undefined overflow: clamped to int.
int LeadingInt(const std::string& text)
{
    // Without a leading number strtoll gives 0, so "PDL-100" counts as model number 0. Huge
    // numbers saturate and are then clamped.
    const long long v = std::strtoll(text.c_str(), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

} // namespace

float DigitRatio(const std::string& text)
{
    if (text.empty() || text[0] == '(')
        return 0.0f;
    const auto digits = std::count_if(text.begin(), text.end(), IsDigit);
    return static_cast<float>(digits) / static_cast<float>(text.size());
}

bool IsMostlyDigits(const std::string& text)
{
    return DigitRatio(text) > 0.5f;
}

bool IsMostlyText(const std::string& text)
{
    // Exact complement of IsMostlyDigits: a ratio of exactly one half counts as text, and so do ""
    // and a text starting with '('.
    return DigitRatio(text) <= 0.5f;
}

bool SharesDashedPrefix(const std::string& a, const std::string& b)
{
    if (a.find('-') == std::string::npos && b.find('-') == std::string::npos)
        return false;
    // Only the shorter length is compared, so an empty text matches any text that has a dash.
    const std::size_t n = std::min(a.size(), b.size());
    return a.compare(0, n, b, 0, n) == 0;
}

bool HasDashLSuffix(const std::string& text)
{
    const std::string upper = ToUpper(text);
    for (const char* mark : {"-L1", "-L2", "-L3", "-L4"}) {
        if (upper.find(mark) != std::string::npos)
            return true;
    }
    return false;
}

std::string TextBeforeDash(const std::string& text)
{
    return text.substr(0, text.find('-'));
}

int ModelNumberThousands(const std::string& text)
{
    // Integer division drops the lower digits: 33220 / 1000 is 33, times 1000 is 33000.
    return LeadingInt(TextBeforeDash(text)) / 1000 * 1000;
}

int ModelNumberTenThousands(const std::string& text)
{
    return LeadingInt(TextBeforeDash(text)) / 10000 * 10000;
}

std::string BaseModelName(const std::string& text)
{
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) {
        const auto letter = std::find_if(text.begin(), text.end(), IsLetter);
        // Without a dash the name is cut at its first letter. A text that starts with a letter
        // would be cut to nothing, so it comes back whole.
        if (letter == text.end() || letter == text.begin())
            return text;
        return std::string(text.begin(), letter);
    }
    std::size_t cut = dash + 1;
    while (cut < text.size() && IsDigit(text[cut]))
        ++cut;
    // Moves cut to the last letter of the run, so just that letter is dropped: "CPDL-100AB-L2"
    // keeps "CPDL-100A" before its tail.
    if (cut < text.size() && IsLetter(text[cut])) {
        while (cut + 1 < text.size() && IsLetter(text[cut + 1]))
            ++cut;
    }
    std::string result = text.substr(0, cut);
    const std::size_t next = text.find('-', cut);
    // The tail is the next dash and at most two bytes after it; whatever else follows is lost.
    if (next != std::string::npos)
        result += text.substr(next, 3);
    return result;
}

std::string DigitsBefore(const std::string& text, const std::string& token)
{
    if (text.empty())
        return std::string();
    // Starting at 1 guarantees that text[p - 1] exists. The size check matters for an empty token,
    // which find also reports at the very end of the text.
    for (std::size_t p = text.find(token, 1); p != std::string::npos && p < text.size();
         p = text.find(token, p + 1)) {
        if (!IsDigit(text[p - 1]))
            continue;
        // Walks q from p - 2 down to 1 and stops at the first non-digit, which is included:
        // "AB12-C" with "-" gives "B12-". If none is found, the result starts at position 0.
        for (std::size_t q = p - 1; q-- > 1;) {
            if (!IsDigit(text[q]))
                return text.substr(q, p - q + 1);
        }
        return text.substr(0, p + 1);
    }
    return std::string();
}

std::string DigitsAfterLast(const std::string& text, const std::string& bytes)
{
    if (text.empty())
        return std::string();
    const std::size_t p = text.find_last_of(bytes);
    if (p == std::string::npos)
        return std::string();
    std::size_t end = p + 1;
    while (end < text.size() && IsDigit(text[end]))
        ++end;
    return text.substr(p + 1, end - p - 1);
}

void ParseModelOptions(StringList& out, const std::string& model)
{
    if (model.empty())
        return;
    std::string prefix, rest;
    if (model.find('-') == std::string::npos) {
        std::size_t n = 0;
        while (n < model.size() && IsDigit(model[n]))
            ++n;
        prefix = model.substr(0, n);
        rest = model.substr(n);
    } else {
        prefix = DigitsBefore(model, "-");
        rest = model.substr(prefix.size());
    }
    // Digits right after the dash belong to the fixed part: "7265-100A" leaves "A" as the code to
    // advance.
    while (!rest.empty() && IsDigit(rest[0])) {
        prefix += rest[0];
        rest.erase(0, 1);
    }
    // An 'L' and the byte after it also stay fixed, so "7265-L2A1" continues with "7265-L2A2",
    // "7265-L2B" and "7265-L2B1".
    if (!rest.empty() && rest[0] == 'L') {
        const std::size_t n = std::min<std::size_t>(2, rest.size());
        prefix += rest.substr(0, n);
        rest.erase(0, n);
    }
    std::vector<std::string> codes;
    if (rest.empty()) {
        codes = {"A", "A1"};
    } else if (IsLetter(rest[0])) {
        // The number behind the letter goes up by one, then the next letter follows bare and with
        // 1. A number that ParseInt refuses counts as 0. The sum is done in long long because n +
        // 1 could overflow an int.
        const char letter = rest[0];
        bool ok = true;
        int n = ParseInt(rest.substr(1), &ok);
        if (!ok)
            n = 0;
        const char next = static_cast<char>(letter + 1);
        codes = {std::string(1, letter) + std::to_string(static_cast<long long>(n) + 1),
                 std::string(1, next), std::string(1, next) + "1"};
    }
    for (const auto& code : codes)
        out.Append(prefix + code);
}

int StringSimilarity::Min3(int a, int b, int c)
{
    return std::min(a, std::min(b, c));
}

int StringSimilarity::Distance(const std::string& a, const std::string& b)
{
    if (a.empty())
        return static_cast<int>(b.size());
    if (b.empty())
        return static_cast<int>(a.size());
    const std::size_t n = a.size(), m = b.size();
    // One flat table in which at(i, j) is the distance between the first i bytes of a and the
    // first j of b; row 0 and column 0 are pure insertions or deletions.
    std::vector<int> d((n + 1) * (m + 1));
    auto at = [&](std::size_t i, std::size_t j) -> int& { return d[i * (m + 1) + j]; };
    for (std::size_t i = 0; i <= n; ++i)
        at(i, 0) = static_cast<int>(i);
    for (std::size_t j = 0; j <= m; ++j)
        at(0, j) = static_cast<int>(j);
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            int best = Min3(at(i - 1, j) + 1, at(i, j - 1) + 1, at(i - 1, j - 1) + cost);
            // An adjacent swap costs 1 instead of 2: "abcd" to "acbd" is 1. The bounds leave out a
            // swap of the first two bytes, so "ab" to "ba" costs 2.
            if (i >= 3 && j >= 3 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                best = std::min(best, at(i - 2, j - 2) + 1);
            at(i, j) = best;
        }
    }
    return at(n, m);
}

float StringSimilarity::Similarity(const std::string& a, const std::string& b)
{
    // The distance cannot exceed the longer length, which keeps the score within 0 to 1; one edit
    // in four bytes gives 0.75.
    const std::size_t longer = std::max(a.size(), b.size());
    if (longer == 0)
        return 1.0f;
    return 1.0f - static_cast<float>(Distance(a, b)) / static_cast<float>(longer);
}

float StringSimilarity::SimilarityNoCase(const std::string& a, const std::string& b)
{
    return Similarity(ToLower(a), ToLower(b));
}

float StringSimilarity::ExactNoCase(const std::string& a, const std::string& b)
{
    return ToLower(a) == ToLower(b) ? 1.0f : 0.0f;
}

} // namespace Vyr
