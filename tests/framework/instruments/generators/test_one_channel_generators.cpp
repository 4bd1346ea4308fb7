// What every one-channel generator keeps without the instrument: one channel, whatever
// channel is asked for, no spare flag, the internal reference where it has no reference
// command, no pulse width where it has no pulse shape. None of it goes on the wire.
#include "framework/instruments/generators/DS360.h"
#include "framework/instruments/generators/Hp33120.h"
#include "framework/instruments/generators/HpESG1000A.h"
#include "framework/instruments/generators/HpESG1000A_LF.h"
#include "framework/instruments/generators/RsSml.h"
#include "framework/instruments/generators/RsSml_LF.h"
#include "support/DriverCase.h"

#include <type_traits>

namespace test_one_channel_generators {

using namespace TestSupport;

namespace {

/// The members a driver keeps to itself, with the channel and the width it is given.
struct Kept
{
    int channel = 1;
    bool reference = true; // no reference command: always internal
    double pulseWidth = 1; // a function generator's members: no pulse width, no spare flag
};

template <class Driver> void RunKept(const std::string& model, const Kept& k)
{
    DriverBench<Driver> bench(model);
    Driver& d = bench.driver;
    std::vector<DriverCase> cases = {
        {"channel count", Get([&] { return d.GetChannelCount(); }), {}, 1.0},
        {"channel ignored",
         Get([&d, k] {
             d.SetChannel(k.channel);
             return d.GetChannel();
         }),
         {},
         0.0},
    };
    if (k.reference)
        cases.push_back({"reference ignored",
                         Get([&] {
                             d.SetReferenceSource(true);
                             return d.GetReferenceSource();
                         }),
                         {},
                         0.0});
    if constexpr (std::is_base_of_v<Vyr::VisaArbBase, Driver>) {
        cases.push_back({"pulse width ignored",
                         Get([&d, k] {
                             d.SetPulseWidth(k.pulseWidth);
                             return d.GetPulseWidth();
                         }),
                         {},
                         0.0});
        cases.push_back({"spare flag",
                         Get([&] {
                             d.SetSpareFlag(true);
                             return d.GetSpareFlag();
                         }),
                         {},
                         0.0});
    }
    bench.Run(cases);
}

TEST(OneChannelGenerators, KeepTheirOneChannelMembersWithoutTheInstrument)
{
    const struct
    {
        const char* name;
        void (*run)();
    } drivers[] = {
        {"DS360", [] { RunKept<Vyr::DS360>("DS360", {}); }},
        {"33120A",
         [] {
             RunKept<Vyr::Hp33120>("33120A", {1, true, 1e-3});
         }},
        {"33220A",
         [] {
             RunKept<Vyr::Hp33220>("33220A", {1, true, 1e-3});
         }},
        {"ESG LF output", [] { RunKept<Vyr::HpESG1000A_LF>("ESG-4000A", {}); }},
        {"ESG RF output", [] { RunKept<Vyr::HpESG1000A>("ESG-4000A", {3}); }},
        // The SML has reference commands of its own, on both outputs.
        {"SML LF output",
         [] {
             RunKept<Vyr::RsSml_LF>("SML01", {1, false});
         }},
        {"SML RF output",
         [] {
             RunKept<Vyr::RsSml>("SML03", {1, false});
         }},
    };
    for (const auto& driver : drivers) {
        SCOPED_TRACE(driver.name);
        driver.run();
    }
}

} // namespace

} // namespace test_one_channel_generators
