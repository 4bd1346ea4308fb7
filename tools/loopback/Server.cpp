/*
 * Carries lines from the transports to one handler and replies back, and keeps a log of both. An
 * endpoint calls OnLine, which runs the handler and gives its reply to Deliver; Deliver drops it,
 * withholds it, or sends it, after a delay if one is set, to the endpoint the line came from.
 * Impl's mutex guards the log and the switches, handlerMutex lets handlers and hooks run one at a
 * time, and sourceMutex guards the status source. Each device clear raises a generation count,
 * which makes replies to earlier lines stale. Stop halts every transport before it frees any.
 */
#include "tools/loopback/Server.h"

#include "platform/visa/Deadline.h"
#include "platform/visa/UsbTmcSearch.h"

#include "tools/loopback/HislipEndpoint.h"
#include "tools/loopback/PtyEndpoint.h"
#include "tools/loopback/ServerImpl.h"
#include "tools/loopback/SocketEndpoint.h"
#include "tools/loopback/UsbTmcEndpoint.h"
#include "tools/loopback/Vxi11Endpoint.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <poll.h>
#include <unistd.h>

namespace Vyr::Loopback {

namespace {

// The line the handler on this thread is working on, so that a reply the handler sends
// itself through Server::Send can mark the line handled before it waits out a delay.
struct LineInProgress
{
    const std::function<void()>* handled = nullptr;
    Origin origin;
    bool marked = false;

    // Deliver may call this before a delay and OnLine calls it once the handler is done; the flag
    // makes the callback run once at most.
    void Mark()
    {
        if (marked)
            return;
        marked = true;
        if (handled && *handled)
            (*handled)();
    }
};

// Points into OnLine's stack frame while a handler runs on this thread, and is null on threads
// without one.
thread_local LineInProgress* tLineInProgress = nullptr;

} // namespace

// Goes on after short writes: when 4 of 10 bytes go out, the next write starts at the fifth. False
// means that an error or stopping cut it short, possibly with some bytes already written.
bool WriteAll(int fd, const void* data, std::size_t size, const Platform::Waker& waker,
              const std::atomic<bool>& stopping)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    while (done < size && !stopping) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        // The 200 ms limit brings the loop back to its test of stopping even without a wake. The
        // result is not needed, since the next write shows whether there is room.
        Visa::WaitWithWake(fd, POLLOUT, waker, Visa::Clock::now() + std::chrono::milliseconds(200));
    }
    return done == size;
}

Worker StartWorker(std::function<void()> serve)
{
    // Shared by the thread and its Worker, so the flag lives as long as either needs it. It is set
    // after serve returns, so a join that follows it has little left to wait for.
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([serve = std::move(serve), done] {
        serve();
        *done = true;
    });
    return {std::move(thread), done};
}

// Takes only workers whose flag is set, so the caller does not wait for those still serving.
void JoinFinished(std::vector<Worker>& workers)
{
    for (auto it = workers.begin(); it != workers.end();) {
        if (*it->done) {
            // The join must come before the erase, because destroying a joinable std::thread ends
            // the program.
            it->thread.join();
            it = workers.erase(it);
        } else {
            ++it;
        }
    }
}

// "A\r\n", "A\n" and "A\r" all give "A"; one ending goes at most, so "A\n\n" keeps a line feed.
std::string StripTerminator(std::string line)
{
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

Reply Reply::Text(const std::string& text)
{
    Reply r;
    r.send = true;
    r.bytes = text;
    // Deliver appends the terminator from the server's options, so bytes holds the bare text until
    // then.
    r.addTerminator = true;
    return r;
}

Reply Reply::Raw(const std::string& bytes, bool end)
{
    Reply r;
    r.send = true;
    r.bytes = bytes;
    r.end = end;
    return r;
}

Reply Reply::After(int ms) const
{
    Reply r = *this;
    r.delayMs = ms;
    return r;
}

void Server::Impl::ReadWaits(int change)
{
    std::lock_guard<std::mutex> lock(mutex);
    pendingReads += change;
    changed.notify_all();
}

// Null for a transport that is not running, so callers test the result.
Endpoint* Server::Impl::EndpointFor(Channel channel)
{
    switch (channel) {
    case Channel::Hislip:
        return hislip.get();
    case Channel::Pty:
        return pty.get();
    case Channel::Vxi11:
        return vxi11.get();
    case Channel::Socket:
        return socket.get();
    case Channel::UsbTmc:
        return usbtmc.get();
    }
    return nullptr;
}

void Server::Impl::OnLine(Channel channel, int connection, std::uint32_t messageId,
                          const std::string& line, const std::function<void()>& handled)
{
    Origin origin{channel, connection, messageId, 0, true};
    {
        std::lock_guard<std::mutex> lock(mutex);
        AppendLocked({LogEntry::Kind::Line, channel, line, 0});
        // Read under the same lock as the log entry. If this line gets generation 3 and a device
        // clear then makes it 4, Deliver finds the mismatch and drops the reply.
        origin.generation = clearGeneration;
        // Kept for Server::Send, which answers the client of the newest line.
        last = origin;
    }
    Reply reply;
    LineInProgress progress{&handled, origin};
    {
        // A line on one transport waits for a handler still busy with another's. The lock ends
        // before Deliver, so the delay of a returned reply does not hold up other lines.
        std::lock_guard<std::mutex> lock(handlerMutex);
        // The pointer belongs to the thread, not to this server, so the previous value is put back
        // afterwards instead of null. It must be put back, as progress dies with this call.
        LineInProgress* const outer = tLineInProgress;
        tLineInProgress = &progress;
        if (handler)
            reply = handler(line);
        tLineInProgress = outer;
    }
    progress.Mark();
    if (reply.send)
        Deliver(origin, reply);
}

void Server::Impl::Deliver(const Origin& to, const Reply& reply)
{
    const std::string bytes = reply.bytes + (reply.addTerminator ? options.replyTerminator : "");
    int delay = 0;
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The order of the tests matters: a stale reply is dropped here without using up one of
        // the DropReplies count, and a dropped one is never withheld.
        if (to.generation != clearGeneration || stopping) {
            AppendLocked({LogEntry::Kind::Dropped, to.channel, bytes, 0});
            return;
        }
        if (dropCount > 0) {
            --dropCount;
            AppendLocked({LogEntry::Kind::Dropped, to.channel, bytes, 0});
            return;
        }
        if (withhold) {
            withheld.push_back({to, bytes, reply.end});
            AppendLocked({LogEntry::Kind::Withheld, to.channel, bytes, 0});
            return;
        }
        // The two delays add up: SetReplyDelay(20) and After(50) wait 70 ms.
        delay = replyDelayMs + reply.delayMs;
        if (delay > 0) {
            // A reply the handler sends itself marks its line handled before it waits (the
            // mark takes only a transport lock, under which `mutex` is never taken).
            if (tLineInProgress)
                tLineInProgress->Mark();
            // A device clear or Stop cancels the reply while it waits; withholding, once
            // begun, keeps it.
            changed.wait_for(lock, std::chrono::milliseconds(delay), [&] {
                return stopping || to.generation != clearGeneration || withhold;
            });
            if (stopping || to.generation != clearGeneration) {
                AppendLocked({LogEntry::Kind::Dropped, to.channel, bytes, 0});
                return;
            }
            if (withhold) {
                withheld.push_back({to, bytes, reply.end});
                AppendLocked({LogEntry::Kind::Withheld, to.channel, bytes, 0});
                return;
            }
        }
        // Logged under the lock, but sent after it is released, so a slow client does not block
        // other users of the server's state. The entry means that the reply was handed over, not
        // that it arrived.
        AppendLocked({LogEntry::Kind::Reply, to.channel, bytes, 0});
    }
    if (Endpoint* e = EndpointFor(to.channel))
        e->SendReply(to.connection, to.messageId, bytes, reply.end);
}

void Server::Impl::OnClear(Channel channel)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        AppendLocked({LogEntry::Kind::DeviceClear, channel, "", 0});
        // Withheld replies go at once; one waiting out a delay finds the new generation when its
        // wait ends and is dropped too.
        ++clearGeneration;
        withheld.clear();
    }
    // Taken only after the generation has changed: the hook waits for a handler still running, but
    // that line's reply is already stale.
    std::lock_guard<std::mutex> lock(handlerMutex);
    if (clearHook)
        clearHook();
}

void Server::Impl::OnTrigger(Channel channel)
{
    Record({LogEntry::Kind::Trigger, channel, "", 0});
    // mutex is free again here, so the hook may call server functions that lock it. It must not
    // set the handler or a hook, which would lock handlerMutex a second time.
    std::lock_guard<std::mutex> lock(handlerMutex);
    if (triggerHook)
        triggerHook();
}

void Server::Impl::OnRemoteLocal(Channel channel, int mode)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        remoteMode = mode;
        AppendLocked({LogEntry::Kind::RemoteLocal, channel, "", mode});
    }
    std::lock_guard<std::mutex> lock(handlerMutex);
    if (remoteHook)
        remoteHook(mode);
}

std::uint8_t Server::Impl::OnStatusQuery(Channel channel)
{
    std::function<std::uint8_t()> source;
    {
        // A lock of its own, apart from handlerMutex, lets a client read the status byte while a
        // handler is still running.
        std::lock_guard<std::mutex> lock(sourceMutex);
        source = statusSource;
    }
    std::unique_lock<std::mutex> lock(mutex);
    // WithholdStatus(true) parks the query here until it is turned off or the server stops.
    changed.wait(lock, [this] { return !withholdStatus || stopping; });
    std::uint8_t answer = status;
    // The source runs with mutex held and so must not call server functions that lock it. Without
    // a source, a stored 0x60 is answered as 0x60 and leaves 0x20 for the next query.
    if (source)
        answer = source();
    else
        status = static_cast<std::uint8_t>(status & ~0x40); // reading the status byte clears RQS
    AppendLocked({LogEntry::Kind::StatusQuery, channel, "", answer});
    return answer;
}

Server::Server(Handler handler, ServerOptions options)
    : impl_(std::make_unique<Impl>(std::move(handler), std::move(options)))
{
}

Server::~Server()
{
    Stop();
}

void Server::SetHandler(Handler handler)
{
    // Waits for a running handler or hook to return, so the old handler is not replaced in the
    // middle of a call.
    std::lock_guard<std::mutex> lock(impl_->handlerMutex);
    impl_->handler = std::move(handler);
}

void Server::OnDeviceClear(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(impl_->handlerMutex);
    impl_->clearHook = std::move(hook);
}

void Server::OnTrigger(std::function<void()> hook)
{
    std::lock_guard<std::mutex> lock(impl_->handlerMutex);
    impl_->triggerHook = std::move(hook);
}

void Server::OnRemoteLocal(std::function<void(int)> hook)
{
    std::lock_guard<std::mutex> lock(impl_->handlerMutex);
    impl_->remoteHook = std::move(hook);
}

bool Server::StartHislip()
{
    if (impl_->hislip)
        return true;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Stop leaves this set, and Deliver drops every reply while it is, so a server started
        // again has to clear it.
        impl_->stopping = false;
    }
    // Set before its threads start, which read it.
    auto* endpoint = new HislipEndpoint(*impl_);
    impl_->hislip.reset(endpoint);
    if (!endpoint->Start()) {
        impl_->hislip.reset();
        return false;
    }
    return true;
}

std::uint16_t Server::HislipPort() const
{
    // Only StartHislip fills this slot, so the cast matches the object's type; the other
    // transports' getters rely on the same rule.
    auto* e = static_cast<HislipEndpoint*>(impl_->hislip.get());
    return e ? e->Port() : 0;
}

std::string Server::HislipResourceName() const
{
    return "TCPIP0::127.0.0.1::hislip0," + std::to_string(HislipPort()) + "::INSTR";
}

bool Server::StartPty()
{
    if (impl_->pty)
        return true;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->stopping = false;
    }
    // Set before its threads start, which read it.
    auto* endpoint = new PtyEndpoint(*impl_);
    impl_->pty.reset(endpoint);
    if (!endpoint->Start()) {
        impl_->pty.reset();
        return false;
    }
    return true;
}

std::string Server::PtyPath() const
{
    auto* e = static_cast<PtyEndpoint*>(impl_->pty.get());
    return e ? e->Path() : std::string();
}

std::string Server::PtyResourceName() const
{
    // A path of "/dev/pts/3" gives "ASRL/dev/pts/3::INSTR".
    return "ASRL" + PtyPath() + "::INSTR";
}

LineSettings Server::PtyLineSettings() const
{
    auto* e = static_cast<PtyEndpoint*>(impl_->pty.get());
    return e ? e->Settings() : LineSettings{};
}

void Server::Stop()
{
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Set and announced first, because transport threads may be waiting in Deliver or
        // OnStatusQuery, and stopping an endpoint could otherwise wait for them.
        impl_->stopping = true;
        impl_->changed.notify_all();
    }
    for (auto* e : {&impl_->hislip, &impl_->pty, &impl_->vxi11, &impl_->socket, &impl_->usbtmc})
        if (*e)
            (*e)->Stop();
    // A separate pass, since a handler running on one transport can still send a reply through
    // another until all have stopped.
    for (auto* e : {&impl_->hislip, &impl_->pty, &impl_->vxi11, &impl_->socket, &impl_->usbtmc})
        e->reset();
}

namespace {

/// Starts one more transport of a server; false (and none kept) when it cannot start.
template <typename T, typename... Args>
bool StartEndpoint(Server::Impl& impl, std::unique_ptr<Endpoint>& slot, Args&&... args)
{
    // A transport already running counts as success and its arguments stay: a second StartVxi11
    // with other devices returns true and changes nothing.
    if (slot)
        return true;
    {
        std::lock_guard<std::mutex> lock(impl.mutex);
        impl.stopping = false;
    }
    // Set before its threads start, which read it.
    auto* endpoint = new T(impl, std::forward<Args>(args)...);
    slot.reset(endpoint);
    if (!endpoint->Start()) {
        slot.reset();
        return false;
    }
    return true;
}

} // namespace

bool Server::StartVxi11(const std::vector<std::string>& devices)
{
    // An empty list is refused, as Vxi11ResourceName takes the first device when none is named.
    return !devices.empty() && StartEndpoint<Vxi11Endpoint>(*impl_, impl_->vxi11, devices);
}

std::uint16_t Server::Vxi11Port() const
{
    auto* e = static_cast<Vxi11Endpoint*>(impl_->vxi11.get());
    return e ? e->CorePort() : 0;
}

std::uint16_t Server::Vxi11PortmapperPort() const
{
    auto* e = static_cast<Vxi11Endpoint*>(impl_->vxi11.get());
    return e ? e->PortmapperPort() : 0;
}

std::string Server::Vxi11ResourceName(const std::string& device) const
{
    auto* e = static_cast<Vxi11Endpoint*>(impl_->vxi11.get());
    // The device asked for comes first, then the first one served, then "inst0" when the transport
    // is not running.
    const std::string d = !device.empty() ? device : e ? e->Devices().front() : "inst0";
    return "TCPIP0::127.0.0.1::" + d + "::INSTR";
}

std::string Server::Vxi11ResourceLine(const std::string& device) const
{
    return Vxi11ResourceName(device) + " port=" + std::to_string(Vxi11Port());
}

bool Server::StartSocket()
{
    return StartEndpoint<SocketEndpoint>(*impl_, impl_->socket);
}

std::uint16_t Server::SocketPort() const
{
    auto* e = static_cast<SocketEndpoint*>(impl_->socket.get());
    return e ? e->Port() : 0;
}

std::string Server::SocketResourceName() const
{
    return "TCPIP0::127.0.0.1::" + std::to_string(SocketPort()) + "::SOCKET";
}

bool Server::StartUsbTmc()
{
    return StartEndpoint<UsbTmcEndpoint>(*impl_, impl_->usbtmc);
}

std::string Server::UsbTmcDeviceRoot() const
{
    auto* e = static_cast<UsbTmcEndpoint*>(impl_->usbtmc.get());
    return e ? e->DeviceRoot() : std::string();
}

std::string Server::UsbTmcSysfsRoot() const
{
    auto* e = static_cast<UsbTmcEndpoint*>(impl_->usbtmc.get());
    return e ? e->SysfsRoot() : std::string();
}

std::string Server::UsbTmcResourceName() const
{
    // Built from constants alone, so the name is the same whether or not the transport runs.
    return Visa::UsbResourceName(0, UsbTmcEndpoint::kVendor, UsbTmcEndpoint::kProduct,
                                 UsbTmcEndpoint::kSerial, 0);
}

void Server::SetStatusByte(std::uint8_t value)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Clients read this value only while no status source is set; with one, OnStatusQuery answers
    // from the source and leaves it alone.
    impl_->status = value;
}

std::uint8_t Server::StatusByte() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->status;
}

void Server::RequestService(std::uint8_t value)
{
    // Bit 0x40 is RQS, so a value of 0x01 goes out as 0x41.
    const auto status = static_cast<std::uint8_t>(value | 0x40);
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->status = status;
        impl_->AppendLocked({LogEntry::Kind::ServiceRequest, Channel::Hislip, "", status});
    }
    if (impl_->hislip)
        impl_->hislip->SendServiceRequest(status);
    if (impl_->vxi11)
        impl_->vxi11->SendServiceRequest(status);
}

int Server::RemoteLocalMode() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->remoteMode;
}

void Server::SetStatusSource(std::function<std::uint8_t()> source)
{
    std::lock_guard<std::mutex> lock(impl_->sourceMutex);
    impl_->statusSource = std::move(source);
}

void Server::Send(const Reply& reply)
{
    Origin to;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Before the first line there is no client to answer.
        if (!impl_->last.valid)
            return;
        to = impl_->last;
        // The current generation replaces the line's own, so a reply sent after a device clear
        // still goes out. SendTo keeps the origin's generation, and there the same reply would be
        // dropped.
        to.generation = impl_->clearGeneration;
    }
    impl_->Deliver(to, reply);
}

Origin Server::CurrentOrigin() const
{
    // A thread that is not running a handler gets a default Origin, so code that answers later
    // must take its origin during the handler call.
    return tLineInProgress ? tLineInProgress->origin : Origin{};
}

void Server::SendTo(const Origin& origin, const Reply& reply)
{
    if (origin.valid && reply.send)
        impl_->Deliver(origin, reply);
}

void Server::SetReplyDelay(int ms)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->replyDelayMs = ms < 0 ? 0 : ms;
}

void Server::DropReplies(int count)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Replaces whatever is left of an earlier count; a negative one counts as 0.
    impl_->dropCount = count < 0 ? 0 : count;
}

void Server::WithholdReplies(bool on)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Turning this off does not send what was kept; ReleaseWithheld does that. Turning it on also
    // catches replies that are waiting out a delay, which the notification wakes.
    impl_->withhold = on;
    impl_->changed.notify_all();
}

void Server::WithholdStatus(bool on)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->withholdStatus = on;
    impl_->changed.notify_all();
}

void Server::ShutHislipSynchronousChannels()
{
    if (auto* e = static_cast<HislipEndpoint*>(impl_->hislip.get()))
        e->ShutSynchronousChannels();
}

std::size_t Server::ReleaseWithheld()
{
    std::vector<Impl::Kept> kept;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // The swap under the lock gives each kept reply to one caller only. The replies go
        // straight to their endpoints, past Deliver, so neither the drop count nor a delay
        // applies, and withhold stays as it was for later ones.
        kept.swap(impl_->withheld);
        for (const auto& k : kept)
            impl_->AppendLocked({LogEntry::Kind::Reply, k.to.channel, k.bytes, 0});
    }
    for (const auto& k : kept)
        if (Endpoint* e = impl_->EndpointFor(k.to.channel))
            e->SendReply(k.to.connection, k.to.messageId, k.bytes, k.end);
    return kept.size();
}

} // namespace Vyr::Loopback
