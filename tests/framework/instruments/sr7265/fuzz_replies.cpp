// Fuzzes the parsers of 726x replies: the live point, the curve status, the text and
// binary curve dumps, and the number and item parsing of the driver's getters. The first
// byte picks the parser (and the dump's length).
#include "framework/core/StringList.h"
#include "framework/core/TextNumber.h"
#include "framework/instruments/sr7265/SR7265Replies.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Vyr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const unsigned pick = data[0];
    const std::string reply(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t limit = pick >> 3;
    switch (pick % 5) {
    case 0: {
        const std::size_t values = SR7265Replies::PointValues(reply).size();
        if (values > std::size_t(std::count(reply.begin(), reply.end(), ',')) + 1)
            std::abort();
        break;
    }
    case 1: {
        SR7265::CurveStatus status;
        SR7265Replies::CurveStatus(reply, status);
        break;
    }
    case 2: {
        std::vector<float> curve(limit / 2, 0.0f);
        SR7265Replies::AppendDumpLines(reply, limit, curve);
        if (curve.size() > std::max(limit, limit / 2))
            std::abort();
        break;
    }
    case 3:
        if (SR7265Replies::DumpWords(reply, limit).size() != std::min(limit, reply.size() / 2))
            std::abort();
        break;
    default: {
        (void)ToIntAutoBase(reply, 0);
        (void)ToFloat(reply, 0.0f);
        bool ok = true;
        (void)ParseIntAutoBase(reply, &ok);
        StringList items;
        items.Tokenize(reply, SR7265::ReplyDelimiters);
        for (std::size_t i = 0; i < items.Count(); ++i)
            (void)ToIntAutoBase(items.At(i), 0);
        break;
    }
    }
    return 0;
}
