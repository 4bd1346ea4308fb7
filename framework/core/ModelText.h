// Model texts and string similarity: helpers for instrument model designations (a model
// number with option letters, or a model with an option part after a dash) and an edit
// distance between two texts. Digit means '0'-'9', letter an ASCII letter.
// Pure functions; callable from any thread.
#pragma once

#include "framework/core/StringList.h"

#include <string>

namespace Vyr {

/// Share of digit bytes; 0 for "" and for a text that begins with '('.
float DigitRatio(const std::string& text);
bool IsMostlyDigits(const std::string& text);
bool IsMostlyText(const std::string& text);
/// One of the texts has a '-' and one begins with the other ("PDL-100", "PDL-100A").
bool SharesDashedPrefix(const std::string& a, const std::string& b);
/// Contains "-L1" to "-L4" in any case.
bool HasDashLSuffix(const std::string& text);
/// Up to the first '-'; the whole text without one.
std::string TextBeforeDash(const std::string& text);
/// The number before the dash rounded down to thousands ("33220A" gives 33000).
int ModelNumberThousands(const std::string& text);
/// ... to ten thousands ("33220A" gives 30000).
int ModelNumberTenThousands(const std::string& text);
/// The model without its last option letter: "34401A" gives "34401", "PDL-100A"
/// "PDL-100", "CPDL-100A-L2" "CPDL-100-L2".
std::string BaseModelName(const std::string& text);
/// The digits before an occurrence of token (from position 1, preceded by a digit)
/// with the byte before them and the token's first byte: "7265-A1", "-" gives "7265-".
std::string DigitsBefore(const std::string& text, const std::string& token);
/// The digits right after the last byte of text that occurs in bytes ("CH12", "H": "12").
std::string DigitsAfterLast(const std::string& text, const std::string& bytes);
/// Appends the designations that follow model in its option sequence: "7265-A1" gives
/// "7265-A2", "7265-B", "7265-B1"; "7265" gives "7265A", "7265A1".
void ParseModelOptions(StringList& out, const std::string& model);

/// Edit distance with unit costs and adjacent swaps (from the second and third byte on).
class StringSimilarity
{
public:
    static int Distance(const std::string& a, const std::string& b);
    /// 1 - Distance / longer length; 1 for two empty texts.
    static float Similarity(const std::string& a, const std::string& b);
    static float SimilarityNoCase(const std::string& a, const std::string& b);
    /// 1 when equal without regard to ASCII case, else 0.
    static float ExactNoCase(const std::string& a, const std::string& b);
    static int Min3(int a, int b, int c);
};

} // namespace Vyr
