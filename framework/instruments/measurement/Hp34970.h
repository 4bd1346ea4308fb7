// The 34970A/34972A data-acquisition/switch mainframe: up to three plug-in modules in the
// slots 100, 200 and 300, channels numbered slot + channel on the module (101, 215, 322).
//
// The driver keeps the configured channels (what each measures, scaling, limits, delay,
// and the readings collected for it), one trigger record and one mainframe record (the
// reading format, the modules found at open, the mainframe's own commands). Configure
// turns them into commands; StartScan starts a scan run and returns; when the instrument
// reports the run done, the driver fetches every reading, files each under the channel
// the reply names (channel numbers on) or else by its position in the scan list that
// Configure sent, and raises scanDoneOutput with the status byte. A reading that holds no
// number is filed as NaN and the scan ends with ReadingsLostCode, as one whose reply gives
// some channel of the scan list no reading in some sweep of the run (each sweep judged on
// its own, in a run without end every whole one the reply holds; the error output names
// the channels whose readings are missing, and in how many sweeps), one whose reply holds
// more readings than the run made (said, and filed all the same), one whose
// readings could not be fetched or one that could not start; CancelScan and the scan
// deadline end a pending scan with their codes (VisaDaqBase.h), aborting it in the
// instrument ("ABORt").
// Configure stops at the first exchange that gets no reply and says so on
// visaErrorOutput.
//
//     Vyr::Hp34970::ChannelSettings v(Vyr::Hp34970::Voltage);
//     v.voltage.range = 6;                 // "10" volts
//     v.scaleUnit = "mV";
//     daq.SetChannel(101, v);
//     daq.SetChannel(102, v);
//     daq.SetReadingFormat(true, false, true, false); // relative time stamps, channels
//     daq.Configure();   // ... "ROUTe:SCAN (@101,102)", "TRIGger:SOURce IMM" ...
//     daq.StartScan(true);
//     daq.mainframe.CloseChannels("(@201:203)", false);
//
// Codes are plain ints as the tables below give them; a code outside its table is kept
// and prints as an empty argument. Caller text that enters a command line (scale-unit
// labels, channel lists) and numbers that are no finite value (NaN, infinity) are checked
// first and refused with a Vyr::Exception.
//
// Threads: the records and readings belong to the GUI thread, where the completion files
// readings; set up, configure and start scans there (or never while a scan is pending).
// Each operation holds the session's I/O lock across all its exchanges, and raises its
// events after releasing it. Its destructor ends the completion's worker first, then the
// session's callbacks (the teardown rule beside VisaScpi::StopCallbacks).
#pragma once

#include "framework/instruments/CompletionCycle.h"
#include "framework/instruments/measurement/VisaDaqBase.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <locale>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Vyr {

class StringList;

class Hp34970 : public VisaDaqBase
{
public:
    enum Function
    {
        Voltage = 0,
        Current = 1,
        Resistance = 2,
        Temperature = 3,
        Frequency = 4, ///< frequency or period
        Totalize = 5
    };

    enum TriggerSource
    {
        SourceBus = 0,
        SourceImmediate = 1,
        SourceExternal = 2,
        SourceAlarm1 = 3,
        SourceAlarm2 = 4,
        SourceAlarm3 = 5,
        SourceAlarm4 = 6,
        SourceTimer = 7
    };

    /// One command line being written: floats print as the instrument reads them (six
    /// significant digits, "1.5e-05").
    using CommandLine = ClassicTextStream;

    /// The base of every settings record: the resolution and integration arguments.
    struct Settings
    {
        int resolution = 2;  ///< ResolutionText code
        int integration = 5; ///< IntegrationText code, power-line cycles

        /// 0 "MIN", 1 "MAX", 2 "DEF", 3 "4.5", 4 "5.5", 5 "6.5"; "" otherwise.
        static std::string ResolutionText(int code);
        /// 0 "0.02", 1 "0.2", 2 "1", 3 "2", 4 "10", 5 "20", 6 "100", 7 "200"; "" otherwise.
        static std::string IntegrationText(int code);
    };

    // The function records. Each BuildCommands appends its complete lines for the
    // channel to the list and sends nothing.

    /// range: 0 "AUTO", 1 "MIN", 2 "MAX", 3 "DEF", 4 ".1", 5 "1", 6 "10", 7 "100",
    /// 8 "300"; acBandwidth: 0 "3", 1 "20", 2 "200".
    struct VoltageSettings : Settings
    {
        explicit VoltageSettings(bool dc = true) : dc(dc) {}
        bool dc;
        int range = 0;
        bool autoImpedance = false;
        int acBandwidth = 1;
        void BuildCommands(int channel, StringList& list) const;
    };

    /// range: 0 "AUTO", 1 "MIN", 2 "MAX", 3 "DEF", 4 ".01", 5 ".1", 6 "1".
    struct CurrentSettings : Settings
    {
        explicit CurrentSettings(bool dc = true) : dc(dc) {}
        bool dc;
        int range = 0;
        void BuildCommands(int channel, StringList& list) const;
    };

    /// range: 0 "AUTO", 1 "MIN", 2 "MAX", 3 "DEF", 4 "100" ... 10 "100E6" in decades.
    /// Four-wire unless twoWire.
    struct ResistanceSettings : Settings
    {
        int range = 0;
        bool offsetCompensation = false;
        bool twoWire = false;
        void BuildCommands(int channel, StringList& list) const;
    };

    /// transducer: 0 "DEF", 1 "TCouple", 2 "RTD", 3 "FRTD", 4 "THERmistor"; unit: 0 "C",
    /// 1 "F", 2 "K"; sensor: 0 "B", 1 "E", 2 "J", 3 "K", 4 "N", 5 "R", 6 "S", 7 "T",
    /// 8 "85", 9 "91", 10 "2252", 11 "5000", 12 "10000"; referenceJunction:
    /// 0 "INTernal", 1 "EXTernal", 2 "FIXed".
    struct TemperatureSettings : Settings
    {
        int transducer = 1;
        int unit = 0;
        int sensor = 3;
        int referenceJunction = 0;
        float rangeValue = 1.0f;
        void BuildCommands(int channel, StringList& list) const;
    };

    /// rangeKind: 0 "AUTO", 1 "MIN", 2 "MAX", 3 "DEF", 4 rangeValue as a number. A range
    /// other than 0 given at construction selects kind 4.
    struct FrequencySettings : Settings
    {
        explicit FrequencySettings(float range = 0.0f);
        std::int32_t period = 0; ///< 0 measures frequency, anything else period
        int rangeKind;
        float rangeValue;
        void BuildCommands(int channel, StringList& list) const;
    };

    /// mode: 0 "READ", 1 "RRESEt".
    struct TotalizeSettings : Settings
    {
        int mode = 0;
        void BuildCommands(int channel, StringList& list) const;
    };

    /// The most readings the instrument holds, and the longest one with every format
    /// field on (value and units, date and time, channel): the reply cap of the session.
    static constexpr std::size_t MaxReadings = 50000;
    static constexpr std::size_t MaxReadingBytes = 80;

    /// One reading filed under a channel; fields the reading format leaves out stay at
    /// their defaults (time: when the reading was parsed).
    struct Reading
    {
        double value = 0.0;
        std::string units;
        double relativeTime = 0.0; ///< seconds from the scan start
        int channel = 0;           ///< as the reply carried it
        std::time_t time = 0;      ///< absolute time stamp; -1 when the reply cut it short
    };

    /// One configured channel: the function it measures (only that record is sent),
    /// scaling, limits, its delay and the readings collected for it.
    struct ChannelSettings : Settings
    {
        explicit ChannelSettings(int function = Voltage) : function(function) {}

        int function;
        VoltageSettings voltage{true};
        CurrentSettings current{true};
        ResistanceSettings resistance;
        TemperatureSettings temperature;
        FrequencySettings frequency{0.0f};
        TotalizeSettings totalize;
        float delay = 0.1f; ///< seconds; also the channel's share of a sweep
        float scaleGain = 1.0f;
        float scaleOffset = 0.0f;
        std::string scaleUnit; ///< no control character or ";" (quotes are doubled)
        float lowerLimit = 0.0f;
        bool lowerLimitOn = false;
        bool lowerLimitUsed = false; ///< the lower-limit commands are sent at all
        float upperLimit = 0.0f;
        bool upperLimitOn = false;
        bool upperLimitUsed = false;
        std::vector<Reading> readings;

        /// Throws Vyr::Exception when the scale unit would break the command line or a
        /// number that would be sent (delay, scaling, a used limit, the function's range
        /// value) is NaN or infinite.
        void Check() const;
        /// The function's commands, scaling, limits and delay; throws (appending
        /// nothing) when Check does.
        void BuildCommands(int channel, StringList& list) const;
    };

    /// source: TriggerSource (0 "BUS", 1 "IMM", 2 "EXT", 3-6 "ALARM1"-"ALARM4",
    /// 7 "TIMer"); count: sweeps per run, 0 without end ("INF"); timer: seconds between
    /// sweeps, sent with source 7 only.
    struct TriggerSettings
    {
        int source = SourceImmediate;
        int count = 1;
        int timer = 0;
        void BuildCommands(StringList& list) const;
    };

    struct Module
    {
        std::string type;             ///< the trimmed "SYSTem:CTYPe?" reply of the slot
        std::vector<int> relayCycles; ///< relay cycle counts of its channels, reply order
    };

    /// The mainframe: reading format, modules, and the commands that act on the
    /// mainframe directly, sent through the owner's session.
    class Mainframe : public Settings
    {
    public:
        explicit Mainframe(Hp34970* owner) : owner(owner) {}

        /// By slot (100, 200, 300); filled at open.
        std::map<int, Module> modules;
        bool timeStamp = false;     ///< readings carry a time stamp
        bool absoluteTime = false;  ///< ... as date and time, else seconds from the start
        bool channelNumber = false; ///< readings carry their channel number
        bool units = false;         ///< readings carry their units
        int dmmCycles = 0;          ///< the internal DMM's relay cycle count
        Hp34970* owner;

        /// The four "FORMat:READing:" lines.
        void BuildFormatCommands(StringList& list) const;

        /// Year, month, day, hour, minute, second.
        static constexpr std::size_t DateTimeTokens = 6;

        /// Year, month, day, hour, minute, second taken from the front of the list, as
        /// local time; -1 (the list left alone) when fewer than six tokens are left, and
        /// -1 (the six taken) when they are no date and time of the years 1900 to 9999.
        static std::time_t ParseDateTime(StringList& tokens);
        /// The instrument clock; -1 when it does not answer with a date and a time.
        std::time_t GetDateTime();
        /// The start of the last scan; -1 without an answer.
        std::time_t GetScanStartTime();
        /// Sets the clock to the local time of t; throws Vyr::Exception (nothing sent)
        /// when t has no local time.
        void SetDateTime(const std::time_t& t);

        /// "ROUTe:MONitor <channel>".
        void Monitor(int channel);
        /// Opens the relays of a caller's list "(@n[,n|:n]...)"; other text is refused.
        void OpenChannels(const std::string& list);
        /// Closes them, with exclusive every other relay of the modules opened.
        void CloseChannels(const std::string& list, bool exclusive);
        /// Resets one module (slot 100, 200 or 300) once earlier commands are done.
        void ResetCard(int slot);
        void WriteDigitalByte(int channel, int value);
        /// Throws Vyr::Exception (nothing sent) for a NaN or an infinity.
        void SetDacVoltage(int channel, float volts);
        /// 0 for a reply without a number, and visaErrorOutput says so.
        int GetDigitalState(int channel);
    };

    /// Module model texts and their (first, last) channel offsets, in ascending text
    /// order; a module's type matches every row whose text it contains.
    static const std::map<std::string, std::vector<std::pair<int, int>>>& ModuleChannelRanges();
    /// "(@" + channel + ")".
    static std::string FormatChannelList(int channel);
    /// The text without its leading '0' and '+' characters ("+0012" gives "12"), so
    /// that an auto-base conversion does not read it as octal.
    static std::string StripLeadingZeros(const std::string& text);

    Hp34970();
    ~Hp34970() override;

    /// Opens the session, then detects the modules.
    void Open() override;
    /// Each slot's module type and relay cycle counts, and the DMM's cycle count; the
    /// counts of an earlier detection are replaced.
    void DetectModules();
    /// Sends every channel's commands, the scan list, the trigger and the reading
    /// format. A pending scan is disarmed first (and ends, last, with ScanCancelledCode);
    /// the I/O time-out is 8000 ms meanwhile and the caller's again afterwards. A channel
    /// that Check refuses throws before anything is sent. An exchange without a reply
    /// (time-out, lost connection) stops the sequence there: nothing after it is sent and
    /// visaErrorOutput says where it stopped.
    void Configure() override;
    void StartScan(bool clearReadings) override;
    void CancelScan() override;
    void SetScanDeadline(int ms) override;
    int GetScanDeadline() override;
    /// count sweeps of the channel delays each; with the timer source the sweeps start
    /// one interval apart (or back to back when a sweep outlasts the interval); infinity
    /// for a count of 0 (a run without end).
    float GetScanDuration() override;
    /// Empties every channel's readings; the channels stay.
    void ClearReadings();

    /// "ROUTe:SCAN (@...)" of the channel map, consecutive channels merged into ranges.
    std::string BuildScanList() const;
    /// Files the readings of a "FETCh?" reply, pass after pass over the scan list that
    /// Configure sent (before any Configure: the channels in ascending order): each under
    /// the channel it carries, else under its position's channel; one for a channel no
    /// longer configured is dropped (traced). Stops at the first field the reply lacks (a
    /// reading cut short is filed with the fields it has). A value that is no number is
    /// filed as NaN; returns how many were, the first of them in `firstLost` when given.
    /// Each sweep of the run, which gives every channel of the scan list one reading, is
    /// judged on its own: without channel numbers a sweep is one pass; with them it ends
    /// where a channel it holds is named again (so a sweep that names a channel twice
    /// leaves another without, and a reading lost in one sweep leaves only its channel
    /// short). A run with a count is judged by that many sweeps (the trigger count
    /// Configure last sent, before any Configure the trigger record's); one without end
    /// by every whole sweep the reply holds (all but a last one that did not reach the end
    /// of the scan list), at least its first. `judged`, when given, gets how many sweeps
    /// were judged; `unread` the channels of the scan list that some of them gave no
    /// reading, in scan order, each with the number that gave it one; `surplus` how many
    /// readings the reply held beyond those of a run with a count (filed all the same).
    struct Unread
    {
        int channel;
        std::size_t sweepsRead;
    };
    std::size_t ParseReadings(const std::string& reply, std::string* firstLost = nullptr,
                              std::vector<Unread>* unread = nullptr, std::size_t* surplus = nullptr,
                              std::size_t* judged = nullptr);
    /// The channels of the scan list Configure last sent, in scan order.
    const std::vector<int>& ScanChannels() const { return scanChannels; }

    // Setting up. Each refuses bad input with a Vyr::Exception and changes nothing.
    /// Adds or replaces a channel (slot 1-3, channel 1-99 on the module: 101 to 399).
    void SetChannel(int channel, const ChannelSettings& settings);
    /// False when there was no such channel.
    bool RemoveChannel(int channel);
    /// source a TriggerSource, count and timer not negative.
    void SetTrigger(int source, int count, int timer);
    void SetReadingFormat(bool timeStamp, bool absoluteTime, bool channelNumber, bool units);

    /// Configured channels by number, iterated in ascending number.
    std::map<int, ChannelSettings> channels;
    TriggerSettings trigger;
    Mainframe mainframe{this};

    /// Reads one reply as the session does, and notes a read that brought none (time-out,
    /// failure, lost connection): Configure stops there.
    std::string ReadRaw() override;

protected:
    /// The completion (cycle worker): after the cycle has disarmed the request, fetches the
    /// readings; they are filed and scanDoneOutput raised with the request's status byte on
    /// the GUI thread.
    void OnScanComplete(const ProcessCompletionEvent& event);

private:
    /// Between the numbers of a count, date or time reply.
    static constexpr const char* NumberDelimiters = "\n\r\t: ,";

    /// The table's text for a code; "" for a code outside it.
    template <std::size_t N> static std::string CodeText(const char* const (&table)[N], int code)
    {
        return code >= 0 && static_cast<std::size_t>(code) < N ? table[code] : "";
    }

    /// Files one reading under a channel of the map; false (traced) when it has none.
    bool File(int channel, const Reading& reading);
    /// ParseReadings' passes over `order`: each reading's pass and channel go to `filed`,
    /// each value without a number counts in `lost`.
    void ParsePasses(const std::string& reply, const std::vector<int>& order,
                     std::vector<std::pair<std::size_t, int>>& filed, std::size_t& lost,
                     std::string* firstLost);
    /// The trigger count of a scan run, Configure's last (before any Configure the trigger
    /// record's); 0 for a run without end.
    int ScanCount() const;
    /// The channels a scan reads, in order: the sent scan list, or before any Configure
    /// the channel map.
    std::vector<int> ScanOrder() const;
    /// Configure's exchanges, under the I/O lock; "" when every one had its reply, else
    /// where it stopped.
    std::string SendConfiguration();
    /// GUI thread: files the fetched reply of scan `scan` and ends it.
    void FileScan(std::uint64_t scan, const std::string& reply, int code);
    /// The cycle's deadline passed (GUI thread): the pending scan ends as expired.
    void OnScanExpired(const Plexcast::NotifyEvent&);
    /// GUI thread, as the last thing its caller does: raises `error` on visaErrorOutput
    /// (when not empty), then, unless that target released the driver, ends scan `scan`
    /// with `code` (when it is the pending one; 0 names none). Under an IoLock both are
    /// raised once it is released. A result for a scan no longer pending (cancelled,
    /// replaced) is dropped with its error.
    void Report(const std::string& error, std::uint64_t scan, int code);

    std::vector<int> scanChannels;
    bool scanListSent = false;
    int sweepsSent = 1;
    bool triggerSent = false;
    /// GUI thread: a scan was started and has not ended yet.
    bool scanPending = false;
    /// Counts the starts; the completion's worker reads which scan it completes.
    std::atomic<std::uint64_t> scanNumber{0};
    std::atomic<int> scanDeadlineMs{0};
    /// Reads that brought no reply, and the last command that went unanswered (under the
    /// I/O lock).
    std::atomic<std::uint64_t> failedReads{0};
    std::string unanswered;
    /// Last: made after and destroyed before every member its worker and its deliveries
    /// use.
    CompletionCycle cycle;
};

} // namespace Vyr
