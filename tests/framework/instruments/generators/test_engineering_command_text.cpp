// The SI-prefixed numbers of the SML command lines: the engineering text where SCPI reads
// its prefix as meant, the base unit where it would not.
#include "framework/instruments/generators/EngineeringCommandText.h"

#include <gtest/gtest.h>

#include <limits>

namespace test_engineering_command_text {

namespace {

TEST(EngineeringCommandText, PrefixesSuffixesReadAsMeantAndBaseUnitsElsewhere)
{
    struct Case
    {
        double value;
        const char* unit;
        const char* text;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {2.5e6, "Hz", "2.50000000 MHz"},
        {1234.5, "Hz", "1.23450000 kHz"},
        {1.5e9, "Hz", "1.50000000 GHz"},
        {12.5, "Hz", "12.5000000 Hz"},
        {1, "Hz", "1.000000000 Hz"},
        {0, "Hz", "0.00000000 Hz"},
        {-5, "Hz", "-5.00000000 Hz"},
        // "mHz" would be read as megahertz.
        {0.1, "Hz", "0.1 Hz"},
        {0.5, "Hz", "0.5 Hz"},
        {-0.5, "Hz", "-0.5 Hz"},
        {0.123456789012, "Hz", "0.123456789 Hz"},
        {2e-6, "Hz", "2e-06 Hz"},
        // No suffix letter for tera here.
        {2e12, "Hz", "2e+12 Hz"},
        {0.5, "V", "500.000000 mV"},
        {0.001, "V", "1.000000000 mV"},
        {2.8284271247461903, "V", "2.82842712 V"},
        {-0.25, "V", "-250.000000 mV"},
        {1500, "V", "1.50000000 kV"},
        // The micro sign is no suffix.
        {0.0005, "V", "0.0005 V"},
        {0.000999, "V", "0.000999 V"},
        {1e-7, "V", "1e-07 V"},
        {std::numeric_limits<double>::denorm_min(), "V", "4.94065646e-324 V"},
        // "MV" would be read as millivolts.
        {2e6, "V", "2000000 V"},
        {std::numeric_limits<double>::quiet_NaN(), "Hz", "NaN"},
        {-inf, "V", "INFINITE"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, Vyr::EngineeringCommandText(c.value, c.unit)) << c.value << " " << c.unit;
}

} // namespace

} // namespace test_engineering_command_text
