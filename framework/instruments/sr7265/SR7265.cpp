// The driver object: construction, open, the command grammar, reply parsing, the display
// texts, and the status byte and messages.
#include "framework/instruments/sr7265/SR7265.h"

#include "framework/instruments/sr7265/SR7265Threads.h"

#include "framework/core/NumberText.h"
#include "framework/core/TextNumber.h"

#include <unordered_map>

namespace Vyr {

const char* const SR7265::ReplyDelimiters = "\n\r\t: ,";

std::atomic<int> SR7265::lastStatusByte{-1};

namespace {
// lastStatusByte after a read that failed: no byte equals it.
constexpr int UnreadableStatus = -2;

struct ThreadReads
{
    unsigned unanswered = 0;
    unsigned silent = 0;
    bool lastSilent = false; // the last read brought nothing, and is counted
};

/// The calling thread's failed reads of a driver. A driver made later at the address of
/// one gone carries on its counts: callers use only their differences.
ThreadReads& ReadsOfThisThread(const SR7265* driver)
{
    thread_local std::unordered_map<const SR7265*, ThreadReads> reads;
    return reads[driver];
}

/// The number a whole reply holds; false (value untouched) for an empty reply or one that
/// does not begin with a number.
template <typename T>
bool NumberOf(const std::string& reply, T (*parse)(const std::string&, bool*), T& value)
{
    bool ok = !reply.empty();
    const T parsed = parse(reply, &ok);
    if (ok)
        value = parsed;
    return ok;
}
} // namespace

SR7265::SR7265()
{
    input.owner = this;
    reference.owner = this;
    filters.owner = this;
    output.owner = this;
    measurement.owner = this;
    oscillator.owner = this;
    auxOutputs.owner = this;
    auxInputs.owner = this;
    identity.owner = this;
    frontPanel.owner = this;
    status.owner = this;
    supportThread = std::make_unique<SR7265SupportThread>(this);
    pollThread = std::make_unique<SR7265PollThread>(this);
    captureThread = std::make_unique<SR7265CaptureThread>(this);
    // The driver answers no service request of its own.
    serviceRequestOutput.Disconnect();
}

SR7265::~SR7265()
{
    StopCallbacks();
    // Stopped and joined before they go: their jobs use this object.
    captureThread->Shutdown();
    pollThread->Shutdown();
    supportThread->Shutdown();
    captureThread.reset();
    pollThread.reset();
    supportThread.reset();
}

void SR7265::Open()
{
    SetTimeout(2000);
    VisaScpi::Open();
    statusFailures.store(0);
    lossReported.store(false);
    status.ClearMask();
}

SR7265::StatusRead SR7265::ReadStatus(int& byte)
{
    if (!IsOpen())
        return StatusRead::Closed;
    const std::shared_ptr<std::atomic<bool>> life = alive;
    bool read = false;
    bool lost = false;
    if (SelectedInterfaceType() == InterfaceAsrl) {
        // A serial port has no serial poll: the amplifier's own status query instead.
        IoLock io(*this);
        int value = 0;
        read = TryQueryInt("ST", value) && value >= 0 && value <= 0xFF;
        if (read)
            byte = value;
    } else {
        ViUInt16 stb = 0;
        const ViStatus result = viReadSTB(session, &stb);
        read = result >= 0;
        lost = result == VI_ERROR_CONN_LOST;
        if (read)
            byte = stb;
    }
    // A target of the status query's events let the driver go: nothing more of it.
    if (!*life)
        return StatusRead::Closed;
    if (read) {
        statusFailures.store(0);
        lossReported.store(false);
        return StatusRead::Read;
    }
    // Closed meanwhile (a discovery closes without stopping the poll): no loss of ours.
    if (!IsOpen())
        return StatusRead::Closed;
    const int failures = ++statusFailures;
    if (!lost && failures < StatusFailuresForLoss)
        return StatusRead::Failed;
    if (lost) {
        ReportLoss("Connection to the instrument lost");
    } else {
        TextStream why;
        why << "The instrument did not answer " << failures << " status reads in a row";
        ReportLoss(why.str());
    }
    return StatusRead::Lost;
}

void SR7265::ReportLoss(const std::string& why)
{
    if (lossReported.exchange(true))
        return;
    // Both raised once the lock is released, in order, the second while the driver stands.
    IoLock lock(*this);
    RaiseStatus(why);
    connectionLostOutput.Fire(ProcessStatusEvent(why));
}

bool SR7265::ReportLossIfGone(const std::function<bool()>& wanted)
{
    int byte = 0;
    for (int reads = 0; reads < StatusFailuresForLoss; ++reads) {
        // A status read may still get through while the connection closes: the session
        // knows its peer has gone.
        if (IsConnectionLost()) {
            ReportLoss("Connection to the instrument lost");
            return true;
        }
        const StatusRead read = ReadStatus(byte);
        if (read != StatusRead::Failed)
            return read == StatusRead::Lost;
        if (!wanted())
            return false;
    }
    return false;
}

void SR7265::CountRead(const std::string& reply) const
{
    ThreadReads& reads = ReadsOfThisThread(this);
    reads.lastSilent = reply.empty();
    if (reads.lastSilent) {
        ++reads.silent;
        ++reads.unanswered;
    }
}

std::string SR7265::ReadRaw()
{
    std::string reply = VisaScpi::ReadRaw();
    CountRead(reply);
    return reply;
}

std::string SR7265::ReadCount(std::size_t count)
{
    if (count == 0 || !IsOpen())
        return std::string(); // nothing was read
    std::string reply = VisaScpi::ReadCount(count);
    CountRead(reply);
    return reply;
}

unsigned SR7265::UnansweredReads() const
{
    return ReadsOfThisThread(this).unanswered;
}

unsigned SR7265::SilentReads() const
{
    return ReadsOfThisThread(this).silent;
}

void SR7265::ReportNoNumber(const std::string& query, const std::string& reply)
{
    // Closed, nothing was asked: no read failed.
    if (!IsOpen())
        return;
    // A read that brought nothing is counted once, by the read.
    ThreadReads& reads = ReadsOfThisThread(this);
    if (!reads.lastSilent)
        ++reads.unanswered;
    ReportNoValue(query, reply, "number");
}

int SR7265::ReadStatusByte()
{
    int byte = 0;
    return ReadStatus(byte) == StatusRead::Read ? byte : 0;
}

int SR7265::ModeForCommands(const std::string& mnemonic, int channel) const
{
    // The support thread sends a queued change only in a later job: until then what it
    // asks goes to the instrument's present mode.
    if (referenceChanges.load() > 0 && supportThread && supportThread->IsCurrentThread())
        return instrumentMode.load();
    AwaitReferenceMode(mnemonic, channel);
    return referenceMode.load();
}

std::string SR7265::ChannelMnemonic(const std::string& mnemonic, int channel) const
{
    if (ModeForCommands(mnemonic, channel) == 0)
        return mnemonic;
    TextStream s;
    s << mnemonic << channel + 1;
    return s.str();
}

std::string SR7265::FloatChannelMnemonic(const std::string& mnemonic, int channel,
                                         bool floatForm) const
{
    return ChannelMnemonic(mnemonic, channel) + (floatForm ? "." : "");
}

std::string SR7265::ChannelIntCommand(const std::string& mnemonic, int channel, int value) const
{
    return Command(ChannelMnemonic(mnemonic, channel), value);
}

std::string SR7265::ChannelFloatCommand(const std::string& mnemonic, int channel, float value) const
{
    const std::string header = FloatChannelMnemonic(mnemonic, channel, true);
    RequireFiniteNumber(value, header);
    return header + " " + FloatToText(value, 3, true);
}

int SR7265::QueryInt(const std::string& command)
{
    int value = 0;
    TryQueryInt(command, value);
    return value;
}

bool SR7265::QueryBool(const std::string& command)
{
    return QueryInt(command) != 0;
}

float SR7265::QueryFloat(const std::string& command)
{
    float value = 0.0f;
    TryQueryFloat(command, value);
    return value;
}

StringList SR7265::QueryItems(const std::string& command, std::size_t expected)
{
    StringList items;
    if (!IsOpen())
        return items;
    IoLock lock(*this);
    const std::string reply = Query(command);
    items.Tokenize(reply, ReplyDelimiters);
    // A reply cut short reads "" for the items it lacks: no value either.
    bool numbers = items.Count() >= std::max<std::size_t>(expected, 1);
    for (std::size_t i = 0; i < items.Count() && numbers; ++i)
        ParseDouble(items.At(i), &numbers);
    if (!numbers)
        ReportNoNumber(command, reply);
    return items;
}

template <typename T>
bool SR7265::TryQueryNumber(const std::string& command, T (*parse)(const std::string&, bool*),
                            T& value)
{
    if (!IsOpen())
        return false;
    // Across the report too: a time-out of the query is raised before it.
    IoLock lock(*this);
    const std::string reply = Query(command);
    if (NumberOf(reply, parse, value))
        return true;
    ReportNoNumber(command, reply);
    return false;
}

bool SR7265::TryQueryInt(const std::string& command, int& value)
{
    return TryQueryNumber(command, ParseIntAutoBase, value);
}

bool SR7265::TryQueryFloat(const std::string& command, float& value)
{
    return TryQueryNumber(command, ParseFloat, value);
}

int SR7265::IntReply(const std::string& query, const std::string& reply)
{
    int value = 0;
    if (!NumberOf(reply, ParseIntAutoBase, value))
        ReportNoNumber(query, reply);
    return value;
}

bool SR7265::IsSingleLine(const std::string& text)
{
    return text.find_first_of("\r\n") == std::string::npos;
}

std::string SR7265::FormatDisplayValue(int displayType)
{
    // A quantity or unit not read has no text: a value of 0 would pass for a reading.
    const unsigned unanswered = UnansweredReads();
    const std::string text = DisplayValueText(displayType);
    return UnansweredReads() == unanswered ? text : std::string();
}

std::string SR7265::DisplayValueText(int displayType)
{
    const int mode = input.GetCurrentMode();
    const std::string signalUnit = mode == 0 ? "V" : (mode == 1 || mode == 2) ? "A" : "";
    auto engineering = [](double value, const std::string& unit) {
        return FormatEngineering(value, 3, false, unit, " ");
    };
    auto scientific = [](double value) { return DoubleToText(value, 3, false); };

    switch (displayType) {
    case 0:
        return engineering(measurement.GetX(0, false), "%");
    case 1:
        return engineering(measurement.GetY(0, false), "%");
    case 2:
        return engineering(measurement.GetX(0, true), signalUnit);
    case 3:
        return engineering(measurement.GetY(0, true), signalUnit);
    case 4:
        return engineering(measurement.GetMagnitude(0, false), "%");
    case 5:
        return engineering(measurement.GetMagnitude(0, true), signalUnit);
    case 6:
        return engineering(measurement.GetPhase(0, true), "\xC2\xB0");
    case 7:
        return scientific(measurement.GetRatio(true));
    case 8:
        return scientific(measurement.GetLogRatio(true));
    case 9:
        return engineering(auxInputs.GetAdc(0), "V");
    case 10:
        return engineering(auxInputs.GetAdc(1), "V");
    case 11:
        return engineering(auxInputs.GetAdc(2), "Cnts");
    case 12:
        return engineering(measurement.GetNoise(false), "%");
    case 13:
        return engineering(measurement.GetNoiseDensity(), "V/rHz");
    case 14:
        return engineering(reference.GetReferenceFrequency(), "Hz");
    case 15:
        return scientific(measurement.GetEquationValue(0));
    case 16:
        return scientific(measurement.GetEquationValue(1));
    default:
        return "";
    }
}

void SR7265::RaiseStatus(const std::string& text)
{
    statusOutput.Fire(ProcessStatusEvent(text));
}

void SR7265::RaiseLog(const std::string& text)
{
    logOutput.Fire(ProcessStatusEvent(text));
}

void SR7265::RaiseProgress(int percent)
{
    progressOutput.Fire(ProcessProgressEvent(percent));
}

void SR7265::OnRequestCompleted(const ProcessCompletionEvent& event)
{
    status.ClearMask();
    requestCompletedOutput.Fire(ProcessCompletionEvent(event.code));
}

SR7265::StatusRead SR7265::CheckStatus()
{
    // Not under the I/O lock, so that a read that hangs does not hold the poll; a target of
    // the events of a query here may let the driver go, and then nothing more is done.
    const std::shared_ptr<std::atomic<bool>> life = alive;
    int byte = 0;
    const StatusRead read = ReadStatus(byte);
    if (read == StatusRead::Closed)
        return read;
    if (read != StatusRead::Read) {
        // Not "ok": nothing is known (a loss has said so already). The next byte read is
        // reported, whatever it is.
        if (lastStatusByte.exchange(UnreadableStatus) != UnreadableStatus &&
            read == StatusRead::Failed)
            RaiseStatus("Instrument status unreadable");
        return read;
    }
    if (lastStatusByte.exchange(byte) != byte) {
        const std::string text = StatusText(byte, [this] { return status.GetOverload(); });
        if (*life)
            RaiseStatus(text);
    }
    return read;
}

bool SR7265::OverloadReported()
{
    const int byte = lastStatusByte.load();
    return byte >= 0 && (byte & 0x10) != 0;
}

std::string SR7265::OverloadText(int overloadByte)
{
    std::string text;
    if (overloadByte & 0x02)
        text += "Ch 1 ";
    if (overloadByte & 0x04)
        text += "Ch 2 ";
    if (overloadByte & 0x08)
        text += "Y ";
    if (overloadByte & 0x10)
        text += "X ";
    if (overloadByte & 0x40)
        text += "Input ";
    if (overloadByte != 0)
        text += "overload";
    return text;
}

} // namespace Vyr
