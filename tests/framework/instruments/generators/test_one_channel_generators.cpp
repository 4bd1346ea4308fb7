// What every generator driver keeps without its instrument: a one-channel driver's single
// channel, a two-channel driver's channel selection, and the members its instrument has
// no command for (ignored, with the reading ArbDefaults, RfArbDefaults or the interface
// gives). None of it goes on the wire: each driver's rows run on its bench, and again on a
// driver never opened, together with the readings every closed driver gives.
//
// A new driver is one row of the table at the end: its class, a model text, and the
// members it keeps.
#include "framework/instruments/generators/DS360.h"
#include "framework/instruments/generators/GeneratorDefaults.h"
#include "framework/instruments/generators/Hp33120.h"
#include "framework/instruments/generators/HpESG1000A.h"
#include "framework/instruments/generators/HpESG1000A_LF.h"
#include "framework/instruments/generators/RigolDG1022.h"
#include "framework/instruments/generators/RigolDG9xx.h"
#include "framework/instruments/generators/RsSml.h"
#include "framework/instruments/generators/RsSml_LF.h"
#include "framework/instruments/generators/Sdg5000.h"
#include "support/DriverCase.h"

#include <type_traits>

namespace test_one_channel_generators {

using namespace TestSupport;

/// The members a driver keeps without its instrument, one bit a group of rows.
enum Kept : unsigned
{
    OneChannel = 1u << 0,  // count 1; any channel asked for is channel 0
    TwoChannels = 1u << 1, // count 2; any non-zero channel is the second; starts at 0
    NoOutputSwitch = 1u << 2,
    NoWaveform = 1u << 3,
    NoOffset = 1u << 4,
    NoPulseWidth = 1u << 5,
    NoLoad = 1u << 6,
    NoReference = 1u << 7,
    NoSpareFlag = 1u << 8,
    NoDutyCycle = 1u << 9,
    NoPhase = 1u << 10,
    NoScreenImage = 1u << 11,
    NoAmplitudeUnit = 1u << 12,
    NoModulation = 1u << 13,
};

/// A row and the members it belongs to: a kept row runs on the drivers that keep one of
/// them, a closed row on every closed driver except those.
template <class Base> struct KeptRow
{
    unsigned kept;
    DriverRow<Base> row;
};

/// The getter's reading after the setter was given the value.
template <class Base, class A, class V, class R>
auto After(void (Base::*set)(A), V value, R (Base::*get)())
{
    return Get([set, value, get](Base& d) {
        (d.*set)(static_cast<A>(value));
        return (d.*get)();
    });
}

/// The getter's reading.
template <class Base, class R> auto Reading(R (Base::*get)())
{
    return Get([get](Base& d) { return (d.*get)(); });
}

template <class Base> std::vector<KeptRow<Base>> KeptRows()
{
    constexpr bool arb = std::is_same_v<Base, Vyr::VisaArbBase>;
    std::vector<KeptRow<Base>> rows = {
        // First: on a new driver.
        {TwoChannels, {"new: channel 0", Reading(&Base::GetChannel), {}, 0.0}},
        {TwoChannels, {"channel count", Reading(&Base::GetChannelCount), {}, 2.0}},
        {TwoChannels, {"channel 1", After(&Base::SetChannel, 1, &Base::GetChannel), {}, 1.0}},
        {TwoChannels,
         {"channel 5: the second", After(&Base::SetChannel, 5, &Base::GetChannel), {}, 1.0}},
        {TwoChannels,
         {"channel 7: the second", After(&Base::SetChannel, 7, &Base::GetChannel), {}, 1.0}},
        {TwoChannels,
         {"channel -1: the second", After(&Base::SetChannel, -1, &Base::GetChannel), {}, 1.0}},
        {TwoChannels, {"channel 0", After(&Base::SetChannel, 0, &Base::GetChannel), {}, 0.0}},
        {OneChannel, {"channel count", Reading(&Base::GetChannelCount), {}, 1.0}},
        {OneChannel,
         {"channel 1 ignored", After(&Base::SetChannel, 1, &Base::GetChannel), {}, 0.0}},
        {OneChannel,
         {"channel 3 ignored", After(&Base::SetChannel, 3, &Base::GetChannel), {}, 0.0}},
        {NoReference,
         {"reference ignored: internal",
          After(&Base::SetReferenceSource, true, &Base::GetReferenceSource),
          {},
          0.0}},
        {NoOutputSwitch,
         {"output ignored: always on",
          After(&Base::SetOutputEnabled, false, &Base::IsOutputEnabled),
          {},
          1.0}},
        // A function generator's amplitude in volts peak-to-peak, an RF level in dBm.
        {NoAmplitudeUnit,
         {"unit ignored",
          After(&Base::SetAmplitudeUnit, Vyr::Vrms, &Base::GetAmplitudeUnit),
          {},
          arb ? double(Vyr::Vpp) : double(Vyr::Dbm)}},
    };
    if constexpr (arb) {
        const std::vector<KeptRow<Base>> more = {
            {NoWaveform,
             {"waveform ignored: sine",
              After(&Base::SetWaveform, Vyr::Square, &Base::GetWaveform),
              {},
              0.0}},
            {NoOffset, {"offset ignored", After(&Base::SetOffset, 1, &Base::GetOffset), {}, 0.0}},
            {NoPulseWidth,
             {"pulse width ignored",
              After(&Base::SetPulseWidth, 1e-3, &Base::GetPulseWidth),
              {},
              0.0}},
            {NoLoad,
             {"load ignored: 50 ohm",
              After(&Base::SetHighImpedanceLoad, true, &Base::IsHighImpedanceLoad),
              {},
              0.0}},
            {NoSpareFlag,
             {"spare flag ignored: false",
              After(&Base::SetSpareFlag, true, &Base::GetSpareFlag),
              {},
              0.0}},
            {NoDutyCycle,
             {"duty cycle ignored: 50",
              After(&Base::SetDutyCycle, 20, &Base::GetDutyCycle),
              {},
              50.0}},
            {NoPhase, {"phase ignored", After(&Base::SetPhase, 90, &Base::GetPhase), {}, 0.0}},
            {NoScreenImage,
             {"screen image: none", Bytes([](Base& d) { return d.GetScreenImage(); }), {}, ""}},
        };
        rows.insert(rows.end(), more.begin(), more.end());
    } else {
        rows.push_back({NoModulation,
                        {"modulation ignored: off",
                         After(&Base::SetModulationEnabled, true, &Base::IsModulationEnabled),
                         {},
                         0.0}});
    }
    return rows;
}

/// What every closed driver reads (a row's members: the drivers that keep them read
/// otherwise, in their kept rows).
template <class Base> std::vector<KeptRow<Base>> ClosedRows()
{
    std::vector<KeptRow<Base>> rows = {
        {0, {"closed: frequency", Reading(&Base::GetFrequency), {}, 0.0}},
        {0, {"closed: amplitude", Reading(&Base::GetAmplitude), {}, 0.0}},
        {NoOutputSwitch, {"closed: output", Reading(&Base::IsOutputEnabled), {}, 0.0}},
        {0, {"closed: reference", Reading(&Base::GetReferenceSource), {}, 0.0}},
    };
    if constexpr (std::is_same_v<Base, Vyr::VisaArbBase>) {
        rows.push_back({0, {"closed: offset", Reading(&Base::GetOffset), {}, 0.0}});
        rows.push_back({0, {"closed: load", Reading(&Base::IsHighImpedanceLoad), {}, 0.0}});
    } else {
        rows.push_back({0, {"closed: modulation", Reading(&Base::IsModulationEnabled), {}, 0.0}});
    }
    return rows;
}

/// The driver's kept rows on its bench, then on a closed driver with the closed rows.
template <class Driver> void RunKept(const char* model, unsigned kept)
{
    using Base = std::conditional_t<std::is_base_of_v<Vyr::VisaArbBase, Driver>, Vyr::VisaArbBase,
                                    Vyr::VisaRfArbBase>;
    std::vector<DriverRow<Base>> rows;
    for (const KeptRow<Base>& r : KeptRows<Base>())
        if ((r.kept & kept) != 0)
            rows.push_back(r.row);
    {
        DriverBench<Driver> bench(model);
        bench.Run(rows);
    }
    for (const KeptRow<Base>& r : ClosedRows<Base>())
        if ((r.kept & kept) == 0)
            rows.push_back(r.row);
    Driver closed;
    RunClosed(closed, rows);
}

/// A generator with only the commands every generator has, which the interface keeps
/// pure: everything else is the defaults'.
class BareArb : public Vyr::ArbDefaults
{
public:
    void SetFrequency(double) override {}
    double GetFrequency() override { return 0.0; }
    void SetAmplitude(double) override {}
    double GetAmplitude() override { return 0.0; }
};

class BareRf : public Vyr::RfArbDefaults
{
public:
    void SetFrequency(double) override {}
    double GetFrequency() override { return 0.0; }
    void SetAmplitude(double) override {}
    double GetAmplitude() override { return 0.0; }
};

TEST(Generators, KeepWhatTheirInstrumentHasNoCommandFor)
{
    const struct
    {
        void (*run)(const char* model, unsigned kept);
        const char* model;
        unsigned kept;
    } drivers[] = {
        {RunKept<BareArb>, "BARE1",
         OneChannel | NoOutputSwitch | NoWaveform | NoOffset | NoPulseWidth | NoLoad | NoReference |
             NoSpareFlag | NoDutyCycle | NoPhase | NoScreenImage | NoAmplitudeUnit},
        {RunKept<BareRf>, "BARE2",
         OneChannel | NoOutputSwitch | NoReference | NoAmplitudeUnit | NoModulation},
        {RunKept<Vyr::Hp33120>, "33120A",
         OneChannel | NoOutputSwitch | NoPulseWidth | NoReference | NoSpareFlag | NoPhase |
             NoScreenImage},
        {RunKept<Vyr::Hp33220>, "33220A",
         OneChannel | NoPulseWidth | NoReference | NoSpareFlag | NoPhase | NoScreenImage},
        {RunKept<Vyr::DS360>, "DS360",
         OneChannel | NoPulseWidth | NoReference | NoSpareFlag | NoPhase | NoScreenImage},
        {RunKept<Vyr::HpESG1000A_LF>, "ESG-4000A",
         OneChannel | NoOffset | NoPulseWidth | NoLoad | NoReference | NoSpareFlag | NoDutyCycle |
             NoPhase | NoScreenImage},
        {RunKept<Vyr::RsSml_LF>, "SML01",
         OneChannel | NoWaveform | NoOffset | NoPulseWidth | NoSpareFlag | NoDutyCycle | NoPhase |
             NoScreenImage},
        {RunKept<Vyr::RigolDG1022>, "DG1022",
         TwoChannels | NoPulseWidth | NoReference | NoSpareFlag | NoScreenImage},
        {RunKept<Vyr::Sdg5000>, "SDG5082", TwoChannels | NoSpareFlag},
        // The spare flag is the interface's own here (true): test_rigol_dg9xx.cpp.
        {RunKept<Vyr::RigolDG9xx>, "DG992", TwoChannels},
        {RunKept<Vyr::HpESG1000A>, "ESG-4000A", OneChannel | NoReference},
        {RunKept<Vyr::RsSml>, "SML03", OneChannel},
    };
    for (const auto& driver : drivers) {
        SCOPED_TRACE(driver.model);
        driver.run(driver.model, driver.kept);
    }
}

} // namespace test_one_channel_generators
