#include "DriverCase.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace TestSupport {

::testing::AssertionResult Same(const Value& expected, const Value& actual)
{
    if (expected.index() != actual.index())
        return ::testing::AssertionFailure() << "result of another kind";
    if (const double* e = std::get_if<double>(&expected)) {
        const double a = std::get<double>(actual);
        // A failed reading is NaN: NaN matches NaN only.
        const bool same = (std::isnan(*e) || std::isnan(a)) ? std::isnan(*e) && std::isnan(a)
                          : (std::isinf(*e) || std::isinf(a))
                              ? *e == a
                              : std::abs(a - *e) <= 1e-9 * std::max(1.0, std::abs(*e));
        if (!same)
            return ::testing::AssertionFailure()
                   << "expected " << *e << ", got " << a << " (" << a - *e << " off)";
    }
    if (const std::string* e = std::get_if<std::string>(&expected)) {
        if (*e != std::get<std::string>(actual))
            return ::testing::AssertionFailure()
                   << "expected \"" << *e << "\", got \"" << std::get<std::string>(actual) << "\"";
    }
    return ::testing::AssertionSuccess();
}

void RunCases(Vyr::Loopback::ScriptedInstrument& instrument, ExchangeCheck& check,
              const std::vector<DriverCase>& cases)
{
    for (const DriverCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The last reply given for a line is the one it gets, each time it is sent.
        std::map<std::string, Vyr::Loopback::Answers> scripted;
        std::vector<std::string> lines;
        for (const WireLine& l : c.lines) {
            if (l.reply)
                scripted[l.text] = *l.reply;
            lines.push_back(l.text);
        }
        for (const auto& s : scripted)
            instrument.On(s.first, s.second);
        if (c.setup)
            c.setup();
        check.Mark();
        const Value result = c.call();
        EXPECT_TRUE(check.Received(lines));
        EXPECT_TRUE(Same(c.result, result));
        for (const auto& s : scripted)
            instrument.Forget(s.first);
    }
}

} // namespace TestSupport
