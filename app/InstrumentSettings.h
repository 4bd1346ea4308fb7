// The amplifier's settings as the settings record holds them, in one list: for each, the
// record's members it fills, the driver's command that sends them and the query that
// reads them. ApplicationIo reads and writes the amplifier's whole state by the list, and
// the window's fields (FrontPanelFields) send and read back their values by its rows.
//
//     const std::vector<InstrumentSetting> list = InstrumentSettings(settings);
//     const InstrumentSetting& harmonic = *SettingHolding(list, &settings.Harmonic[0]);
//     harmonic.send(lia, {2});                       // "REFN 2" (a digit in dual modes)
//     const InstrumentSetting::Values held = harmonic.read(lia); // "REFN" -> {2}
//     harmonic.members[0].Set(held[0]);              // into the record, under its lock
//
// Rows point into the settings record, whose vectors keep their storage for the record's
// life. No widgets. The send and read functions may be called on any thread; Get and Set
// of the members under the record's lock.
#pragma once

#include "app/ApplicationSettings.h"
#include "framework/instruments/sr7265/SR7265.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

/// A member of the settings record (or an element, or a field of one), of its own type;
/// numbers pass as double. A text member has no number.
class SettingRef
{
public:
    enum Type
    {
        None,
        Int,
        Bool,
        Float,
        Char,
        Text
    };

    SettingRef() = default;
    SettingRef(int* member) : type(Int), address(member) {}
    SettingRef(bool* member) : type(Bool), address(member) {}
    SettingRef(float* member) : type(Float), address(member) {}
    SettingRef(char* member) : type(Char), address(member) {}
    SettingRef(std::string* member) : type(Text), address(member) {}

    /// The member's value; 0 for a text.
    double Get() const;
    /// Stores value as the member's type holds it (a truth value: not 0).
    void Set(double value) const;
    /// Whether a and b are one value of the member's type.
    bool Same(double a, double b) const;

    Type type = None;
    void* address = nullptr;
};

/// One setting of the amplifier: one command sets all its members (the line filter and
/// its centre, an offset's percentage and switch, an equation's seven terms, the sweep's
/// frequency step and law), one query reads them.
struct InstrumentSetting
{
    /// The members' values, in the order of members.
    using Values = std::vector<double>;
    using Send = std::function<void(Vyr::SR7265&, const Values&)>;
    using Read = std::function<Values(Vyr::SR7265&)>;

    /// The setting's name in messages ("Time constant", "X offset").
    const char* name = "";
    std::vector<SettingRef> members;
    Send send;
    Read read;
    /// The second channel's: read and written only while the amplifier is in a dual mode.
    bool secondChannel = false;
    /// The mnemonic of a slow command, which the driver's interrogation job sends (then it
    /// reads the whole state back); null for a command sent at once.
    const char* slowCommand = nullptr;
    /// Written right after the row whose last member this is, instead of in its place:
    /// the virtual reference's lock follows the frequency range it searches. Null: in its
    /// place.
    const void* writtenAfter = nullptr;
};

/// The list in the order the state is read; writing follows it too, but for a row with
/// writtenAfter. The reference mode comes first (it decides the second channel's rows),
/// and the second channel's rows last. A setting that chooses a mode comes before the
/// ranges that mode allows (the current mode before the sensitivity, the reference source
/// before the virtual reference), so that a whole file restores every one of them.
std::vector<InstrumentSetting> InstrumentSettings(ApplicationSettings& settings);

/// The row holding member (its address), with the member's place in it; null when none does.
const InstrumentSetting* SettingHolding(const std::vector<InstrumentSetting>& list,
                                        const void* member, std::size_t* place = nullptr);
