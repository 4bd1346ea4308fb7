// The 34970A driver: opening and module detection, configuration and the scan list, the
// scan run and its completion, and the reading parser.
#include "framework/instruments/measurement/Hp34970.h"

#include "framework/core/Exception.h"
#include "framework/core/NumberText.h"
#include "framework/core/StringList.h"
#include "framework/core/StringUtil.h"
#include "framework/core/TextNumber.h"
#include "framework/instruments/ScpiNumber.h"

#include <algorithm>
#include <deque>
#include <limits>
#include <set>

namespace Vyr {

namespace {

constexpr std::uint32_t EventSummaryBit = 5;
constexpr int ConfigureTimeoutMs = 8000;
constexpr int Slots[] = {100, 200, 300};
const char* const TriggerSourceTexts[] = {"BUS",    "IMM",    "EXT",    "ALARM1",
                                          "ALARM2", "ALARM3", "ALARM4", "TIMer"};

/// "no reading for channels 102, 103 of the scan list"; in a run of several sweeps also in
/// how many sweeps, the channels grouped by it ("no reading for channel 101 of the scan
/// list in 1 of 3 sweeps, for channels 102, 103 in 2 of 3").
std::string UnreadText(const std::vector<Hp34970::Unread>& unread, std::size_t sweeps)
{
    std::vector<std::pair<std::size_t, std::vector<int>>> groups; // sweeps without, channels
    for (const Hp34970::Unread& u : unread) {
        const std::size_t without = sweeps - u.sweepsRead;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [without](const auto& g) { return g.first == without; });
        if (group == groups.end())
            group = groups.insert(groups.end(), {without, {}});
        group->second.push_back(u.channel);
    }
    std::string text;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const std::vector<int>& channels = groups[i].second;
        text += i == 0 ? "no reading for " : ", for ";
        text += channels.size() == 1 ? "channel " : "channels ";
        for (std::size_t j = 0; j < channels.size(); ++j)
            text += (j == 0 ? "" : ", ") + IntToText(channels[j]);
        if (i == 0)
            text += " of the scan list";
        if (sweeps > 1)
            text += " in " + UInt64ToText(groups[i].first) + " of " + UInt64ToText(sweeps) +
                    (i == 0 ? " sweeps" : "");
    }
    return text;
}

/// "1 reading more than the 9 of the scan (3 sweeps of 3 channels)".
std::string SurplusText(std::size_t surplus, std::size_t sweeps, std::size_t channels)
{
    return UInt64ToText(surplus) + (surplus == 1 ? " reading" : " readings") + " more than the " +
           UInt64ToText(sweeps * channels) + " of the scan (" + UInt64ToText(sweeps) +
           (sweeps == 1 ? " sweep" : " sweeps") + " of " + UInt64ToText(channels) +
           (channels == 1 ? " channel)" : " channels)");
}

} // namespace

const std::map<std::string, std::vector<std::pair<int, int>>>& Hp34970::ModuleChannelRanges()
{
    static const std::map<std::string, std::vector<std::pair<int, int>>> table = {
        {"34901", {{1, 22}}},
        {"34902", {{1, 16}}},
        {"34903", {{1, 20}}},
        {"34904", {{1, 32}}},
        {"34905", {{11, 14}, {21, 24}}},
        {"34906", {{11, 14}, {21, 24}}},
        {"34907", {}},
    };
    return table;
}

std::string Hp34970::StripLeadingZeros(const std::string& text)
{
    const std::size_t first = text.find_first_not_of("0+");
    return first == std::string::npos ? std::string() : text.substr(first);
}

Hp34970::Hp34970()
    : cycle(
          *this, CompletionVariant::CommonOrder("INIT"),
          [this](const ProcessCompletionEvent& e) { OnScanComplete(e); },
          // A scan whose connection is lost ends as one whose readings are lost; the cycle
          // has reported the loss.
          [this] {
              const std::uint64_t scan = scanNumber.load();
              cycle.Deliver([this, scan] { Report(std::string(), scan, ReadingsLostCode); });
          })
{
    // A full reading memory in one "FETCh?" reply.
    SetMaxReplySize(MaxReadings * MaxReadingBytes);
    cycle.expiredOutput.Connect(this, &Hp34970::OnScanExpired);
}

Hp34970::~Hp34970()
{
    *alive = false; // the session's flag, cleared first: a raise tells its target released it
    // The completion reads the channel map and the scan list: it ends before they go.
    cycle.Stop();
    StopCallbacks();
}

std::string Hp34970::ReadRaw()
{
    std::string reply = VisaScpi::ReadRaw();
    // Even an empty line brings its terminator: nothing at all is no reply.
    if (reply.empty()) {
        IoLock lock(*this);
        unanswered = lastCommand;
        ++failedReads;
    }
    return reply;
}

void Hp34970::Open()
{
    VisaScpi::Open();
    // Also on a failed open: the modules then show no connection (empty types, no counts).
    DetectModules();
}

void Hp34970::DetectModules()
{
    IoLock lock(*this);
    serviceRequestEnable.SetBit(EventSummaryBit, false);
    WaitOperationComplete();
    for (const int slot : Slots) {
        Module& module = mainframe.modules[slot];
        module.type = Query("SYSTem:CTYPe? " + IntToText(slot));
        module.relayCycles.clear();
        for (const auto& row : ModuleChannelRanges()) {
            if (module.type.find(row.first) == std::string::npos)
                continue;
            for (const auto& range : row.second) {
                CommandLine s;
                s << "DIAGnostic:RELay:CYCLes? (@" << slot + range.first << ':'
                  << slot + range.second << ')';
                StringList counts;
                counts.Tokenize(Query(s.str()), NumberDelimiters);
                for (const std::string& count : counts)
                    module.relayCycles.push_back(ToIntAutoBase(StripLeadingZeros(count), 0));
            }
        }
    }
    mainframe.dmmCycles = ToIntAutoBase(StripLeadingZeros(Query("DIAGnostic:DMM:CYCLes?")), 0);
}

void Hp34970::Configure()
{
    for (const auto& entry : channels)
        entry.second.Check();
    // Disarmed below: a pending scan ends as cancelled. Its end, and every event of the
    // configuration before it, are raised once the lock is released.
    IoLock lock(*this);
    const std::uint64_t scan = scanPending ? scanNumber.load() : 0;
    Report(SendConfiguration(), scan, ScanCancelledCode);
}

std::string Hp34970::SendConfiguration()
{
    // A query that brought no reply (time-out, failure, lost connection) ends it.
    const std::uint64_t failedBefore = failedReads.load();
    const auto stopped = [&]() -> std::string {
        if (failedReads.load() == failedBefore)
            return std::string();
        return "Configure stopped: no reply to \"" + unanswered + "\"; nothing after it was sent";
    };

    // A late request of an earlier scan must not complete in the middle of this. With no
    // scan pending the cycle is idle already: its two disarming steps, the second only
    // when the first had its reply.
    if (scanPending) {
        cycle.Disarm();
    } else {
        serviceRequestEnable.SetBit(EventSummaryBit, false);
        if (stopped().empty())
            ReadEventStatus();
    }
    std::string failure = stopped();
    if (!failure.empty())
        return failure;
    GetTrace().Log("Hp34970::Configure");
    // The blocks take long to process; the caller's time-out holds again afterwards.
    struct TimeoutRestore
    {
        Hp34970& daq;
        const int ms;
        ~TimeoutRestore() { daq.SetTimeout(ms); }
    } restore{*this, GetTimeout()};
    SetTimeout(ConfigureTimeoutMs);

    // Each block's lines, then "*OPC?", which returns once the instrument has processed
    // them (or has not answered).
    const auto sendBlock = [&](const StringList& block) {
        for (const std::string& line : block)
            Send(line);
        WaitOperationComplete();
        failure = stopped();
        return failure.empty();
    };

    StringList lines;
    for (const auto& entry : channels)
        entry.second.BuildCommands(entry.first, lines);
    if (!sendBlock(lines))
        return failure;

    lines.Clear();
    lines.Append(BuildScanList());
    scanChannels.clear();
    for (const auto& entry : channels)
        scanChannels.push_back(entry.first);
    scanListSent = true;
    if (!sendBlock(lines))
        return failure;

    lines.Clear();
    trigger.BuildCommands(lines);
    sweepsSent = trigger.count;
    triggerSent = true;
    mainframe.BuildFormatCommands(lines);
    sendBlock(lines);
    return failure;
}

std::string Hp34970::BuildScanList() const
{
    // A run of consecutive channels is held as its first and last number.
    StringList entries;
    std::deque<int> run;
    for (const auto& entry : channels) {
        const int channel = entry.first;
        if (run.empty()) {
            run.push_back(channel);
        } else if (run.size() == 1) {
            if (channel == run.back() + 1) {
                run.push_back(channel);
            } else {
                entries.Append(IntToText(run.front()));
                run.clear();
                run.push_back(channel);
            }
        } else if (channel == run.back() + 1) {
            run.back() = channel;
        } else {
            entries.Append(IntToText(run.front()) + ":" + IntToText(run.back()));
            run.clear();
            run.push_back(channel);
        }
    }
    // A run of two at the very end stays two entries.
    if (run.size() == 2 && run.back() - run.front() > 1) {
        entries.Append(IntToText(run.front()) + ":" + IntToText(run.back()));
        run.clear();
    }
    for (const int channel : run)
        entries.Append(IntToText(channel));

    std::string text = "ROUTe:SCAN (@";
    bool first = true;
    for (const std::string& e : entries) {
        if (!first)
            text += ",";
        text += e;
        first = false;
    }
    return text + ")";
}

void Hp34970::TriggerSettings::BuildCommands(StringList& list) const
{
    list.Append("TRIGger:SOURce " + CodeText(TriggerSourceTexts, source));
    if (source == SourceTimer)
        list.Append("TRIGger:TIMer " + IntToText(timer));
    list.Append(count == 0 ? std::string("TRIGger:COUNt INF")
                           : "TRIGger:COUNt " + IntToText(count));
}

void Hp34970::StartScan(bool clearReadings)
{
    if (clearReadings)
        ClearReadings();
    // A scan still pending is replaced: the arming runs again and this one's end is the
    // only one raised.
    const std::uint64_t scan = ++scanNumber;
    scanPending = true;
    // The start's events, and a failure's report after them, are raised once it is over.
    IoLock lock(*this);
    if (!IsOpen()) {
        Report("Scan not started: the session is not open", scan, ReadingsLostCode);
        return;
    }
    if (!cycle.Start())
        Report("Scan not started: the event-status or service-request enable register (\"*ESE?\", "
               "\"*SRE?\") could not be read",
               scan, ReadingsLostCode);
}

void Hp34970::CancelScan()
{
    if (!scanPending)
        return;
    const std::uint64_t scan = scanNumber.load();
    IoLock lock(*this);
    // Disarmed first, so that the aborted scan's Operation Complete requests nothing.
    cycle.Disarm();
    Send("ABORt");
    GetTrace().Log("Hp34970: scan cancelled");
    Report(std::string(), scan, ScanCancelledCode);
}

void Hp34970::SetScanDeadline(int ms)
{
    scanDeadlineMs = std::max(0, ms);
    cycle.SetDeadline(scanDeadlineMs.load());
}

int Hp34970::GetScanDeadline()
{
    return scanDeadlineMs.load();
}

void Hp34970::OnScanExpired(const Plexcast::NotifyEvent&)
{
    // The cycle has disarmed itself. Armed again means a later start: not this one's.
    if (!scanPending || cycle.IsArmed())
        return;
    const std::uint64_t scan = scanNumber.load();
    IoLock lock(*this);
    Send("ABORt");
    Report("Scan not complete within " + IntToText(scanDeadlineMs.load()) + " ms; aborted", scan,
           ScanExpiredCode);
}

float Hp34970::GetScanDuration()
{
    if (trigger.count == 0)
        return std::numeric_limits<float>::infinity();
    double sweep = 0.0;
    for (const auto& entry : channels)
        sweep += entry.second.delay;
    // Every trigger starts a sweep; timed sweeps start one interval apart, the others
    // (and timed ones longer than the interval) as soon as the one before has ended.
    double interval = sweep;
    if (trigger.source == SourceTimer)
        interval = std::max(sweep, static_cast<double>(trigger.timer));
    const double seconds = static_cast<double>(trigger.count - 1) * interval + sweep;
    return static_cast<float>(seconds);
}

void Hp34970::OnScanComplete(const ProcessCompletionEvent& event)
{
    // Fetched here, on the cycle's worker; filed and raised on the GUI thread, where the
    // channel map is kept.
    const std::uint64_t scan = scanNumber.load();
    const std::string reply = Query("FETCh?");
    const int code = event.code;
    cycle.Deliver([this, scan, reply, code] { FileScan(scan, reply, code); });
}

void Hp34970::FileScan(std::uint64_t scan, const std::string& reply, int code)
{
    if (!scanPending || scan != scanNumber.load()) {
        GetTrace().Log("Hp34970: the readings of a scan no longer pending dropped");
        return;
    }
    if (reply.empty() && !ScanOrder().empty()) {
        // No reply, or one beyond the cap (dropped whole by the session).
        Report("FETCh?: no readings in the reply; the scan's readings are lost", scan,
               ReadingsLostCode);
        return;
    }
    std::string firstLost;
    std::vector<Unread> unread;
    std::size_t surplus = 0;
    std::size_t sweeps = 1;
    const std::size_t lost = ParseReadings(reply, &firstLost, &unread, &surplus, &sweeps);
    if (lost == 0 && unread.empty() && surplus == 0) {
        Report(std::string(), scan, code);
        return;
    }
    std::vector<std::string> faults;
    if (lost != 0)
        faults.push_back("no number in \"" + EscapeControls(firstLost.substr(0, 64)) + "\"; " +
                         UInt64ToText(lost) + (lost == 1 ? " reading" : " readings") +
                         " filed as NaN");
    // A reply of commas, or one cut short: what it never gave is lost, not done.
    if (!unread.empty())
        faults.push_back(UnreadText(unread, sweeps));
    // More than the run made: the reply is not this scan's alone, and which of its
    // readings belong to which sweep is not known.
    if (surplus != 0)
        faults.push_back(SurplusText(surplus, sweeps, ScanOrder().size()));
    std::string error = "FETCh?: ";
    for (std::size_t i = 0; i < faults.size(); ++i)
        error += (i == 0 ? "" : "; ") + faults[i];
    Report(error, scan, ReadingsLostCode);
}

void Hp34970::Report(const std::string& error, std::uint64_t scan, int code)
{
    const bool ends = scan != 0 && scanPending && scan == scanNumber.load();
    if (scan != 0 && !ends) {
        GetTrace().Log("Hp34970: the end of a scan no longer pending dropped");
        return;
    }
    // Taken before anything is raised: a target may release the driver.
    const std::shared_ptr<std::atomic<bool>> life = alive;
    if (!error.empty()) {
        GetTrace().Log("Hp34970: " + error);
        visaErrorOutput.Fire(ProcessStatusEvent(error));
        if (!*life)
            return;
    }
    if (!ends)
        return;
    scanPending = false;
    scanDoneOutput.Fire(ProcessCompletionEvent(code));
}

void Hp34970::ClearReadings()
{
    for (auto& entry : channels)
        entry.second.readings.clear();
}

std::vector<int> Hp34970::ScanOrder() const
{
    if (scanListSent)
        return scanChannels;
    std::vector<int> order;
    for (const auto& entry : channels)
        order.push_back(entry.first);
    return order;
}

bool Hp34970::File(int channel, const Reading& reading)
{
    const auto found = channels.find(channel);
    if (found == channels.end()) {
        GetTrace().Log("Hp34970: a reading of channel " + IntToText(channel) +
                       " dropped: the channel is no longer configured");
        return false;
    }
    found->second.readings.push_back(reading);
    return true;
}

int Hp34970::ScanCount() const
{
    return triggerSent ? sweepsSent : trigger.count;
}

std::size_t Hp34970::ParseReadings(const std::string& reply, std::string* firstLost,
                                   std::vector<Unread>* unread, std::size_t* surplus,
                                   std::size_t* judged)
{
    const std::vector<int> order = ScanOrder();
    std::vector<std::pair<std::size_t, int>> filed; // pass, channel
    std::size_t lost = 0;
    ParsePasses(reply, order, filed, lost, firstLost);
    // The sweeps the reply holds, each on its own. Without channel numbers a sweep is one
    // pass over the scan list. With them a sweep ends where a channel it holds is named
    // again, as the instrument reads each channel once a sweep: a reading lost in one sweep
    // then leaves only its own channel short, and a channel named twice starts the next.
    std::vector<std::set<int>> read;
    for (const auto& reading : filed) {
        if (mainframe.channelNumber) {
            if (read.empty() || read.back().count(reading.second) != 0)
                read.emplace_back();
        } else if (read.size() <= reading.first) {
            read.resize(reading.first + 1);
        }
        read.back().insert(reading.second);
    }
    // A run with a count made that many sweeps, however far above the reply. One without
    // end made as many as it ran: every whole sweep of the reply is judged (all but a last
    // one that did not reach the end of the scan list, which the stop may have cut), and
    // at least its first.
    const int count = ScanCount();
    std::size_t sweeps = count > 0 ? static_cast<std::size_t>(count) : read.size();
    if (count == 0 && !read.empty() && !order.empty() && read.back().count(order.back()) == 0)
        --sweeps;
    sweeps = std::max<std::size_t>(sweeps, 1);
    if (judged != nullptr)
        *judged = sweeps;
    if (read.size() > sweeps)
        read.resize(sweeps);
    if (unread != nullptr) {
        unread->clear();
        for (const int listed : order) {
            const auto inSweep = [listed](const std::set<int>& s) { return s.count(listed) != 0; };
            const auto readIn =
                static_cast<std::size_t>(std::count_if(read.begin(), read.end(), inSweep));
            if (readIn < sweeps)
                unread->push_back({listed, readIn});
        }
    }
    if (surplus != nullptr) {
        const std::size_t made = sweeps * order.size();
        *surplus = count > 0 && filed.size() > made ? filed.size() - made : 0;
    }
    return lost;
}

void Hp34970::ParsePasses(const std::string& reply, const std::vector<int>& order,
                          std::vector<std::pair<std::size_t, int>>& filed, std::size_t& lost,
                          std::string* firstLost)
{
    StringList tokens;
    tokens.Tokenize(reply, ",");
    for (std::size_t pass = 0; tokens.Count() > 0 && !order.empty(); ++pass) {
        for (const int listed : order) {
            if (tokens.Count() == 0)
                return;
            Reading reading;
            // The channel the reply carries, where it carries one, else the scan list's;
            // given a reading even when it is no longer configured.
            const auto file = [&] {
                const int channel = reading.channel > 0 ? reading.channel : listed;
                filed.emplace_back(pass, channel);
                File(channel, reading);
            };
            reading.time = std::time(nullptr);

            const std::string field = tokens.PopFront();
            const std::string token = StripLeadingZeros(field);
            const std::size_t lastBlank = token.rfind(' ');
            if (lastBlank != std::string::npos)
                reading.units = Trim(token.substr(lastBlank + 1));
            const std::string digits = token.substr(0, token.find(' '));
            bool number = true;
            if (digits.empty()) {
                // "+0000" strips to nothing and reads 0; a field without a digit is no number.
                number = field.find('0') < field.size() - token.size();
                reading.value = 0.0;
            } else {
                reading.value = ParseScpiNumber(digits, &number);
            }
            if (!number) {
                // A reading that failed is no reading of 0.
                reading.value = std::numeric_limits<double>::quiet_NaN();
                if (lost++ == 0 && firstLost != nullptr)
                    *firstLost = field;
            }

            if (mainframe.timeStamp) {
                if (mainframe.absoluteTime) {
                    const bool whole = tokens.Count() >= Mainframe::DateTimeTokens;
                    reading.time = Mainframe::ParseDateTime(tokens); // -1 when cut short
                    if (!whole) {
                        file();
                        return;
                    }
                } else {
                    if (tokens.Count() == 0) {
                        file();
                        return;
                    }
                    reading.relativeTime = ToDouble(StripLeadingZeros(tokens.PopFront()), 0.0);
                }
            }
            if (mainframe.channelNumber) {
                if (tokens.Count() == 0) {
                    file();
                    return;
                }
                reading.channel = ToIntAutoBase(tokens.PopFront(), 0);
            }
            file();
        }
    }
}

void Hp34970::SetChannel(int channel, const ChannelSettings& settings)
{
    const int slot = channel / 100;
    const int offset = channel % 100;
    if (slot < 1 || slot > 3 || offset < 1)
        throw Exception("Channel " + IntToText(channel) +
                        " refused: channels are numbered 101 to 399 (slot and channel)");
    settings.Check();
    channels[channel] = settings;
}

bool Hp34970::RemoveChannel(int channel)
{
    return channels.erase(channel) != 0;
}

void Hp34970::SetTrigger(int source, int count, int timer)
{
    if (source < SourceBus || source > SourceTimer)
        throw Exception("Trigger source " + IntToText(source) + " refused: the codes are 0 to 7");
    if (count < 0)
        throw Exception("Trigger count " + IntToText(count) +
                        " refused: a count is 0 (without end) or more");
    if (timer < 0)
        throw Exception("Trigger timer " + IntToText(timer) + " refused: seconds are 0 or more");
    trigger.source = source;
    trigger.count = count;
    trigger.timer = timer;
}

void Hp34970::SetReadingFormat(bool timeStamp, bool absoluteTime, bool channelNumber, bool units)
{
    mainframe.timeStamp = timeStamp;
    mainframe.absoluteTime = absoluteTime;
    mainframe.channelNumber = channelNumber;
    mainframe.units = units;
}

} // namespace Vyr
