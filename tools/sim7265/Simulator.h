// A simulated 726x lock-in amplifier, independent of any transport: it takes one received
// command line at a time and gives back its reply (or none), and keeps everything the
// instrument keeps: the settings of each demodulator channel, the simulated input signal
// and the readings that follow from it, the status byte with its command-done, error,
// unlock and overload bits, the oscillator sweeps and the curve buffer. Its time base
// (`SimClock`) runs from the real clock by default; tests scale or step it.
//
//     Vyr::Sim7265::Simulator::Options o;
//     o.manualTime = true;                       // time moves only by StepTime
//     Vyr::Sim7265::Simulator lia(o);
//     lia.SetSignal(Vyr::Sim7265::Signal::Loopback(1e-3, 30.0)); // 1 mV at the oscillator
//     lia.Execute("AS");                         // no reply; command done clears
//     lia.StepTime(2.0);                         // the auto-sensitivity ends
//     lia.Execute("MAG.").data;                  // "1.00000E-03\r\n"
//     lia.SerialPoll();                          // kCommandDone
//
// `SimServer` serves one on HiSLIP and a pseudo-terminal.
//
// Thread safety: every member may be called from any thread. Status and service-request
// listeners are called without the internal lock held.
#pragma once

#include "tools/sim7265/SimClock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vyr::Sim7265 {

/// Status-byte bits as the instrument reports them by serial poll.
enum StatusBit : std::uint8_t
{
    kCommandDone = 0x01,
    kInvalidCommand = 0x02,
    kParameterError = 0x04,
    kReferenceUnlock = 0x08,
    kOverload = 0x10,
    kAdcValuesAvailable = 0x20,
    kServiceRequest = 0x40,
};

/// Overload-byte bits (reply of "N").
enum OverloadBit : int
{
    kCh1OutputOverload = 0x02,
    kCh2OutputOverload = 0x04,
    kYOverload = 0x08,
    kXOverload = 0x10,
    kInputOverload = 0x40,
    kUnlockOverload = 0x80,
};

/// One sine component of the simulated input.
struct Tone
{
    double amplitude = 0.0; // rms, volts or amperes; a gain on the oscillator when tracking
    double phase = 0.0;     // degrees, relative to the detecting reference
    double frequency = 0.0; // Hz, when not tracking the oscillator
    bool tracksOscillator = false;
    double harmonic = 1.0; // tracking tone's frequency = harmonic x oscillator frequency
};

/// The signal at the input connectors and rear panel.
struct Signal
{
    std::vector<Tone> tones;
    double noiseDensity = 0.0;                   // white input noise, units per root hertz
    double externalReference = 0.0;              // Hz at the reference input; 0: none connected
    std::array<double, 3> adc = {0.0, 0.0, 0.0}; // ADC1, ADC2 in volts; ADC3 in counts

    /// The oscillator output wired back to the input with `gain` and `phase` degrees.
    static Signal Loopback(double gain = 1.0, double phase = 0.0);
    /// A fixed tone of `amplitude` at `frequency`, with that frequency on the reference input.
    static Signal External(double amplitude, double frequency, double phase = 0.0);
};

/// Settings of one demodulator channel.
struct ChannelSettings
{
    int sensitivity = 27; // 1..27
    int harmonic = 1;
    int phaseMilli = 0; // reference phase in millidegrees
    int slope = 1;      // 0..3
    int timeConstant = 11;
    bool xOffsetOn = false;
    int xOffset = 0; // hundredths of a percent of full scale
    bool yOffsetOn = false;
    int yOffset = 0;
};

struct EquationSettings
{
    int a = 0, plus = 1, b = 10, c = 11, d = 11;
    int c1 = 0, c2 = 0;
};

/// Everything settable from the bus, as the instrument holds it.
struct Settings
{
    int imode = 0, vmode = 1;
    bool fet = true, floatingShield = false, dcCoupling = false;
    int acGain = 0;
    bool autoAcGain = false;
    int lineFilter = 0;
    bool lineFifty = true;
    int sample = 0;
    bool vectorVoltmeter = false;

    int referenceMode = 0, referenceSource = 0;
    bool virtualReference = false;
    bool synchronousFilter = false;
    int ex = 0;
    std::array<ChannelSettings, 2> channel;

    std::array<int, 2> rearOutput = {0, 1};
    bool fastMagnitude = false;
    std::array<EquationSettings, 2> equation;
    int star = 0;

    int oscAmplitudeMicro = 1000000; // oscillator amplitude in microvolts
    int oscFrequencyMilli = 1000000; // oscillator frequency in millihertz
    bool syncOscillator = false;
    int ampStartMicro = 0, ampStopMicro = 1000000, ampStepMicro = 100000;
    int freqStartMilli = 100000, freqStopMilli = 1000000;
    double freqStep = 10.0;  // Hz for the linear law, percent for the logarithmic and seek laws
    int freqLaw = 1;         // 0 logarithmic, 1 linear, 2 seek
    int sweepRateMilli = 50; // milliseconds per step

    std::array<int, 4> dacMilli = {0, 0, 0, 0};
    int digitalPort = 0;
    int adc3Time = 10;
    int adcTrigger = 0;
    int burstTimePerPoint = 25;

    bool lights = true;
    std::array<int, 2> display = {0, 0};
    int displayMode = 0;
    std::array<int, 2> displayOutput = {0, 0};
    bool remote = false;
    int mask = 0;

    int curveLength = 1000;
    int storageInterval = 10; // milliseconds
    int curveMask = 0x1F;
    int eventMarker = 0;
};

/// What the instrument sends back for one command line.
struct Reply
{
    bool present = false; // false: the command gives no reply (a setter, or a dropped reply)
    std::string data;     // text ending in the terminator, or raw bytes
    bool binary = false;  // raw bytes (a binary dump), sent with END and no terminator
    int delayMs = 0;      // injected fault: hold the reply this long before sending it
    bool held = false;    // injected fault: sent once the next line arrives, before its reply
    bool dropped = false; // injected fault: a reply was due and is never sent
    bool end = true;      // false: sent without END, so the client waits for more
};

/// One entry of the exchange log, in the order things happened.
struct LogEntry
{
    enum Kind
    {
        Line,
        SerialPoll,
        DeviceClear,
        ServiceRequest,
        Trigger
    };
    Kind kind;
    double time;      // simulated seconds
    std::string text; // the line as received; for a serial poll the byte read, in decimal
};

class Simulator
{
public:
    struct Options
    {
        std::string identity = "7265";
        std::string version = "2.11";
        bool manualTime = false;
        double timeScale = 1.0;
        /// The log keeps at most this many entries and this much text, dropping the
        /// oldest; an entry's text past logBytes is cut.
        std::size_t logCapacity = 100000;
        std::size_t logBytes = 64u << 20;
    };

    Simulator();
    explicit Simulator(const Options& options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    /// Executes one received command line (its terminator already removed).
    Reply Execute(const std::string& line);

    /// The byte a serial poll reads now; logged, and clears the service-request bit.
    std::uint8_t SerialPoll();
    /// The present status byte, without logging (the stuck value while one is injected).
    std::uint8_t StatusByte();
    /// Device clear from the bus: logged; a pending slow command keeps running.
    void DeviceClear();
    /// A pulse on the rear trigger input (also a bus trigger): starts or steps a
    /// triggered acquisition and latches new ADC values in the triggered ADC modes.
    void TriggerInput();

    // Input signal.
    void SetSignal(const Signal& signal);
    Signal GetSignal() const;

    // Time.
    void SetManualTime(bool manual);
    void SetTimeScale(double scale);
    /// Moves simulated time forward and runs what falls due (sweep steps, stored points,
    /// the end of a slow command).
    void StepTime(double seconds);
    /// Runs what has fallen due up to the clock's present; the server calls it regularly.
    void Tick();
    double Now();

    // Slow commands ("AS", "ASM", "AQN", "AXO", "AUTOMATIC", "REFMODE" setter).
    /// Busy time of one slow mnemonic, or of all of them when `mnemonic` is empty.
    void SetBusyTime(const std::string& mnemonic, double seconds);
    bool IsBusy();

    // Injected faults. `mnemonic` is the bare mnemonic ("X", "DCB"); empty matches any.
    /// The next `count` replies are held `ms` real milliseconds (past a time-out).
    void DelayReplies(const std::string& mnemonic, int ms, int count = 1);
    /// The next `count` replies are held until the next line arrives, and sent just before
    /// that line is executed: a reply later than every read of its own query, which comes
    /// while the next one is asked, whatever the time-outs and the machine's speed (or once
    /// SimServer::ReleaseHeldReply sends it). A device clear in between cancels it.
    void HoldReplies(const std::string& mnemonic, int count = 1);
    /// The next `count` replies are never sent.
    void DropReplies(const std::string& mnemonic, int count = 1);
    /// The next `count` text replies (every one when `count` is 0) are `text` and the
    /// terminator instead of the answer: a garbled line ("#?x"), or with "" a bare line end.
    /// The command itself takes effect as usual.
    void GarbleReplies(const std::string& mnemonic, const std::string& text, int count = 1);
    /// Ends every injected reply fault still pending (delays, holds, drops, short dumps,
    /// garbled replies); a reply the server already holds stays held until the next line
    /// or its release (SimServer::ReleaseHeldReply).
    void ClearReplyFaults();
    /// The next `count` binary dumps lose their last `missingBytes` bytes; with `end`
    /// false the shortened dump is also sent without END.
    void ShortenDumps(int missingBytes, int count = 1, bool end = true);
    /// Slow commands of this mnemonic (all when empty) never finish while set.
    void SetNeverFinish(const std::string& mnemonic, bool on = true);
    /// The next `count` settings (a command with arguments) of `mnemonic` are refused as
    /// the instrument refuses a value it cannot take: the parameter-error bit, and the
    /// setting stays as it was. Queries are answered as usual.
    void RefuseSettings(const std::string& mnemonic, int count = 1);
    /// Freezes the status byte (serial poll and "ST") at `byte`; a negative value releases it.
    void SetStuckStatus(int byte);
    /// Overload-byte bits forced on in addition to the simulated ones.
    void SetForcedOverload(int bits);

    // Log (a ring, see Options).
    std::vector<LogEntry> Log() const;
    /// The received lines alone, in order.
    std::vector<std::string> ReceivedLines() const;
    void ClearLog();
    /// The received lines, and the log cleared in the same step: a line that arrives
    /// meanwhile is in this call's lines or in the next one's, never lost.
    std::vector<std::string> TakeReceivedLines();

    // Inspection.
    Settings GetSettings() const;
    /// Changes settings directly, as from the front panel.
    void ModifySettings(const std::function<void(Settings&)>& change);
    /// Points held in the curve buffer.
    int StoredPoints();
    /// Acquisition state as "M" reports it (0 idle, 1 "TD", 2 "TDC", 5 "TDT").
    int AcquisitionState();
    /// Current sweep kind as "SWEEP" reports it.
    int SweepState();

    // Listeners (called without the lock, on the thread that caused the change).
    void SetStatusListener(std::function<void(std::uint8_t)> listener);
    void SetServiceRequestListener(std::function<void()> listener);

    struct Core; // the instrument's state and model (SimCore.h)

private:
    std::unique_ptr<Core> core_;
};

} // namespace Vyr::Sim7265
