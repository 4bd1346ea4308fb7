// The driver of the 726x lock-in amplifier: a VisaScpi session with the instrument's
// command set in groups (`input`, `reference`, `filters`, `output`, `measurement`,
// `oscillator`, `auxOutputs`, `auxInputs`, `curveBuffer`, `identity`, `frontPanel`,
// `status`), the cached reference mode that decides the channel digit of every
// per-channel command, the slot for slow commands and the driver's event outputs.
//
//     Vyr::SR7265 lia;                          // on the GUI thread (thunked outputs)
//     lia.SelectResourceFrom(discovery, i);
//     lia.Open();                               // time-out 2000 ms, then "MSK 0"
//     lia.filters.SetTimeConstant(0, 5);        // "TC 5", or "TC1 5" in a dual mode
//     int s = lia.input.GetSensitivity(0);      // "SEN" -> 0..26, -1 when unknown
//
// Grammar: a setter sends one line (mnemonic, a blank, its arguments separated by blanks,
// numbers in the framework's text form) and reads nothing back; a getter queries the bare
// mnemonic and parses the trimmed reply with the framework's rules, giving 0, false or
// 0.0 when the reply is empty or does not parse (said on visaErrorOutput and counted in
// UnansweredReads: a failed read is never taken for a value). A float argument that is
// NaN or an infinity is refused before anything is sent. Slow automatic commands are not sent by
// the caller: their text joins the slow-command queue and the support thread's
// interrogation job sends it, then waits (bounded) for the command-done bit (`Interrogate`).
//
// Worker threads (SR7265Threads.h), running idle from construction to destruction:
//
//     lia.SetPolling(true);                 // pollTickOutput + CheckStatus every 250 ms
//     lia.oscillator.SetSweep(1);           // "SWEEP 1", then the frequency-sweep monitor
//     lia.Interrogate("");                  // wait for done, then interrogationDoneOutput
//     lia.LoadConfiguration();              // loadConfigurationOutput under the I/O lock
//     lia.RequestApplicationJob();          // applicationJobOutput, no lock held
//     lia.curveBuffer.DefineCurves(0xC017); // "CBD 49175"; its CurveList() names the curves
//     lia.binaryTransfer = true;
//     lia.curveBuffer.TakeData();           // graphOutput per point, then
//                                           // acquisitionFinishedOutput, captureOutput
//                                           // and, last on every path, captureEndOutput
//     lia.StopThreads();                    // cancels every job (each wait at most 5 s)
//
// Threads: every command may be called from any thread; each exchange holds the session's
// I/O lock. `referenceMode` is atomic. Outputs are connected by the owner before use.
#pragma once

#include "framework/core/Events.h"
#include "framework/core/NumberText.h"
#include "framework/core/StringList.h"
#include "framework/core/SyncObjects.h"
#include "framework/instruments/CommandShapes.h"
#include "framework/instruments/VisaScpi.h"
#include "framework/instruments/sr7265/SR7265Events.h"

#include <atomic>
#include <complex>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace Vyr {

class SR7265CaptureThread;
class SR7265PollThread;
class SR7265SupportThread;

class SR7265 : public VisaScpi
{
public:
    // Value records shared by several command groups.
    struct LineFilterSetting
    {
        int filter = 0;       // 0 off, 1 F, 2 2F, 3 both
        bool fiftyHz = false; // false 60 Hz, true 50 Hz
    };

    struct OffsetSetting
    {
        bool on = false;
        float percent = 0.0f;
    };

    /// (a plus or minus b) times c divided by d; c1 and c2 the equation's constants.
    struct EquationDefinition
    {
        int a = 0;
        bool plus = false;
        int b = 0;
        int c = 0;
        int d = 0;
        int c1 = 0;
        int c2 = 0;
    };

    struct SweepStepSetting
    {
        float step = 0.0f;
        int law = 0; // 0 logarithmic, 1 linear, 2 seek
    };

    /// The four values of the "M" reply.
    struct CurveStatus
    {
        int acquisitionStatus = 0; // 0: not acquiring
        int sweeps = 0;
        int statusByte = 0;
        int points = 0;
    };

    /// Name and unit of one captured curve.
    struct CurveInfo
    {
        std::string name;
        std::string unit;
    };

    static constexpr int SensitivityCount = 27;
    static constexpr int TimeConstantCount = 30;

    /// Signal input: mode, connectors, device, coupling, gain, line filter, sensitivity.
    class InputCommands
    {
    public:
        void SetCurrentMode(int mode);
        int GetCurrentMode();
        void SetVoltageMode(int mode);
        int GetVoltageMode();
        void SetFetDevice(bool fet);
        bool GetFetDevice();
        void SetFloatingShield(bool on);
        bool GetFloatingShield();
        void SetDcCoupling(bool dc);
        bool GetDcCoupling();
        float GetSensitivityValue();
        void SetAcGain(int gain);
        int GetAcGain();
        /// Slow.
        void SetAutoAcGain(bool on);
        bool GetAutoAcGain();
        /// Slow.
        void AutoMeasure();
        void SetLineFilter(LineFilterSetting setting);
        LineFilterSetting GetLineFilter();
        /// n clamped to 0..2.
        void SetSample(int n);
        int GetSample();
        void SetOperatingMode(bool vectorVoltmeter);
        bool GetOperatingMode();
        /// index 0..26, sent as index + 1.
        void SetSensitivity(int channel, int index);
        /// 0..26; -1 when the reply is empty, does not parse or is outside 1..27.
        int GetSensitivity(int channel);
        /// Slow.
        void AutoSensitivity(int channel);
        /// Full-scale value of a curve-buffer sensitivity code (bits 0-4 setting 1..27,
        /// bits 5-6 input mode); NaN when the setting field has no table entry.
        static float SensitivityValue(int code);
        /// The 27 labels of the window's sensitivity list for an input mode; a range the
        /// mode lacks has UnavailableSensitivity.
        static StringList SensitivityLabels(int currentMode);
        /// The label of a range an input mode lacks (the low-noise current mode's six
        /// lowest).
        static constexpr const char* UnavailableSensitivity = "n/a";

        SR7265* owner = nullptr;
    };

    /// Reference channel: mode, source, frequency, virtual reference, harmonic, phase.
    class ReferenceCommands
    {
    public:
        /// Stores the mode at once, then queues "REFMODE " + mode as a slow command.
        void SetReferenceMode(int mode);
        /// Refreshes the cached mode from the reply; a reply that is empty, does not parse
        /// or is outside 0..2 keeps the cache, whose value is returned. While a mode change
        /// is queued or running the cache keeps the requested mode: the instrument still
        /// reports the old one.
        int GetReferenceMode();
        void SetReferenceSource(int source);
        int GetReferenceSource();
        float GetReferenceFrequency();
        void SendLock();
        void SetVirtualReference(bool on);
        bool GetVirtualReference();
        void SetHarmonic(int channel, int harmonic);
        /// Reads the reference mode first; in dual reference asks channel 0's harmonic.
        int GetHarmonic(int channel);
        /// Slow.
        void AutoPhase(int channel);
        void SetReferencePhase(int channel, float degrees);
        float GetReferencePhase(int channel);

        SR7265* owner = nullptr;
    };

    /// Output low-pass filters: slope, time constant, synchronous mode.
    class FilterCommands
    {
    public:
        void SetSynchronousFilter(bool on);
        bool GetSynchronousFilter();
        void SetEx(int n);
        int GetEx();
        void SetSlope(int channel, int slope);
        int GetSlope(int channel);
        void SetTimeConstant(int channel, int index);
        /// 0..29; 0 when the reply is outside the table.
        int GetTimeConstant(int channel);
        float GetTimeConstantSeconds(int channel);
        /// Seconds of a time-constant index (10 us .. 100 ks); NaN outside 0..29.
        static double TimeConstantValue(int index);

        SR7265* owner = nullptr;
    };

    /// Rear outputs CH1/CH2, fast-output mode, X and Y offsets, auto-offset.
    class OutputCommands
    {
    public:
        void SetRearOutput(int output, int signal);
        int GetRearOutput(int output);
        void SetFastMode(bool xAndMagnitude);
        /// Reads the reference mode first; false without asking in a dual mode.
        bool GetFastMode();
        void SetXOffset(int channel, OffsetSetting setting);
        OffsetSetting GetXOffset(int channel);
        void SetYOffset(int channel, OffsetSetting setting);
        OffsetSetting GetYOffset(int channel);
        /// Slow.
        void AutoOffset(int channel);

        SR7265* owner = nullptr;
    };

    /// Demodulator readings and the two output equations.
    class MeasurementCommands
    {
    public:
        float GetX(int channel, bool floatForm);
        float GetY(int channel, bool floatForm);
        float GetMagnitude(int channel, bool floatForm);
        float GetPhase(int channel, bool floatForm);
        /// Real part X, imaginary part Y.
        std::complex<float> GetXY(int channel, bool floatForm);
        /// Real part magnitude, imaginary part phase.
        std::complex<float> GetMagnitudePhase(int channel, bool floatForm);
        float GetRatio(bool floatForm);
        float GetLogRatio(bool floatForm);
        float GetNoise(bool floatForm);
        float GetNoiseDensity();
        float GetNoiseBandwidth(bool floatForm);
        /// Three lines: "DEFEQU", "C1", "C2".
        void DefineEquation(int equation, EquationDefinition definition);
        EquationDefinition GetEquation(int equation);
        int GetEquationValue(int equation);
        void SetStar(int n);
        int GetStar();
        /// "*" written without a line feed, its reply read, under the I/O lock.
        int ExchangeAsterisk();
        int ReadAsterisk() { return ExchangeAsterisk(); }

        SR7265* owner = nullptr;
    };

    /// Internal oscillator and sweep settings; SetSweep also starts or ends the sweep job.
    class OscillatorCommands
    {
    public:
        void SetOscillatorAmplitude(float volts);
        float GetOscillatorAmplitude();
        void SetAmplitudeSweepStart(float volts);
        float GetAmplitudeSweepStart();
        void SetAmplitudeSweepStop(float volts);
        float GetAmplitudeSweepStop();
        void SetAmplitudeSweepStep(float volts);
        float GetAmplitudeSweepStep();
        void SetOscillatorFrequency(float hertz);
        float GetOscillatorFrequency();
        void SetOscillatorSync(bool on);
        bool GetOscillatorSync();
        void SetFrequencySweepStart(float hertz);
        float GetFrequencySweepStart();
        void SetFrequencySweepStop(float hertz);
        float GetFrequencySweepStop();
        void SetFrequencySweepStep(SweepStepSetting setting);
        SweepStepSetting GetFrequencySweepStep();
        void SetSweepRate(float seconds);
        float GetSweepRate();
        /// "SWEEP " + kind; 0 cancels the support jobs, 1 and 3 start the frequency-sweep
        /// job, 2 the amplitude-sweep job.
        void SetSweep(int kind);
        int GetSweep();
        /// Starts (true) or cancels the frequency-sweep job without sending anything.
        void MonitorSweep(bool on);

        SR7265* owner = nullptr;
    };

    /// DAC outputs and the digital output port.
    class AuxOutputCommands
    {
    public:
        void SetDac(int dac, float volts);
        float GetDac(int dac);
        /// Reads "BYTE", changes one bit and writes the port back; writes nothing when the
        /// read fails.
        void SetDigitalBit(int bit, bool on);
        int GetDigitalBit(int bit);

        SR7265* owner = nullptr;
    };

    /// Auxiliary ADC inputs, ADC3 integration time, ADC trigger mode.
    class AuxInputCommands
    {
    public:
        float GetAdc(int adc);
        void SetAdc3Time(int ms);
        int GetAdc3Time();
        void SetAdcTriggerMode(int mode);
        int GetAdcTriggerMode();
        void SetBurstTimePerPoint(int n);
        int GetBurstTimePerPoint();

        SR7265* owner = nullptr;
    };

    /// The curve buffer's bookkeeping and its commands; the capture lives on the driver.
    /// Curve n is bit n of the mask: 0 X, 1 Y, 2 Mag, 3 Phase, 4 sensitivity, 5-7 ADC1-3,
    /// 8-9 DAC1-2, 10 noise, 11 ratio, 12 log ratio, 13 event, 14-15 the reference
    /// frequency's low and high words, 16-19 X2, Y2, Mag2, Phase2, 20 sensitivity 2.
    class CurveBuffer
    {
    public:
        static constexpr int CurveCount = 21;
        /// Points the instrument's buffer holds at most; longer lengths read are bounded.
        static constexpr int MaxCurveLength = 32768;
        /// Bits whose curves are listed (the merged reference frequency as bit 14).
        static constexpr std::uint32_t ListedMask = 0x7FEF;
        /// Bits whose curves are dumped at the end of a capture.
        static constexpr std::uint32_t DumpedMask = 0xFFEF;
        /// The second channel's curves (X2, Y2, Mag2, Phase2): chosen with the others and given
        /// in every live point, but never by the dump.
        static constexpr std::uint32_t LiveOnlyMask = 0xF0000;
        /// Bits whose values a live point holds after ReadPoint, in this order.
        static constexpr std::uint32_t LiveMask = ListedMask | LiveOnlyMask;

        explicit CurveBuffer(SR7265* owner);

        /// Written as an unsigned decimal; a negative length is refused with a log text.
        void SetCurveLength(int points);
        int GetCurveLength();
        /// "LEN" bounded to 0..MaxCurveLength (0 when unreadable or negative).
        int GetBoundedCurveLength();
        void ClearCurves();
        void SetStorageInterval(int ms);
        int GetStorageInterval();
        /// "TD", then the capture job.
        void TakeData();
        /// "TDT " + flag, then the capture job.
        void TakeDataTriggered(bool on);
        /// "TDC", then the capture job, which follows the ring buffer until "HC".
        void TakeDataContinuous();
        /// "HC", then the capture job is cancelled.
        void HaltCurves();
        void SetEventMarker(int n);
        int GetEventMarker();
        CurveStatus GetCurveStatus();
        /// "M" read strictly: false (status untouched) unless the reply holds four integers.
        bool ReadCurveStatus(CurveStatus& status);
        /// Position of a channel's sensitivity value among a point reply's values.
        int SensitivityColumn(bool secondChannel) const;

        /// Stores the mask, rebuilds the tables and curveList, sends "CBD " + mask.
        void DefineCurves(int mask);
        /// One live point ("?"): one value per stored curve in bit order, NaN for a value
        /// the reply lacks or holds no number for (said on visaErrorOutput) and for a
        /// noise "NN." does not give; noise replaced by "NN.", the two reference-frequency
        /// words merged into one frequency in Hz (as the dump's curve), the sensitivity
        /// values removed (bit 4's, and bit 20's last value).
        std::vector<float> ReadPoint();
        /// The reference words of a point as received (positions by mask), merged.
        static void MergeReferenceWords(std::vector<float>& values, std::uint32_t mask);
        /// One curve by "DC." (physical units; reference words scaled, noise x 1.253).
        std::vector<float> DumpCurveAscii(unsigned index);
        /// One curve by "DCB", unscaled; a short reply gives only the words received.
        std::vector<std::int16_t> DumpCurveBinary(int index);
        /// DumpCurveBinary, scaled to physical units.
        std::vector<float> DumpCurveBinaryScaled(unsigned index);
        /// Every dumped curve of the mask in bit order, the reference words merged;
        /// raises progress after each curve.
        std::vector<std::vector<float>> DumpCurvesAscii();
        std::vector<std::vector<float>> DumpCurvesBinary();
        /// Fills sensitivityCurves (full-scale values) from the binary dumps of bits 4 and
        /// 20; a curve whose bit is not stored is emptied.
        void DecodeSensitivityCurves();
        /// The dump at the end of a capture: the curve length asked once, the sensitivity
        /// curves decoded, then DumpCurvesBinary's or DumpCurvesAscii's curves.
        std::vector<std::vector<float>> DumpCapture(bool binary);
        /// The same for the first length points of every curve.
        std::vector<std::vector<float>> DumpCapture(bool binary, int length);
        /// Divides by the curve's divisor; multiplies the curves that need it by the
        /// point's full-scale sensitivity (NaN where the sensitivity curve has no point).
        void ScaleCurve(std::vector<float>& curve, unsigned index) const;
        /// Adds the high reference word's curve to the low word's and removes it.
        void MergeReferenceCurves(std::vector<std::vector<float>>& curves) const;
        /// Point k of the dumped curves laid out as ReadPoint lays out a live point; the
        /// curves not dumped (bits 16-19), and a point a curve lacks, give NaN.
        std::vector<float> PointOfCurves(const std::vector<std::vector<float>>& curves,
                                         std::size_t k) const;
        /// A copy of curveList, taken under the table lock.
        std::vector<CurveInfo> CurveList();
        /// The curves of a live point (graphOutput's values), in their order: the listed
        /// ones, then the second channel's that only a live point holds.
        std::vector<CurveInfo> LiveCurveList();
        /// The stored curves that only a live point holds, named as a list ("X2", "X2 and
        /// Y2", "X2, Y2 and Phase2"); "" when none is stored.
        std::string LiveOnlyCurves() const;
        /// The curves the last DumpCapture brought short, as its log says them ("Curve 4:
        /// 37 of 50 points received", joined by "; "); "" when every curve came whole.
        std::string ShortCurves();
        std::uint32_t Mask() const { return static_cast<std::uint32_t>(curveMask.load()); }

        SR7265* owner;
        /// Bit n set: curve n is stored (bit 4 and 20 the channels' sensitivity curves).
        std::atomic<int> curveMask{0};
        std::vector<float> curveDivisors;
        std::vector<bool> needsSensitivity;
        /// Full-scale sensitivity per point, [0] channel 1, [1] channel 2.
        std::vector<std::vector<float>> sensitivityCurves;
        /// One entry per listed bit of the mask, in bit order. Rebuilt by DefineCurves on
        /// the caller's thread; the window reads it on the same thread.
        std::vector<CurveInfo> curveList;
        /// One entry per bit of the mask's LiveMask, in bit order; rebuilt with curveList.
        std::vector<CurveInfo> liveCurveList;

    private:
        std::vector<std::vector<float>> DumpCurves(bool binary, int length);
        void DecodeSensitivityCurves(int length);
        /// Points of the curve whose words sit at the limit of the instrument's 16-bit
        /// word (the value was clipped); 0 for the curves that hold codes or counts.
        std::size_t ClippedPoints(unsigned index, const std::vector<float>& curve) const;
        // The dumps with the curve length already read, asked once for a whole dump.
        std::vector<float> DumpCurveAscii(unsigned index, int length);
        std::vector<std::int16_t> DumpCurveBinary(int index, int length);
        std::vector<float> DumpCurveBinaryScaled(unsigned index, int length);
        /// Logs a curve that came with fewer points than expected, and keeps the text for
        /// ShortCurves.
        void SayIfShort(unsigned bit, std::size_t received, int expected);

        Mutex tablesLock;        // the curve lists and sensitivityCurves against the capture thread
        std::string shortCurves; // under tablesLock
    };

    /// Identification texts.
    class IdentityCommands
    {
    public:
        /// The "ID" reply, trimmed, with control characters removed.
        std::string GetIdentity();
        std::string GetVersion();

        SR7265* owner = nullptr;
    };

    /// Front-panel lights, display and remote mode.
    class FrontPanelCommands
    {
    public:
        void SetBacklight(bool on);
        bool GetBacklight();
        void SetDisplay(int a, int b);
        void SetDisplayMode(int mode);
        void SetDisplayOutput(int a, int b);
        void SetRemoteMode(bool on);
        bool GetRemoteMode();
        /// Not clamped (the input group's SetSample is).
        void SendSample(int n);
        int QuerySample();

        SR7265* owner = nullptr;
    };

    /// Status byte, service-request mask, overload byte, defaults.
    class StatusCommands
    {
    public:
        /// The status byte (the driver's ReadStatusByte); 0 when it cannot be read.
        int GetStatusByte();
        int GetOverload();
        /// "MSK 0".
        void ClearMask();
        /// Reads "MSK", changes one bit and writes the mask back; writes nothing when the
        /// read fails.
        void SetMaskBit(int bit, bool on);
        int GetMaskBit(int bit);
        void RestoreDefaults(int n);

        SR7265* owner = nullptr;
    };

    /// Made on the GUI thread.
    SR7265();
    ~SR7265() override;

    /// Time-out 2000 ms, the session's open, then "MSK 0" (nothing when the open failed).
    void Open() override;

    // The status byte.
    enum class StatusRead
    {
        Read,   // the byte was read
        Closed, // no session: nothing was asked
        Failed, // the instrument did not answer
        Lost    // the connection is gone, or too many reads in a row failed
    };
    /// The status byte: the serial poll, or on a serial port (which has none) the
    /// amplifier's own status query "ST" under the I/O lock. Every read counts towards the
    /// loss of the connection: a lost connection, or StatusFailuresForLoss failed reads in
    /// a row, raise connectionLostOutput once (until a read succeeds or the session is
    /// opened again). byte is left alone unless Read.
    StatusRead ReadStatus(int& byte);
    /// ReadStatus; 0 when the byte could not be read.
    int ReadStatusByte() override;
    /// The session's read; a reply that brings nothing (the amplifier answers every query
    /// with text) is counted.
    std::string ReadRaw() override;
    /// The session's counted read (a binary dump), its silence counted as ReadRaw's.
    std::string ReadCount(std::size_t count) override;
    /// While a SettingCheck of this driver lives on the calling thread: the status byte
    /// after each line, under the line's I/O lock (see SettingCheck).
    void AfterSend() override;

    /// Whether the amplifier took the lines the calling thread sends while it lives:
    /// after each line, still under its I/O lock, the status byte is read (the serial
    /// poll), and the first line that the amplifier marks with its invalid-command (0x02)
    /// or parameter-error (0x04) bit is kept with the bit's text. The first line whose
    /// status byte could not be read (no answer, or the connection went) is kept too: it
    /// was neither taken nor refused as far as anyone knows. Other threads' lines are not
    /// watched. On a serial port, whose status is the query "ST", a command of its own,
    /// the bits of the line before it are not seen.
    ///
    ///     Vyr::SR7265::SettingCheck check(lia);
    ///     lia.reference.SetHarmonic(0, 200); // "REFN 200", then the status byte
    ///     if (check.Refused())               // check.Line() "REFN 200",
    ///         ...;                           // check.Reason() "Command parameter error"
    ///     else if (!check.Unconfirmed().empty())
    ///         ...;                           // "REFN 200": its status byte went unanswered
    class SettingCheck
    {
    public:
        explicit SettingCheck(SR7265& driver);
        ~SettingCheck();
        SettingCheck(const SettingCheck&) = delete;
        SettingCheck& operator=(const SettingCheck&) = delete;

        bool Refused() const { return !line.empty(); }
        /// The first line refused; "" when none was.
        const std::string& Line() const { return line; }
        /// "Invalid command" or "Command parameter error"; "" when nothing was refused.
        const std::string& Reason() const { return reason; }
        /// The first line whose status byte could not be read; "" when every line's was.
        const std::string& Unconfirmed() const { return unconfirmed; }

    private:
        friend class SR7265;
        SR7265& driver;
        SettingCheck* outer; // the check this one hides on the same thread
        bool reading = false;
        std::string line;
        std::string reason;
        std::string unconfirmed;
    };

    /// Reads of the calling thread that gave no value, since the driver was made: no reply
    /// came, or a reply held no number where one is read. A caller that compares it before
    /// and after its queries learns whether each was answered with a value; the reads of
    /// other threads (the poll, a capture, the support jobs) do not count here.
    unsigned UnansweredReads() const;
    /// Of those, the reads of the calling thread that brought nothing at all (a time-out):
    /// an amplifier that is silent, not one that answers without a value.
    unsigned SilentReads() const;
    static constexpr int StatusFailuresForLoss = 3;

    // The grammar of per-channel commands.
    /// The mnemonic, then the digit channel + 1 when the caller's mode (ModeForCommands)
    /// is dual. While a reference-mode change waits in the slow-command queue or runs, a
    /// caller other than the support thread first waits, at most ReferenceWaitMs, until
    /// it has finished, so that no channel command reaches the instrument before the mode
    /// it is built for. A change still pending then (one that hangs, or waits behind
    /// another job) throws Vyr::Exception: the command is not sent, and the caller's guard
    /// tells the user.
    std::string ChannelMnemonic(const std::string& mnemonic, int channel) const;
    static constexpr int ReferenceWaitMs = 2000;
    /// The mode a channel command of the calling thread is built for: the cached mode;
    /// on the support thread, while a change another thread queued is still to be sent
    /// by it, the mode the instrument is in. Waits as ChannelMnemonic does.
    int ModeForCommands(const std::string& mnemonic, int channel) const;
    /// True while a reference-mode change is queued or runs.
    bool ReferenceModeChanging() const { return referenceChanges.load() > 0; }
    /// ChannelMnemonic, then "." when floatForm.
    std::string FloatChannelMnemonic(const std::string& mnemonic, int channel,
                                     bool floatForm) const;
    /// The mnemonic, then each value after a blank as the framework's TextStream writes
    /// it: integers in decimal, floats with 6 significant digits ("OA. 1e-005"). The
    /// caller writes a flag as 0 or 1 and a counted index as index + 1. A float that is
    /// NaN or an infinity is refused with Vyr::Exception ("DAC. 1 refused: nan is not a
    /// finite number", RequireFiniteNumber): no line is made, so nothing is sent.
    template <typename... Values>
    static std::string Command(const std::string& mnemonic, Values... values)
    {
        // No characters (the stream writes them as letters) and no bools.
        static_assert(((std::is_arithmetic_v<Values> && sizeof(Values) > 1) && ...),
                      "command arguments are numbers wider than a byte");
        TextStream s;
        s << mnemonic;
        (AppendArgument(s, values), ...);
        return s.str();
    }
    /// One argument of Command: a blank and the value; a float that is not finite throws.
    template <typename Value> static void AppendArgument(TextStream& s, Value value)
    {
        if constexpr (std::is_floating_point_v<Value>)
            RequireFiniteNumber(value, s.str());
        s << ' ' << value;
    }
    /// ChannelMnemonic, a blank, the value in signed decimal.
    std::string ChannelIntCommand(const std::string& mnemonic, int channel, int value) const;
    /// The float-form mnemonic, a blank, the value fixed with 3 decimals ("45.000"); a
    /// value that is not finite is refused as Command refuses it.
    std::string ChannelFloatCommand(const std::string& mnemonic, int channel, float value) const;

    // Reply parsing (one Query each). A reply that holds no number where one is read (a
    // garbled line, a bare line end, no reply at all) reads 0, is said on visaErrorOutput
    // ("TC: no number in \"x\"", or "... in the reply (none came)") and counts with the
    // calling thread's UnansweredReads. On a closed session nothing is asked or said.
    int QueryInt(const std::string& command);
    bool QueryBool(const std::string& command);
    float QueryFloat(const std::string& command);
    /// The reply cut at runs of "\n\r\t: ,"; missing items read as "". A reply with fewer
    /// than `expected` items (at least one), or with an item that is no number, is said and
    /// counted as above.
    StringList QueryItems(const std::string& command, std::size_t expected);
    /// False when the reply is empty or is not a number of its kind (said and counted as
    /// above); value is then left alone.
    bool TryQueryInt(const std::string& command, int& value);
    bool TryQueryFloat(const std::string& command, float& value);
    /// The integer of a reply to query (auto base); 0, said and counted when it holds none.
    int IntReply(const std::string& query, const std::string& reply);

    /// Reply delimiters of multi-value getters.
    static const char* const ReplyDelimiters;
    /// A text that is one command line: no CR or LF in it.
    static bool IsSingleLine(const std::string& text);

    // Driver-level readings.
    /// Text of display quantity 0..16 (channel 0), with its unit; "" for another type, and
    /// "" when a read it needs gives no value (UnansweredReads).
    std::string FormatDisplayValue(int displayType);

    // Status and messages.
    void RaiseStatus(const std::string& text);
    void RaiseLog(const std::string& text);
    void RaiseProgress(int percent);
    /// "MSK 0", then the same code on requestCompletedOutput. Connected to nothing here.
    void OnRequestCompleted(const ProcessCompletionEvent& event);
    /// ReadStatus; when the byte changed since the last check of the process, raises its
    /// text on statusOutput. A byte that cannot be read is no "ok": the first failure
    /// raises "Instrument status unreadable" (and the next byte read is reported again),
    /// a lost connection its reason. Called by the poll job.
    StatusRead CheckStatus();
    /// Whether the status byte the last CheckStatus read has its overload bit (0x10): the
    /// overload its text said lasts.
    static bool OverloadReported();
    /// The text of a status byte; overload() is asked only when bit 0x10 selects it.
    template <typename OverloadQuery>
    static std::string StatusText(int byte, OverloadQuery overload)
    {
        if (byte & 0x02)
            return "Invalid command";
        if (byte & 0x04)
            return "Command parameter error";
        if (byte & 0x08)
            return "Reference unlock";
        if (byte & 0x10)
            return OverloadText(overload());
        if (byte & 0x20)
            return "ADC values available";
        if (byte & 0x40)
            return "Asserted SRQ";
        return "ok";
    }
    /// "Ch 1 ", "Ch 2 ", "Y ", "X ", "Input " for the set bits, then "overload" when any
    /// bit is set; "" for 0.
    static std::string OverloadText(int overloadByte);

    // Jobs (worker threads). A job request stays set while the job is wanted.
    enum JobRequest : unsigned
    {
        FrequencySweepRequest = 0x01,
        AmplitudeSweepRequest = 0x02,
        InterrogateRequest = 0x04,
        LoadConfigurationRequest = 0x08,
        SupportRequests = 0x0F,
        PollRequest = 0x10,
        CaptureRequest = 0x20
    };
    /// Queues the slow command (empty: only wait for the done bit and read back) and
    /// requests the interrogation job, which sends the queue first in, first out, each
    /// under the I/O lock followed by a bounded wait for the command-done bit (a command
    /// that is not done is reported and the next one still goes). A command replaces a
    /// queued one of the same mnemonic; while no session is open the queue is kept for
    /// the next open. A reference-mode change made on the support thread (a
    /// configuration load) runs at once, with everything queued before it; channel
    /// commands of other threads wait while one is queued (see ChannelMnemonic). A
    /// command with a CR or LF is refused with a log text. Asked for while the job reads
    /// the state back, the job runs once more.
    void Interrogate(const std::string& command);
    void LoadConfiguration();
    /// Requests the application job (job 1005 of the support thread): applicationJobOutput
    /// is raised there, without the I/O lock, after the support jobs requested before it,
    /// or between the checks of a running sweep monitor. No cancel of the driver clears
    /// it: its target ends its own work (StopThreads waits for that).
    void RequestApplicationJob();
    void SetFrequencySweepMonitor(bool on);
    void SetAmplitudeSweepMonitor(bool on);
    void SetPolling(bool on);
    void SetCapturing(bool on);
    /// Cancels every support job, then polling, then the capture, each waiting (at most
    /// 5 s) for its job to end; then waits as long for the application's work running.
    void StopThreads();
    /// Cancels what StopThreads cancels and returns at once: each running job ends at its
    /// next check (the application's work is its owner's to end).
    void CancelThreads();
    /// Cancels the four support jobs.
    void CancelSupportJobs();
    /// The requests now set (JobRequest bits): the job events of the worker threads.
    unsigned JobRequests() const;
    /// The newest slow command still waiting to be sent; "" when none waits.
    std::string PendingCommand();
    /// Every slow command waiting to be sent, oldest first.
    std::vector<std::string> PendingCommands();
    /// The longest wait of the interrogation job for the command-done bit of one
    /// command; then it releases the I/O lock and reports the failure. 0 checks once.
    void SetCommandDoneTimeout(int ms);
    int GetCommandDoneTimeout() const { return commandDoneTimeoutMs.load(); }
    static constexpr int DefaultCommandDoneTimeoutMs = 30000;
    /// The poll period, 250 ms.
    static constexpr int PollPeriodMs = 250;

    // Job functions, run by the worker threads.
    /// While polling: CheckStatus, then pollTickOutput unless the instrument did not
    /// answer (its readings would be zeros), then 250 ms.
    void PollLoop();
    void FrequencySweepJob();
    void AmplitudeSweepJob();
    void InterrogateJob();
    void LoadConfigurationJob();
    /// Raises applicationJobOutput (RequestApplicationJob).
    void ApplicationJob();
    void CaptureJob();
    /// After an interrogation that ran to its end: true when commands were queued
    /// meanwhile, or an interrogation was asked for once the state was being read (the
    /// job is requested again), and the last command did not hang.
    bool ShouldRepeatInterrogation();

    SR7265SupportThread& GetSupportThread() { return *supportThread; }
    SR7265PollThread& GetPollThread() { return *pollThread; }
    SR7265CaptureThread& GetCaptureThread() { return *captureThread; }

    // Command groups, in this order.
    InputCommands input;
    ReferenceCommands reference;
    FilterCommands filters;
    OutputCommands output;
    MeasurementCommands measurement;
    OscillatorCommands oscillator;
    AuxOutputCommands auxOutputs;
    AuxInputCommands auxInputs;
    CurveBuffer curveBuffer{this};
    IdentityCommands identity;
    FrontPanelCommands frontPanel;
    StatusCommands status;

    // Event outputs.
    HeldOutput<ProcessCompletionEvent, Plexcast::EventHandler> requestCompletedOutput{this};
    HeldOutput<Plexcast::NotifyEvent> virtualReferenceOutput{this};
    HeldOutput<ProcessProgressEvent> progressOutput{this};
    HeldOutput<SR7265GraphEvent> graphOutput{this};
    HeldOutput<SR7265CaptureEvent> captureOutput{this};
    HeldOutput<Plexcast::NotifyEvent> acquisitionFinishedOutput{this};
    /// The capture job has ended, on every path it takes (a finish, a halt, a failure, a
    /// lost amplifier): raised by the capture thread once the job has returned and its
    /// request is cleared, after everything the job raised. A capture requested from its
    /// target is never lost; a request cancelled before its job ran raises nothing.
    HeldOutput<Plexcast::NotifyEvent> captureEndOutput{this};
    HeldOutput<ProcessStatusEvent> statusOutput{this};
    HeldOutput<ProcessStatusEvent> logOutput{this};
    HeldOutput<ProcessCompletionEvent> sweepCompleteOutput{this};
    Plexcast::EventHandler<Plexcast::NotifyEvent> interrogationDoneOutput;
    Plexcast::EventHandler<Plexcast::NotifyEvent> pollTickOutput;
    Plexcast::EventHandler<Plexcast::NotifyEvent> loadConfigurationOutput;
    /// Direct, on the support thread, no I/O lock held: the application's work runs in its
    /// target (RequestApplicationJob).
    Plexcast::EventHandler<Plexcast::NotifyEvent> applicationJobOutput;
    /// The connection to the instrument is lost; the text says why. Raised once per loss.
    HeldOutput<ProcessStatusEvent> connectionLostOutput{this};

    /// 0 single reference, 1 dual harmonic, 2 dual reference.
    std::atomic<int> referenceMode{0};
    /// True: the capture dumps curves in binary. Written before a capture.
    std::atomic<bool> binaryTransfer{false};
    /// True while the capture started is a continuous one ("TDC"): its point count wraps
    /// at the curve length and only "HC" ends it.
    std::atomic<bool> continuousCapture{false};

    /// The status byte seen by the last CheckStatus of the process; -1 before the first,
    /// -2 after one that could not read it.
    static std::atomic<int> lastStatusByte;

protected:
    enum class DoneWait
    {
        Done,
        Cancelled,
        TimedOut,
        Unreadable // no session, or the connection is lost
    };
    /// Sends the queued slow commands in order, each followed by its own bounded wait
    /// for done (a command that is not done is reported, and the ones behind it still
    /// go); with an empty queue only waits. The caller holds the I/O lock. Done when
    /// every wait ended with the done bit; without a session nothing is taken from the
    /// queue (Unreadable).
    DoneWait RunSlowCommands(int& progress);
    DoneWait WaitForCommandDone(int& progress);
    /// FormatDisplayValue's text, whatever the reads gave.
    std::string DisplayValueText(int displayType);
    /// The query's reply as parse reads it, with the reports of the Try getters.
    template <typename T>
    bool TryQueryNumber(const std::string& command, T (*parse)(const std::string&, bool*),
                        T& value);
    /// A read of query whose reply holds no number: counted with the calling thread's
    /// UnansweredReads and said on visaErrorOutput; nothing while the session is closed.
    void ReportNoNumber(const std::string& query, const std::string& reply);
    /// A read's reply, counted with the calling thread's SilentReads and UnansweredReads
    /// when it brought nothing.
    void CountRead(const std::string& reply) const;
    /// Log and status text of a command (empty: the plain wait) not done.
    void ReportNotDone(const std::string& command, DoneWait why);
    /// The loss of the connection, reported once until a status read succeeds or the
    /// session is opened again: the status text, then connectionLostOutput.
    void ReportLoss(const std::string& why);
    /// After a capture's or a sweep monitor's read brought nothing (the window polls no
    /// status meanwhile): reports a loss, as the poll would, and returns true when the
    /// amplifier is gone, that is when the session's peer has gone or the status is not
    /// read StatusFailuresForLoss times in a row. One status read answered tells a lost
    /// reply. Reads no more once `wanted` (the job's thread still active) is false.
    bool ReportLossIfGone(const std::function<bool()>& wanted);
    /// Queues a slow command: replaces a queued one of the same mnemonic; a mode change
    /// (mode 0..2) stores the requested mode with it, in the same step.
    void Enqueue(const std::string& command, int mode);
    /// Interrogate, with the mode a "REFMODE" command requests (-1: none).
    void InterrogateWith(const std::string& command, int mode);
    /// Stores a mode read from the instrument unless a change is queued or running.
    /// The caller holds the I/O lock, so no change can complete meanwhile.
    void StoreReadReferenceMode(int mode);
    /// The wait of ChannelMnemonic: returns when no change is pending, on the support
    /// thread, or while no session is open; throws when one is still pending after the
    /// bounded wait, or no job is on its way to send it.
    void AwaitReferenceMode(const std::string& mnemonic, int channel) const;
    /// The sweep monitor of both kinds; frequency: with the virtual-reference report.
    void SweepJob(bool frequency);
    /// Progress of a value between start and stop; 0 when the span is 0.
    static int SweepPercent(float value, float start, float stop);
    /// At a seek's end: "" when the amplifier reports its virtual reference locked (the
    /// search met a reference), else why none is locked (none was found between start and
    /// stop, unless their read failed; or the lock could not be read).
    std::string SeekMiss(float start, float stop, bool rangeRead);

    Mutex pendingLock;
    std::deque<std::string> slowQueue;    // under pendingLock
    std::atomic<int> referenceChanges{0}; // REFMODE commands queued or running
    std::atomic<int> instrumentMode{0};   // the last mode sent, or read from the instrument
    std::atomic<int> commandDoneTimeoutMs{DefaultCommandDoneTimeoutMs};
    std::atomic<bool> interrogationFailed{false};
    std::atomic<unsigned> interrogationRequests{0}; // Interrogate calls so far
    std::atomic<unsigned> requestsAtReadBack{0};    // ... when the last read-back began
    std::atomic<int> statusFailures{0};             // status reads failed in a row
    std::atomic<bool> lossReported{false};

    std::unique_ptr<SR7265SupportThread> supportThread;
    std::unique_ptr<SR7265PollThread> pollThread;
    std::unique_ptr<SR7265CaptureThread> captureThread;
};

} // namespace Vyr
