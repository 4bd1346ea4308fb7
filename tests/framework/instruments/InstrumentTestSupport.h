// Shared pieces of the instrument-layer tests: pumping the GUI thread's event loop with a
// deadline, a scan through a kind until it lists its instruments (and, when it does not,
// what it listed and why), a resource file that lists loopback instruments for a scan, a
// session bound to a loopback server, and listeners that record events (by kind, or all
// of a session's in the order delivered).
#pragma once

#include "framework/core/StringUtil.h"
#include "framework/instruments/DiscoveredResources.h"
#include "framework/instruments/DiscoverySettings.h"
#include "framework/instruments/VisaInstrument.h"
#include "framework/instruments/VisaIoThread.h"
#include "framework/instruments/VisaScpi.h"
#include "platform/visa/ResourceFile.h"
#include "platform/visa/UsbTmcSearch.h"
#include "tools/loopback/ScriptedInstrument.h"
#include "tools/loopback/Server.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <strings.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace InstrumentTest {

inline long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/// Runs the GUI thread's events until done() or the deadline; returns done().
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const long long end = NowMs() + timeoutMs;
    while (!done() && NowMs() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

/// Raises service requests on `unit` (anything with RequestService and StatusByte) one
/// after another, each once the handler has read the last one's status byte, until
/// Stop() or destruction.
template <class Unit> class RequestFlood
{
public:
    explicit RequestFlood(Unit& unit)
        : raiser([this, &unit] {
              while (!stop.load()) {
                  unit.RequestService(0x10);
                  while (!stop.load() && (unit.StatusByte() & 0x40) != 0)
                      std::this_thread::yield();
                  ++served;
              }
          })
    {
    }
    ~RequestFlood() { Stop(); }
    void Stop()
    {
        stop = true;
        if (raiser.joinable())
            raiser.join();
    }
    int Served() const { return served.load(); }

private:
    std::atomic<bool> stop{false};
    std::atomic<int> served{0};
    std::thread raiser;
};

inline void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

/// Counts the scan completions a kind raises.
struct ScanCompletions
{
    int completions = 0;
    void On(const Vyr::ProcessCompletionEvent&) { ++completions; }
};

/// The kind's resource descriptions as texts.
inline std::vector<std::string> Descriptions(Vyr::VisaInstrument& kind)
{
    const Vyr::StringList d = kind.GetResourceDescriptions();
    return {d.begin(), d.end()};
}

/// What the last scan found of the resource file's TCPIP resources (the bus these tests
/// search): how many the file lists, how many of those the scan identified, and the models
/// of everything it identified.
struct BusFinds
{
    std::size_t resources = 0;
    std::size_t identified = 0;
    std::vector<std::string> models;

    /// Every resource answered its identification: a rescan can list no more.
    bool Complete() const { return resources > 0 && identified == resources; }
};

inline BusFinds LastBusFinds()
{
    BusFinds finds;
    const std::vector<Vyr::ResourceRecord> found = Vyr::DiscoveredResources::Instance().Copy();
    for (const Vyr::ResourceRecord& r : found)
        finds.models.push_back(r.model);
    const char* path = std::getenv("VYR_VISA_RESOURCES");
    if (path == nullptr)
        return finds;
    for (const Vyr::Visa::ResourceEntry& e : Vyr::Visa::ReadResourceFile(path)) {
        if (strncasecmp(e.name.c_str(), "TCPIP", 5) != 0)
            continue;
        ++finds.resources;
        finds.identified += std::any_of(found.begin(), found.end(), [&](const auto& r) {
            return strcasecmp(r.resourceName.c_str(), e.name.c_str()) == 0;
        });
    }
    return finds;
}

/// The texts as one: ["a", "b"].
inline std::string Listing(const std::vector<std::string>& texts)
{
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i)
        out += (i ? ", \"" : "\"") + texts[i] + "\"";
    return out + "]";
}

/// Scans of the TCPIP bus through the kind, each to its completion on the GUI thread,
/// until its list is what `wanted` accepts. The scan's identification queries have a
/// short time-out, which a loaded machine can miss: then the buses are searched again,
/// within a deadline, unless the scan identified every resource of the resource file (a
/// list that is wrong then stays wrong). A failure says what the kind listed and what was
/// expected (`expected`), why the scans stopped, the kind's models and what the bus
/// holds.
inline ::testing::AssertionResult
ScanUntil(Vyr::VisaInstrument& kind,
          const std::function<bool(const std::vector<std::string>&)>& wanted,
          const std::string& expected)
{
    const std::string tcpip = Vyr::DiscoverySettings(0x02).Expression();
    const long long end = NowMs() + 60000;
    int scans = 0;
    std::vector<std::string> listed;
    std::string stopped;
    for (;;) {
        ScanCompletions sink;
        kind.scanCompleteOutput.Connect(&sink, &ScanCompletions::On);
        kind.Rescan(tcpip);
        ++scans;
        const bool done = PumpUntil([&] { return sink.completions == 1; }, 20000);
        kind.scanCompleteOutput.Disconnect();
        if (done) {
            listed = Descriptions(kind);
            if (wanted(listed))
                return ::testing::AssertionSuccess();
            const BusFinds finds = LastBusFinds();
            if (finds.Complete()) {
                stopped = "the scan identified all " + std::to_string(finds.resources) +
                          " resources of the resource file";
                break;
            }
            stopped = "within 60 s; the last scan identified " + std::to_string(finds.identified) +
                      " of the resource file's " + std::to_string(finds.resources) + " resources";
        } else {
            stopped = "within 60 s; the last scan did not complete";
        }
        if (NowMs() >= end)
            break;
        Vyr::VisaScpi::ClearDiscoveredResources();
    }
    const std::vector<std::string> models(kind.models.begin(), kind.models.end());
    return ::testing::AssertionFailure()
           << "the kind listed " << Listing(listed) << ", expected " << expected << " (" << scans
           << (scans == 1 ? " scan, " : " scans, ") << stopped << "); its models "
           << Listing(models) << "; identified on the bus " << Listing(LastBusFinds().models);
}

/// ScanUntil a list of `expected` instruments.
inline ::testing::AssertionResult ScanUntilListed(Vyr::VisaInstrument& kind, std::size_t expected)
{
    return ScanUntil(
        kind, [expected](const std::vector<std::string>& l) { return l.size() == expected; },
        std::to_string(expected) + " instruments");
}

/// ScanUntil a list of exactly these descriptions, in this order.
inline ::testing::AssertionResult ScanUntilListed(Vyr::VisaInstrument& kind,
                                                  const std::vector<std::string>& expected)
{
    return ScanUntil(
        kind, [&expected](const std::vector<std::string>& l) { return l == expected; },
        Listing(expected));
}

/// A record for a resource served by the loopback server.
inline Vyr::ResourceRecord Record(const std::string& resourceName, int interfaceType,
                                  const std::string& model = "Loopback",
                                  const std::string& serial = "0")
{
    Vyr::ResourceRecord r;
    r.resourceName = resourceName;
    r.interfaceType = interfaceType;
    r.busName = Vyr::BusNameOf(interfaceType);
    r.model = model;
    r.serial = serial;
    return r;
}

/// Points the VISA layer at a resource file of its own for the life of the object, so a
/// scan finds the loopback instruments written into it.
class ResourceFile
{
public:
    ResourceFile() : path("/tmp/vyr-instruments-" + std::to_string(getpid()) + ".rsrc")
    {
        setenv("VYR_VISA_RESOURCES", path.c_str(), 1);
    }
    ~ResourceFile()
    {
        std::remove(path.c_str());
        unsetenv("VYR_VISA_RESOURCES");
    }
    ResourceFile(const ResourceFile&) = delete;
    ResourceFile& operator=(const ResourceFile&) = delete;

    void Write(const std::vector<std::string>& lines)
    {
        std::ofstream out(path);
        for (const auto& l : lines)
            out << l << "\n";
    }
    std::string path;
};

// A loopback server served on one bus, for tables of buses: each starts it there and
// names the resource a session opens ("" when it could not start); VXI-11 is reached
// through the resource file, USB-TMC through the fake device's folders.
inline std::string ServeHislip(Vyr::Loopback::Server& s, ResourceFile&)
{
    return s.StartHislip() ? s.HislipResourceName() : "";
}
inline std::string ServeVxi11(Vyr::Loopback::Server& s, ResourceFile& file)
{
    if (!s.StartVxi11({"inst0"}))
        return std::string();
    file.Write({s.Vxi11ResourceLine("inst0")});
    return s.Vxi11ResourceName("inst0");
}
inline std::string ServeSocket(Vyr::Loopback::Server& s, ResourceFile&)
{
    return s.StartSocket() ? s.SocketResourceName() : "";
}
inline std::string ServePty(Vyr::Loopback::Server& s, ResourceFile&)
{
    return s.StartPty() ? s.PtyResourceName() : "";
}
/// The USB-TMC roots stay set until SetUsbTmcRoots("", "").
inline std::string ServeUsbTmc(Vyr::Loopback::Server& s, ResourceFile&)
{
    if (!s.StartUsbTmc())
        return std::string();
    Vyr::Visa::SetUsbTmcRoots(s.UsbTmcDeviceRoot(), s.UsbTmcSysfsRoot());
    return s.UsbTmcResourceName();
}

/// The scripted instruments of a kind test's table, one per row, on the bus in the table's
/// order: `script` gives a row's instrument its identity and answers before it starts, the
/// resource file names them all, and scans begin from nothing found. A model is one row.
template <class Row> class Bus
{
public:
    using Script = std::function<void(const Row&, Vyr::Loopback::ScriptedInstrument&)>;

    Bus(const std::vector<Row>& rows, const Script& script) : rows_(rows)
    {
        std::vector<std::string> names;
        for (const Row& row : rows) {
            instruments_.push_back(std::make_unique<Vyr::Loopback::ScriptedInstrument>());
            Vyr::Loopback::ScriptedInstrument& instrument = *instruments_.back();
            script(row, instrument);
            started = instrument.StartHislip() && started;
            names.push_back(instrument.HislipResourceName());
        }
        file.Write(names);
        Vyr::VisaScpi::ClearDiscoveredResources();
    }
    ~Bus() { Vyr::VisaScpi::ClearDiscoveredResources(); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    /// The instrument of a row of the table.
    Vyr::Loopback::ScriptedInstrument& Of(const Row& row)
    {
        return *instruments_.at(static_cast<std::size_t>(&row - rows_.data()));
    }
    bool started = true;
    ResourceFile file;

private:
    const std::vector<Row>& rows_;
    std::vector<std::unique_ptr<Vyr::Loopback::ScriptedInstrument>> instruments_;
};

/// The rows of a table that `take` accepts, in the table's order.
template <class Row, class Take>
std::vector<const Row*> RowsOf(const std::vector<Row>& table, Take take)
{
    std::vector<const Row*> rows;
    for (const Row& row : table)
        if (take(row))
            rows.push_back(&row);
    return rows;
}

/// How a kind lists an instrument of the bus.
inline std::string BusDescription(const std::string& model, const std::string& serial)
{
    return model + " #" + serial + " TCPIP";
}

/// A session that shows its VISA handle to the tests.
class TestSession : public Vyr::VisaScpi
{
public:
    ViSession Handle() const { return session; }
    /// Reads the I/O thread performed (the others ran on the caller).
    unsigned long long ReadsHandedOver() const { return ioThread->HandedOver(); }
};

/// Records the texts, codes and counts of what a session raises; listeners run on the
/// GUI thread, except readWait, which runs on the reading thread.
struct Recorder
{
    std::mutex lock;
    std::vector<std::string> sent, received, errors;
    /// The command each time-out waited on.
    std::vector<std::string> timedOut;
    std::vector<int> serviceRequests, completions;
    std::atomic<int> timeouts{0}, connected{0}, disconnecting{0}, readWaits{0};
    std::vector<std::thread::id> readWaitThreads;

    void Attach(Vyr::VisaScpi& s)
    {
        s.commandSentOutput.Connect(this, &Recorder::OnSent);
        s.replyReceivedOutput.Connect(this, &Recorder::OnReceived);
        s.visaErrorOutput.Connect(this, &Recorder::OnError);
        s.timeoutOutput.Connect(this, &Recorder::OnTimeout);
        s.connectedOutput.Connect(this, &Recorder::OnConnected);
        s.disconnectingOutput.Connect(this, &Recorder::OnDisconnecting);
        s.serviceRequestOutput.Connect(this, &Recorder::OnServiceRequest);
        s.readWaitOutput.Connect(this, &Recorder::OnReadWait);
        s.scanCompleteOutput.Connect(this, &Recorder::OnCompletion);
    }

    void OnSent(const Vyr::ProcessStatusEvent& e) { Add(sent, e.text); }
    void OnReceived(const Vyr::ProcessStatusEvent& e) { Add(received, e.text); }
    void OnError(const Vyr::ProcessStatusEvent& e) { Add(errors, e.text); }
    void OnTimeout(const Vyr::ProcessStatusEvent& e)
    {
        Add(timedOut, e.text);
        ++timeouts;
    }
    void OnConnected(const Plexcast::NotifyEvent&) { ++connected; }
    void OnDisconnecting(const Plexcast::NotifyEvent&) { ++disconnecting; }
    void OnServiceRequest(const Vyr::ProcessCompletionEvent& e) { Add(serviceRequests, e.code); }
    void OnCompletion(const Vyr::ProcessCompletionEvent& e) { Add(completions, e.code); }
    void OnReadWait(const Plexcast::NotifyEvent&)
    {
        ++readWaits;
        std::lock_guard<std::mutex> l(lock);
        readWaitThreads.push_back(std::this_thread::get_id());
    }

    template <typename T> std::vector<T> Get(const std::vector<T>& v)
    {
        std::lock_guard<std::mutex> l(lock);
        return v;
    }

private:
    template <typename T> void Add(std::vector<T>& v, const T& x)
    {
        std::lock_guard<std::mutex> l(lock);
        v.push_back(x);
    }
};

/// Every event of a session as delivered, in one list ("sent <line>", "recv <reply>",
/// "timeout", "visa <status> in operation 0x<operation>" for the VISA library's report,
/// "error <text>" for the driver's own); at the first event that begins with `trigger`,
/// `inner` runs once, from within the target. Detach before the recorder goes.
struct OrderRecorder
{
    std::vector<std::string> events;
    std::string trigger;
    std::function<void()> inner;

    void Attach(Vyr::VisaScpi& d)
    {
        d.commandSentOutput.Connect(this, &OrderRecorder::OnSent);
        d.replyReceivedOutput.Connect(this, &OrderRecorder::OnReceived);
        d.timeoutOutput.Connect(this, &OrderRecorder::OnTimeout);
        d.visaErrorOutput.Connect(this, &OrderRecorder::OnError);
    }
    void Detach(Vyr::VisaScpi& d)
    {
        d.commandSentOutput.Disconnect();
        d.replyReceivedOutput.Disconnect();
        d.timeoutOutput.Disconnect();
        d.visaErrorOutput.Disconnect();
    }
    void OnSent(const Vyr::ProcessStatusEvent& e) { Add("sent " + Vyr::Trim(e.text)); }
    void OnReceived(const Vyr::ProcessStatusEvent& e) { Add("recv " + Vyr::Trim(e.text)); }
    void OnTimeout(const Vyr::ProcessStatusEvent&) { Add("timeout"); }
    void OnError(const Vyr::ProcessStatusEvent& e)
    {
        // The VISA library's report, without the session's handle and resource.
        const std::string visa = " caused error 0x";
        const std::size_t at = e.text.find(visa);
        if (e.text.compare(0, 10, "Session 0x") == 0 && at != std::string::npos)
            Add("visa " + e.text.substr(at + visa.size()));
        else
            Add("error " + e.text);
    }

    void Add(const std::string& event)
    {
        events.push_back(event);
        if (inner && event.compare(0, trigger.size(), trigger) == 0) {
            const std::function<void()> call = std::move(inner);
            inner = nullptr;
            call();
        }
    }
};

} // namespace InstrumentTest
