// Block-data headers and amplitude conversions.
#include "framework/instruments/Amplitude.h"
#include "framework/instruments/BlockHeader.h"

#include <cmath>
#include <gtest/gtest.h>

namespace test_block_amplitude {

namespace {

TEST(BlockHeader, HeaderFormsLengthsAndData)
{
    // In "#3012abcdefghijkl" the 3 announces three length digits, 012, so the length is 12 and the
    // data starts after them.
    const struct
    {
        std::string reply;
        bool valid;
        // 0 for the digit forms and for an unknown letter, 2 for #A and #T, 3 for #I.
        std::uint8_t format;
        // The announced length, not the size of the data: "#9000000008" gives 8 with no data. The
        // binary forms put the low byte first, so \x01\x02 is 0x0201.
        std::int64_t length;
        std::string data;
    } cases[] = {
        {"#3012abcdefghijkl", true, 0, 12, "abcdefghijkl"},
        {"#0free form", true, 0, 0, "free form"},
        {"#210" + std::string("\n\0\n\r\n12345", 10), true, 0, 10,
         std::string("\n\0\n\r\n12345", 10)},
        {"#9000000008", true, 0, 8, ""},
        {"#1", true, 0, 0, ""},
        {"#9", true, 0, 0, ""},    // digits announced but missing
        {"#412", true, 0, 12, ""}, // fewer digits than announced: those there are
        {std::string("#A\x10\x00xyz", 7), true, 2, 16, "xyz"},
        {std::string("#T\x01\x02", 4), true, 2, 0x0201, ""},
        {"#A", true, 2, 0, ""}, // no length bytes
        {"#A\x05", true, 2, 5, ""},
        {"#Idata", true, 3, 0, "data"},
        {"#Zrest", true, 0, 0, "#Zrest"},
        {"#", true, 0, 0, "#"},
        {"7265", false, 0, 0, "7265"},
        {"", false, 0, 0, ""},
    };
    for (const auto& c : cases) {
        const Vyr::BlockHeader h(c.reply);
        EXPECT_EQ(c.valid, h.valid) << c.reply;
        // Without a leading '#' only the data is checked, which is the whole reply.
        if (c.valid) {
            EXPECT_EQ(c.format, h.format) << c.reply;
            EXPECT_EQ(c.length, h.length) << c.reply;
        }
        EXPECT_EQ(c.data, h.data) << c.reply;
    }
    // The explicit size carries the data past its embedded NUL.
    const char bytes[] = {'#', '1', '3', 'a', '\0', 'b'};
    const Vyr::BlockHeader fromBytes(bytes, sizeof bytes);
    EXPECT_EQ(3, fromBytes.length);
    EXPECT_EQ(std::string("a\0b", 3), fromBytes.data);
}

TEST(Amplitude, ConvertsBetweenVppVrmsAndDbmIntoTheLoad)
{
    // 1 Vrms into 50 ohms is 20 mW, so 10*log10(20) = 13.0103 dBm.
    const Vyr::Amplitude rms(1.0, Vyr::Amplitude::Vrms, 50.0);
    EXPECT_DOUBLE_EQ(2.8284271247461903, rms.GetVpp());
    EXPECT_NEAR(13.0103, rms.GetDbm(), 1e-4);

    const Vyr::Amplitude dbm(0.0, Vyr::Amplitude::Dbm, 50.0);
    EXPECT_NEAR(0.2236068, dbm.GetVrms(), 1e-7);
    EXPECT_NEAR(0.6324555, dbm.GetVpp(), 1e-7);

    Vyr::Amplitude a(1.0, Vyr::Amplitude::Vpp, 50.0);
    EXPECT_NEAR(0.3535534, a.GetVrms(), 1e-7);
    EXPECT_NEAR(3.9794, a.GetDbm(), 1e-4);
    // The new load leaves the voltage alone; reading and setting dBm both use 600 ohms, so the
    // round trip restores it.
    a.SetLoad(600.0);
    a.SetDbm(a.GetDbm());
    EXPECT_NEAR(0.3535534, a.GetVrms(), 1e-7);
    a.SetVpp(2.0);
    EXPECT_NEAR(0.7071068, a.GetVrms(), 1e-7);

    // Zero volts is zero power, whose logarithm is infinite.
    EXPECT_TRUE(std::isinf(Vyr::Amplitude(0.0, Vyr::Amplitude::Vrms, 50.0).GetDbm()));
    // A unit code of 7 is taken as Vrms.
    EXPECT_DOUBLE_EQ(0.5, Vyr::Amplitude(0.5, 7, 50.0).GetVrms());
}

} // namespace

} // namespace test_block_amplitude
