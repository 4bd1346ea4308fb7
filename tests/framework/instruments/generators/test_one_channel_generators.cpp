// What every generator driver keeps without its instrument: a one-channel driver's single
// channel, a two-channel driver's channel selection, and the members its instrument has
// no command for (ignored, with the reading ArbDefaults, RfArbDefaults or the interface
// gives). None of it goes on the wire: each driver's rows run on its bench, and again on a
// driver never opened, together with the readings every closed driver gives.
//
// A new driver is one row of the table at the end: its class, a model text, and the
// members it keeps.
#include "framework/instruments/generators/ArbDefaults.h"
#include "framework/instruments/generators/DS360.h"
#include "framework/instruments/generators/Hp33120.h"
#include "framework/instruments/generators/HpESG1000A.h"
#include "framework/instruments/generators/HpESG1000A_LF.h"
#include "framework/instruments/generators/RfArbDefaults.h"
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

template <class Base> std::vector<KeptRow<Base>> KeptRows()
{
    const auto channelAfter = [](int asked) {
        return Get([asked](Base& d) {
            d.SetChannel(asked);
            return d.GetChannel();
        });
    };
    std::vector<KeptRow<Base>> rows = {
        // First: on a new driver.
        {TwoChannels, {"new: channel 0", Get([](Base& d) { return d.GetChannel(); }), {}, 0.0}},
        {TwoChannels, {"channel count", Get([](Base& d) { return d.GetChannelCount(); }), {}, 2.0}},
        {TwoChannels, {"channel 1", channelAfter(1), {}, 1.0}},
        {TwoChannels, {"channel 5: the second", channelAfter(5), {}, 1.0}},
        {TwoChannels, {"channel 7: the second", channelAfter(7), {}, 1.0}},
        {TwoChannels, {"channel -1: the second", channelAfter(-1), {}, 1.0}},
        {TwoChannels, {"channel 0", channelAfter(0), {}, 0.0}},
        {OneChannel, {"channel count", Get([](Base& d) { return d.GetChannelCount(); }), {}, 1.0}},
        {OneChannel, {"channel 1 ignored", channelAfter(1), {}, 0.0}},
        {OneChannel, {"channel 3 ignored", channelAfter(3), {}, 0.0}},
        {NoReference,
         {"reference ignored: internal",
          Get([](Base& d) {
              d.SetReferenceSource(true);
              return d.GetReferenceSource();
          }),
          {},
          0.0}},
        {NoOutputSwitch,
         {"output ignored: always on",
          Get([](Base& d) {
              d.SetOutputEnabled(false);
              return d.IsOutputEnabled();
          }),
          {},
          1.0}},
        // A function generator's amplitude in volts peak-to-peak, an RF level in dBm.
        {NoAmplitudeUnit,
         {"unit ignored",
          Get([](Base& d) {
              d.SetAmplitudeUnit(Vyr::Vrms);
              return d.GetAmplitudeUnit();
          }),
          {},
          std::is_same_v<Base, Vyr::VisaArbBase> ? double(Vyr::Vpp) : double(Vyr::Dbm)}},
    };
    if constexpr (std::is_same_v<Base, Vyr::VisaArbBase>) {
        const std::vector<KeptRow<Base>> arb = {
            {NoWaveform,
             {"waveform ignored: sine",
              Get([](Base& d) {
                  d.SetWaveform(Vyr::Square);
                  return d.GetWaveform();
              }),
              {},
              0.0}},
            {NoOffset,
             {"offset ignored",
              Get([](Base& d) {
                  d.SetOffset(1);
                  return d.GetOffset();
              }),
              {},
              0.0}},
            {NoPulseWidth,
             {"pulse width ignored",
              Get([](Base& d) {
                  d.SetPulseWidth(1e-3);
                  return d.GetPulseWidth();
              }),
              {},
              0.0}},
            {NoLoad,
             {"load ignored: 50 ohm",
              Get([](Base& d) {
                  d.SetHighImpedanceLoad(true);
                  return d.IsHighImpedanceLoad();
              }),
              {},
              0.0}},
            {NoSpareFlag,
             {"spare flag ignored: false",
              Get([](Base& d) {
                  d.SetSpareFlag(true);
                  return d.GetSpareFlag();
              }),
              {},
              0.0}},
            {NoDutyCycle,
             {"duty cycle ignored: 50",
              Get([](Base& d) {
                  d.SetDutyCycle(20);
                  return d.GetDutyCycle();
              }),
              {},
              50.0}},
            {NoPhase,
             {"phase ignored",
              Get([](Base& d) {
                  d.SetPhase(90);
                  return d.GetPhase();
              }),
              {},
              0.0}},
            {NoScreenImage,
             {"screen image: none", Bytes([](Base& d) { return d.GetScreenImage(); }), {}, ""}},
        };
        rows.insert(rows.end(), arb.begin(), arb.end());
    } else {
        rows.push_back({NoModulation,
                        {"modulation ignored: off",
                         Get([](Base& d) {
                             d.SetModulationEnabled(true);
                             return d.IsModulationEnabled();
                         }),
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
        {0, {"closed: frequency", Get([](Base& d) { return d.GetFrequency(); }), {}, 0.0}},
        {0, {"closed: amplitude", Get([](Base& d) { return d.GetAmplitude(); }), {}, 0.0}},
        {NoOutputSwitch,
         {"closed: output", Get([](Base& d) { return d.IsOutputEnabled(); }), {}, 0.0}},
        {0, {"closed: reference", Get([](Base& d) { return d.GetReferenceSource(); }), {}, 0.0}},
    };
    if constexpr (std::is_same_v<Base, Vyr::VisaArbBase>) {
        rows.push_back(
            {0, {"closed: offset", Get([](Base& d) { return d.GetOffset(); }), {}, 0.0}});
        rows.push_back(
            {0, {"closed: load", Get([](Base& d) { return d.IsHighImpedanceLoad(); }), {}, 0.0}});
    } else {
        rows.push_back({0,
                        {"closed: modulation",
                         Get([](Base& d) { return d.IsModulationEnabled(); }),
                         {},
                         0.0}});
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
