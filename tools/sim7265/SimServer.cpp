#include "tools/sim7265/SimServer.h"

#include <chrono>

namespace Vyr::Sim7265 {

namespace {

// How often simulated time is brought up to the clock while no command arrives, so that
// a serial poll sees a slow command end or a sweep step on time.
constexpr auto kTickPeriod = std::chrono::milliseconds(2);

} // namespace

SimServer::SimServer() : SimServer(Simulator::Options()) {}

SimServer::SimServer(const Simulator::Options& options, const Loopback::ServerOptions& transport)
    : sim_(options), transport_({}, transport)
{
    transport_.SetHandler([this](const std::string& line) { return Handle(line); });
    transport_.OnDeviceClear([this] { sim_.DeviceClear(); });
    transport_.OnTrigger([this] { sim_.TriggerInput(); });
    // The transport answers serial polls from the byte it holds and clears the request
    // bit itself when a poll reads it.
    sim_.SetStatusListener(
        [this](std::uint8_t b) { transport_.SetStatusByte(b & ~kServiceRequest); });
    sim_.SetServiceRequestListener(
        [this] { transport_.RequestService(sim_.StatusByte() & ~kServiceRequest); });
    ticker_ = std::thread([this] { TickLoop(); });
}

SimServer::~SimServer()
{
    Stop();
    sim_.SetStatusListener({});
    sim_.SetServiceRequestListener({});
}

void SimServer::Stop()
{
    {
        std::lock_guard<std::mutex> lock(tickMutex_);
        stopping_ = true;
    }
    tickWake_.notify_all();
    if (ticker_.joinable())
        ticker_.join();
    transport_.Stop();
}

void SimServer::TickLoop()
{
    std::unique_lock<std::mutex> lock(tickMutex_);
    while (!stopping_) {
        lock.unlock();
        sim_.Tick();
        lock.lock();
        tickWake_.wait_for(lock, kTickPeriod, [this] { return stopping_; });
    }
}

std::size_t SimServer::LinesHandled() const
{
    std::lock_guard<std::mutex> lock(handledMutex_);
    return handled_;
}

bool SimServer::WaitForLines(std::size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(handledMutex_);
    return handledChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return handled_ >= count; });
}

bool SimServer::WaitForHeldReplies(std::size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(handledMutex_);
    return handledChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [&] { return heldReplies_ >= count; });
}

std::size_t SimServer::HeldReplies() const
{
    std::lock_guard<std::mutex> lock(handledMutex_);
    return heldReplies_;
}

bool SimServer::ReleaseHeldReply()
{
    std::optional<Loopback::Reply> reply;
    Loopback::Origin origin;
    {
        std::lock_guard<std::mutex> lock(heldMutex_);
        reply.swap(held_);
        origin = heldFor_;
    }
    // Answers its own line, so a client that gave it up can tell it from a later line's.
    if (reply)
        transport_.SendTo(origin, *reply);
    return reply.has_value();
}

Loopback::Reply SimServer::Handle(const std::string& line)
{
    ReleaseHeldReply();
    const Reply r = sim_.Execute(line);
    const bool held = r.present && r.held;
    if (held) {
        // Held whole, as one message, before it is counted: a test that saw the count may
        // release it at once.
        std::lock_guard<std::mutex> lock(heldMutex_);
        held_ = r.binary ? Loopback::Reply::Raw(r.data, r.end) : Loopback::Reply::Raw(r.data);
        heldFor_ = transport_.CurrentOrigin();
    }
    {
        std::lock_guard<std::mutex> lock(handledMutex_);
        ++handled_;
        if (held)
            ++heldReplies_;
    }
    handledChanged_.notify_all();
    if (held)
        return Loopback::Reply::None();
    return Convert(r);
}

Loopback::Reply SimServer::Convert(const Reply& r)
{
    if (!r.present)
        return Loopback::Reply::None(); // a setter, or a dropped reply
    if (r.binary) {
        Loopback::Reply out = Loopback::Reply::Raw(r.data, r.end);
        return r.delayMs > 0 ? out.After(r.delayMs) : out;
    }
    // A text reply of several lines (a curve dump) goes out as one message per line, as
    // the instrument ends every line with its terminator and END.
    std::size_t start = 0;
    Loopback::Reply last = Loopback::Reply::None();
    while (start < r.data.size()) {
        std::size_t end = r.data.find('\n', start);
        end = end == std::string::npos ? r.data.size() : end + 1;
        Loopback::Reply piece = Loopback::Reply::Raw(r.data.substr(start, end - start));
        if (r.delayMs > 0 && start == 0)
            piece = piece.After(r.delayMs); // the dump starts late, then runs at speed
        start = end;
        if (start < r.data.size())
            transport_.Send(piece);
        else
            last = piece;
    }
    return last;
}

} // namespace Vyr::Sim7265
