// The simulated amplifier's state and model, behind `Simulator`'s lock. Internal to the
// simulator library: the command handlers (SimCommands.cpp) and the signal, sweep and
// curve-buffer model (SimModel.cpp) work on it.
#pragma once

#include "tools/sim7265/Simulator.h"

#include <condition_variable>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace Vyr::Sim7265 {

constexpr double kNever = std::numeric_limits<double>::infinity();
constexpr int kCurveCount = 21;

/// One parsed command line.
struct Command
{
    std::string mnemonic; // bare mnemonic, without channel digit or "."
    int channel = 0;      // 0 first channel, 1 second
    bool floatForm = false;
    std::vector<std::string> args;
    enum class Error
    {
        None,
        Invalid,
        Parameter
    } error = Error::None;
    std::optional<std::string> reply; // text without terminator, or raw bytes when binary
    bool binary = false;
};

/// Readings of the demodulator as they stand now.
struct Measurement
{
    std::array<double, 2> rawX{}, rawY{};           // before the output offsets, volts or amperes
    std::array<double, 2> x{}, y{}, mag{}, phase{}; // phase in degrees
    std::array<double, 2> fullScale{};
    double noise = 0.0;     // rms
    double enbw = 0.0;      // Hz
    double frequency = 0.0; // reference frequency of the first channel
    std::array<double, 3> adc{};
    double inputPeak = 0.0; // peak at the input amplifier before the AC gain
    int acGain = 0;         // gain in use (the automatic choice when automatic)

    double Percent(int ch, double v) const { return v / fullScale[ch] * 100.0; }
    double Ratio() const;
};

/// A slow command accepted and waiting to run or running.
struct SlowJob
{
    std::string mnemonic;
    int channel = 0;
    std::vector<std::string> args;
};

struct CurvePoint
{
    std::array<std::int16_t, kCurveCount> words{};
};

/// One command of the language: its mnemonic, forms and handler (SimCommands.cpp).
struct CommandEntry
{
    enum Flags : unsigned
    {
        kChannel = 1,   // takes the channel digit in the dual reference modes
        kFloat = 2,     // has a float form ending in "."
        kFloatOnly = 4, // exists only in the float form
    };
    const char* name;
    unsigned flags;
    void (*run)(Simulator::Core&, Command&);
};

/// The command of that bare mnemonic, or null.
const CommandEntry* FindCommand(const std::string& name);

/// Line terminator of every reply line.
constexpr const char* kReplyTerminator = "\r\n";

struct Simulator::Core
{
    explicit Core(const Simulator::Options& o);

    Simulator::Options options;
    SimClock clock;
    std::mutex mutex;
    double now = 0.0;

    Settings settings;
    Signal signal;

    // Status byte.
    std::uint8_t errorBits = 0; // invalid command / parameter error of the last command
    bool srqCondition = false;
    bool srqAsserted = false;
    bool srqPending = false;
    bool adcLatched = false;
    int forcedOverload = 0;
    int stuckStatus = -1;
    int lastNotified = -1;
    // Changes are counted under `mutex` and told outside it by one thread at a time, which
    // goes on while newer ones arrive: the listener always ends on the newest byte.
    std::uint64_t statusChanges = 0;
    std::uint64_t statusTold = 0;
    std::thread::id statusTeller; // the thread telling the listener; none: nobody
    std::condition_variable statusToldChanged;
    std::function<void(std::uint8_t)> statusListener;
    std::function<void()> srqListener;

    // Slow commands.
    std::map<std::string, double> busyTime;
    std::map<std::string, bool> neverFinish;
    std::optional<SlowJob> running;
    double busyStart = 0.0;
    double busyUntil = 0.0;
    std::vector<SlowJob> slowQueue;

    // Sweep.
    int sweepKind = 0;
    double nextSweepStep = 0.0;

    // Curve buffer.
    int acquisition = 0;
    bool waitingTrigger = false; // "TDT 0" before its trigger
    bool perTrigger = false;     // "TDT 1": one point per trigger
    double nextPoint = kNever;
    std::vector<CurvePoint> points;
    int pointsInSweep = 0;
    int sweeps = 0;
    bool ring = false; // filled by "TDC": once full, the oldest point sits at pointsInSweep

    // Faults.
    struct ReplyFault
    {
        enum Kind
        {
            Delay,
            Hold,
            Drop,
            Short,
            Garble
        } kind;
        std::string mnemonic;
        int count;
        int value;
        bool end = true;
        std::string text = {}; // Garble: the reply's text instead of the answer
    };
    std::vector<ReplyFault> faults;
    /// Settings refused (RefuseSettings): bare mnemonic ("" any) and how many more.
    std::vector<std::pair<std::string, int>> refusals;
    /// Whether a setting of this mnemonic is to be refused; counts it.
    bool TakeRefusal(const std::string& mnemonic);

    std::deque<LogEntry> log;
    std::size_t logTextBytes = 0;

    // Commands (SimCommands.cpp).
    Reply Execute(const std::string& line);
    void Dispatch(Command& c);
    void AcceptSlow(const Command& c);
    void StartSlow(const SlowJob& job, double at);
    double BusyTimeOf(const std::string& mnemonic) const;
    void ApplyFaults(const std::string& mnemonic, Reply& reply);
    void RestoreDefaults();

    // Model (SimModel.cpp).
    Measurement Measure() const;
    double OscillatorFrequency() const { return settings.oscFrequencyMilli / 1000.0; }
    double OscillatorAmplitude() const { return settings.oscAmplitudeMicro / 1e6; }
    double ReferenceFrequency(int channel) const;
    bool ReferenceUnlocked() const;
    int OverloadByte(const Measurement& m) const;
    double EquationValue(int n, const Measurement& m) const;
    CurvePoint TakePoint(const Measurement& m) const;
    std::string PointText(const CurvePoint& p, int bit) const;
    /// Stored point k counted from the oldest (the ring of a continuous acquisition in
    /// time order); the newest is k = points.size() - 1.
    const CurvePoint& StoredPoint(std::size_t k) const;
    void ApplySlow(const SlowJob& job);
    void AutoSensitivity(int ch);
    void AdvanceTo(double t);
    void StartSweep(int kind);
    void StepSweep();
    void StartAcquisition(int state, bool waitTrigger, bool perTrigger);
    void StorePoint();
    void StopAcquisition();
    void ClearBuffer();
    void Trigger();

    // Status.
    std::uint8_t ComputeStatus();
    std::uint8_t VisibleStatus();
    /// Releases `lock` and tells the listeners what changed.
    void Notify(std::unique_lock<std::mutex>& lock);
    void AddLog(LogEntry::Kind kind, const std::string& text);
};

} // namespace Vyr::Sim7265
