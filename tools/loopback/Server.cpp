#include "tools/loopback/Server.h"

#include "tools/loopback/HislipEndpoint.h"
#include "tools/loopback/PtyEndpoint.h"
#include "tools/loopback/ServerImpl.h"
#include "tools/loopback/SocketEndpoint.h"
#include "tools/loopback/UsbTmcEndpoint.h"
#include "tools/loopback/Vxi11Endpoint.h"

#include <chrono>
#include <cstdio>

namespace Vyr::Loopback {

namespace {

std::string Escape(const std::string& bytes)
{
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\\')
            out += "\\\\";
        else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    return out;
}

// The line the handler on this thread is working on, so that a reply the handler sends
// itself through Server::Send can mark the line handled before it waits out a delay.
struct LineInProgress
{
    const std::function<void()>* handled = nullptr;
    bool marked = false;

    void Mark()
    {
        if (marked)
            return;
        marked = true;
        if (handled && *handled)
            (*handled)();
    }
};

thread_local LineInProgress* tLineInProgress = nullptr;

bool IsConnection(const LogEntry& e)
{
    return e.kind == LogEntry::Kind::Connect || e.kind == LogEntry::Kind::Disconnect;
}

} // namespace

Reply Reply::Text(const std::string& text)
{
    Reply r;
    r.send = true;
    r.bytes = text;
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

std::string LogEntry::ToString() const
{
    switch (kind) {
    case Kind::Connect:
        return "connect";
    case Kind::Disconnect:
        return "disconnect";
    case Kind::Line:
        return "line " + Escape(text);
    case Kind::Reply:
        return "reply " + Escape(text);
    case Kind::Dropped:
        return "dropped " + Escape(text);
    case Kind::Withheld:
        return "withheld " + Escape(text);
    case Kind::DeviceClear:
        return "clear";
    case Kind::Trigger:
        return "trigger";
    case Kind::RemoteLocal:
        return "remote " + std::to_string(value);
    case Kind::StatusQuery:
        return "stb " + std::to_string(value);
    case Kind::ServiceRequest:
        return "srq " + std::to_string(value);
    }
    return "?";
}

void Server::Impl::Record(LogEntry entry)
{
    std::lock_guard<std::mutex> lock(mutex);
    log.push_back(std::move(entry));
    changed.notify_all();
}

void Server::Impl::ReadWaits(int change)
{
    std::lock_guard<std::mutex> lock(mutex);
    pendingReads += change;
    changed.notify_all();
}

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

void Server::Impl::OnLine(Channel channel, int connection, const std::string& line,
                          const std::function<void()>& handled)
{
    std::uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back({LogEntry::Kind::Line, channel, line, 0});
        changed.notify_all();
        haveLast = true;
        lastChannel = channel;
        lastConnection = connection;
        generation = clearGeneration;
    }
    Reply reply;
    LineInProgress progress{&handled};
    {
        std::lock_guard<std::mutex> lock(handlerMutex);
        LineInProgress* const outer = tLineInProgress;
        tLineInProgress = &progress;
        if (handler)
            reply = handler(line);
        tLineInProgress = outer;
    }
    progress.Mark();
    if (reply.send)
        Deliver(channel, connection, reply, generation);
}

void Server::Impl::Deliver(Channel channel, int connection, const Reply& reply,
                           std::uint64_t generation)
{
    const std::string bytes = reply.bytes + (reply.addTerminator ? options.replyTerminator : "");
    int delay = 0;
    {
        std::unique_lock<std::mutex> lock(mutex);
        if (generation != clearGeneration || stopping) {
            log.push_back({LogEntry::Kind::Dropped, channel, bytes, 0});
            changed.notify_all();
            return;
        }
        if (dropCount > 0) {
            --dropCount;
            log.push_back({LogEntry::Kind::Dropped, channel, bytes, 0});
            changed.notify_all();
            return;
        }
        if (withhold) {
            withheld.push_back({channel, connection, bytes, reply.end});
            log.push_back({LogEntry::Kind::Withheld, channel, bytes, 0});
            changed.notify_all();
            return;
        }
        delay = replyDelayMs + reply.delayMs;
        if (delay > 0) {
            // A reply the handler sends itself marks its line handled before it waits (the
            // mark takes only a transport lock, under which `mutex` is never taken).
            if (tLineInProgress)
                tLineInProgress->Mark();
            // A device clear or Stop cancels the reply while it waits.
            changed.wait_for(lock, std::chrono::milliseconds(delay),
                             [&] { return stopping || generation != clearGeneration; });
            if (stopping || generation != clearGeneration) {
                log.push_back({LogEntry::Kind::Dropped, channel, bytes, 0});
                changed.notify_all();
                return;
            }
        }
        log.push_back({LogEntry::Kind::Reply, channel, bytes, 0});
        changed.notify_all();
    }
    if (Endpoint* e = EndpointFor(channel))
        e->SendReply(connection, bytes, reply.end);
}

void Server::Impl::OnClear(Channel channel)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        log.push_back({LogEntry::Kind::DeviceClear, channel, "", 0});
        ++clearGeneration;
        withheld.clear();
        changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(handlerMutex);
    if (clearHook)
        clearHook();
}

void Server::Impl::OnTrigger(Channel channel)
{
    Record({LogEntry::Kind::Trigger, channel, "", 0});
    std::lock_guard<std::mutex> lock(handlerMutex);
    if (triggerHook)
        triggerHook();
}

void Server::Impl::OnRemoteLocal(Channel channel, int mode)
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        remoteMode = mode;
        log.push_back({LogEntry::Kind::RemoteLocal, channel, "", mode});
        changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(handlerMutex);
    if (remoteHook)
        remoteHook(mode);
}

std::uint8_t Server::Impl::OnStatusQuery(Channel channel)
{
    std::lock_guard<std::mutex> lock(mutex);
    const std::uint8_t answer = status;
    status = static_cast<std::uint8_t>(status & ~0x40); // reading the status byte clears RQS
    log.push_back({LogEntry::Kind::StatusQuery, channel, "", answer});
    changed.notify_all();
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
        impl_->stopping = true;
        impl_->changed.notify_all();
    }
    for (auto* e : {&impl_->hislip, &impl_->pty, &impl_->vxi11, &impl_->socket, &impl_->usbtmc})
        if (*e)
            (*e)->Stop();
    for (auto* e : {&impl_->hislip, &impl_->pty, &impl_->vxi11, &impl_->socket, &impl_->usbtmc})
        e->reset();
}

namespace {

/// Starts one more transport of a server; false (and none kept) when it cannot start.
template <typename T, typename... Args>
bool StartEndpoint(Server::Impl& impl, std::unique_ptr<Endpoint>& slot, Args&&... args)
{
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
    return Visa::UsbResourceName(0, UsbTmcEndpoint::kVendor, UsbTmcEndpoint::kProduct,
                                 UsbTmcEndpoint::kSerial, 0);
}

void Server::SetStatusByte(std::uint8_t value)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->status = value;
}

std::uint8_t Server::StatusByte() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->status;
}

void Server::RequestService(std::uint8_t value)
{
    const auto status = static_cast<std::uint8_t>(value | 0x40);
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->status = status;
        impl_->log.push_back({LogEntry::Kind::ServiceRequest, Channel::Hislip, "", status});
        impl_->changed.notify_all();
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

void Server::Send(const Reply& reply)
{
    Channel channel;
    int connection;
    std::uint64_t generation;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        if (!impl_->haveLast)
            return;
        channel = impl_->lastChannel;
        connection = impl_->lastConnection;
        generation = impl_->clearGeneration;
    }
    impl_->Deliver(channel, connection, reply, generation);
}

void Server::SetReplyDelay(int ms)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->replyDelayMs = ms < 0 ? 0 : ms;
}

void Server::DropReplies(int count)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->dropCount = count < 0 ? 0 : count;
}

void Server::WithholdReplies(bool on)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->withhold = on;
}

std::size_t Server::ReleaseWithheld()
{
    std::vector<Impl::Kept> kept;
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        kept.swap(impl_->withheld);
        for (const auto& k : kept)
            impl_->log.push_back({LogEntry::Kind::Reply, k.channel, k.bytes, 0});
        impl_->changed.notify_all();
    }
    for (const auto& k : kept)
        if (Endpoint* e = impl_->EndpointFor(k.channel))
            e->SendReply(k.connection, k.bytes, k.end);
    return kept.size();
}

std::vector<LogEntry> Server::Log() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->log;
}

std::vector<std::string> Server::LogText() const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<std::string> out;
    for (const auto& e : impl_->log)
        if (!IsConnection(e))
            out.push_back(e.ToString());
    return out;
}

void Server::ClearLog()
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->log.clear();
}

bool Server::WaitForText(const std::string& text, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (const auto& e : impl_->log)
            if (!IsConnection(e) && e.ToString() == text)
                return true;
        return false;
    });
}

bool Server::WaitForPendingRead(int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                   [&] { return impl_->pendingReads > 0; });
}

bool Server::WaitForCount(std::size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(impl_->mutex);
    return impl_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        std::size_t n = 0;
        for (const auto& e : impl_->log)
            if (!IsConnection(e))
                ++n;
        return n >= count;
    });
}

} // namespace Vyr::Loopback
