// Parsing of the 726x replies that carry curve data: the live point ("?"), the curve
// status ("M") and the text and binary curve dumps ("DC.", "DCB"). Pure functions of the
// reply text, used by the curve buffer; no session needed.
#pragma once

#include "framework/instruments/sr7265/SR7265.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vyr::SR7265Replies {

/// One value per comma-separated item of a point reply, blanks trimmed; an item that is
/// no number (text, or nothing between two commas) is NaN, never a value of 0. A trailing
/// comma adds nothing and an empty reply gives no value.
std::vector<float> PointValues(const std::string& reply);

/// The four integers of an "M" reply; false (status untouched) unless there are four.
bool CurveStatus(const std::string& reply, SR7265::CurveStatus& status);

/// Appends the value of each non-empty line of a text-dump reply (which may hold several
/// lines) until `curve` holds `limit` values; a line that is no number is NaN.
void AppendDumpLines(const std::string& reply, std::size_t limit, std::vector<float>& curve);

/// The big-endian 16-bit words of a binary-dump reply, at most `limit`; an odd last byte
/// is no word.
std::vector<std::int16_t> DumpWords(const std::string& reply, std::size_t limit);

} // namespace Vyr::SR7265Replies
