/*
 * Serves HiSLIP clients, each a pair of TCP connections joined by a session id. A connection
 * within the limit gets a worker running Serve, whose first message decides its role: Initialize
 * registers a Client and runs ServeSync, AsyncInitialize joins an existing Client and runs
 * ServeAsync. Whole lines go from ServeSync to the core, and replies are sent by SendReply under
 * the connection number. mutex_ guards the maps and lists, while a Client's progressMutex lets a
 * status query on one connection wait for a line on the other. Stop ends the accepting first, then
 * shuts the channels and joins the workers.
 */
#include "tools/loopback/HislipEndpoint.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Vyr::Loopback {

using namespace Vyr::Visa::Hislip;
using Vyr::Visa::Clock;
using Vyr::Visa::Deadline;
using Wire = Vyr::Visa::Hislip::Channel;

namespace {

constexpr std::uint16_t kServerVendor = VendorId('V', 'Y');

// Computed anew for each send, so the fragments of a long reply get ten seconds apiece.
Deadline SendDeadline()
{
    return Clock::now() + std::chrono::seconds(10);
}

// Writes the most significant byte first: 0x100000 becomes 00 00 00 00 00 10 00 00.
void PutU64(std::uint64_t v, std::uint8_t out[8])
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}

} // namespace

bool HislipEndpoint::Start()
{
    return acceptor_.Start([this](Platform::Descriptor fd) { Accepted(std::move(fd)); });
}

void HislipEndpoint::Accepted(Platform::Descriptor fd)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_)
        return;
    JoinFinished(workers_);
    // TCP connections are counted, not clients: a limit of 8 holds four complete clients.
    if (channels_.size() >= core_.options.maxConnections) {
        // Refuse may take some 200 ms, during which the workers must still be able to take mutex_.
        lock.unlock();
        Refuse(std::move(fd), "too many connections");
        return;
    }
    auto channel = std::make_shared<Wire>(std::move(fd), core_.options.maxMessageSize);
    // Listed before its worker starts, so that Stop can shut it; the worker takes it off the list
    // when Serve ends.
    channels_.push_back(channel);
    workers_.push_back(StartWorker([this, channel] { Serve(channel); }));
}

void HislipEndpoint::Refuse(Platform::Descriptor socket, const std::string& why)
{
    core_.Record({LogEntry::Kind::Refused, Vyr::Loopback::Channel::Hislip, why, 0});
    // The number is kept for the calls below, as `socket` is moved into the channel, which stays
    // alive until this function returns.
    const int fd = socket.Get();
    Wire wire(std::move(socket), 0);
    const Deadline until = Clock::now() + std::chrono::milliseconds(200);
    wire.Send(FatalError, FatalTooManyClients, 0, why.data(), why.size(), until);
    ::shutdown(fd, SHUT_WR);
    // Closing over unread bytes (the client's Initialize) would reset the connection and
    // could lose the error on its way: read until the client closes, for a short while.
    char sink[256];
    while (Clock::now() < until) {
        if (Visa::WaitForFd(fd, POLLIN, until) != Visa::FdWait::Ready ||
            ::recv(fd, sink, sizeof sink, MSG_DONTWAIT) <= 0)
            break;
    }
}

bool HislipEndpoint::Register(const std::shared_ptr<Client>& client)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // An option of 0 still leaves one usable id.
    const std::uint32_t last = std::max<std::uint32_t>(core_.options.lastSessionId, 1);
    // Tries each id once, going on from the last one given: with a last id of 3 and nextSession_
    // at 3 the order is 3, 1, 2.
    for (std::uint32_t tried = 0; tried < last; ++tried) {
        const auto id = static_cast<std::uint16_t>(nextSession_);
        nextSession_ = nextSession_ >= last ? 1 : nextSession_ + 1;
        if (sessions_.count(id))
            continue; // still in use: a live id is never given twice
        client->session = id;
        client->connection = nextConnection_;
        // Starts again at 1 because overflowing a signed int is undefined. The number is separate
        // from the session id, so a late reply to an ended connection does not reach a new client
        // that was given the same session id.
        nextConnection_ = nextConnection_ == INT_MAX ? 1 : nextConnection_ + 1;
        sessions_[id] = client;
        clients_[client->connection] = client;
        return true;
    }
    return false;
}

std::shared_ptr<HislipEndpoint::Client> HislipEndpoint::Find(int connection)
{
    // The returned pointer keeps the client alive after the lock is released, even if its worker
    // erases it from the maps meanwhile.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = clients_.find(connection);
    return it == clients_.end() ? nullptr : it->second;
}

std::shared_ptr<HislipEndpoint::Client> HislipEndpoint::FindSession(std::uint16_t session)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sessions_.find(session);
    return it == sessions_.end() ? nullptr : it->second;
}

void HislipEndpoint::MarkHandled(Client& client, std::uint32_t messageId)
{
    {
        std::lock_guard<std::mutex> lock(client.progressMutex);
        // Stored as given, not as a maximum, because a device clear has to move it back.
        client.handledId = messageId;
    }
    client.progressed.notify_all();
}

void HislipEndpoint::MarkGone(Client& client)
{
    {
        std::lock_guard<std::mutex> lock(client.progressMutex);
        client.gone = true;
    }
    client.progressed.notify_all();
}

void HislipEndpoint::WaitUntilHandled(Client& client, std::uint32_t messageId)
{
    // Message ids grow by two and wrap around: `messageId` is handled once handledId is
    // not behind it.
    std::unique_lock<std::mutex> lock(client.progressMutex);
    // The unsigned difference copes with the wrap: handled 0 and asked 0xFFFFFFFE gives 2, which
    // is done, while handled 0x0E and asked 0x10 gives 0xFFFFFFFE, which waits. A timeout is not
    // reported, so the caller answers either way, and an option of zero or less does not wait.
    client.progressed.wait_for(
        lock, std::chrono::milliseconds(std::max(core_.options.statusQueryWaitMs, 0)),
        [&] { return client.gone || client.handledId - messageId < 0x80000000u; });
}

void HislipEndpoint::Serve(std::shared_ptr<Wire> channel)
{
    Message first;
    // Ten seconds to send the first message, so that a silent connection does not hold its place
    // for good.
    if (channel->Receive(first, Clock::now() + std::chrono::seconds(10)) == Wire::Result::Ok) {
        if (first.type == Initialize) {
            auto client = std::make_shared<Client>();
            client->sync = channel;
            // Registered before the response goes out, because the client's second connection
            // names this session id and must find it.
            if (!Register(client)) {
                static const char text[] = "no free session id";
                core_.Record({LogEntry::Kind::Refused, Vyr::Loopback::Channel::Hislip, text, 0});
                channel->Send(FatalError, FatalTooManyClients, 0, text, sizeof text - 1,
                              SendDeadline());
            } else {
                // Logged before the client hears of it, so it precedes all it does.
                core_.Record({LogEntry::Kind::Connect, Vyr::Loopback::Channel::Hislip,
                              std::string(first.payload.begin(), first.payload.end()),
                              client->session});
                // The version goes in the upper 16 bits and the session id in the lower: version
                // 0x0100 and id 5 would give 0x01000005.
                const std::uint32_t parameter =
                    (static_cast<std::uint32_t>(kProtocolVersion) << 16) | client->session;
                channel->Send(InitializeResponse, core_.options.overlapped ? 1 : 0, parameter);
                ServeSync(client);
                // Releases a status query still waiting on the asynchronous worker, as no further
                // line will be handled.
                MarkGone(*client);
                std::shared_ptr<Wire> async;
                {
                    // `async` is read under the mutex because the other worker attaches it under
                    // the same one.
                    std::lock_guard<std::mutex> lock(mutex_);
                    clients_.erase(client->connection);
                    sessions_.erase(client->session);
                    if (!client->asyncOutlivesSync)
                        async = client->async;
                }
                // Logged once the id is free again.
                core_.Record({LogEntry::Kind::Disconnect, Vyr::Loopback::Channel::Hislip, "",
                              client->session});
                // Ends the Receive in ServeAsync, so that the second connection goes with the
                // first.
                if (async)
                    async->Shutdown();
            }
        } else if (first.type == AsyncInitialize) {
            auto client = FindSession(static_cast<std::uint16_t>(first.parameter & 0xFFFF));
            bool attached = false;
            if (client) {
                // Taken only after FindSession has returned, since that locks the same mutex.
                // Testing and setting under one lock lets only the first of two connections naming
                // a session attach; the other gets the error below.
                std::lock_guard<std::mutex> lock(mutex_);
                if (!client->async) {
                    client->async = channel;
                    attached = true;
                }
            }
            if (attached) {
                channel->Send(AsyncInitializeResponse, 0, kServerVendor);
                ServeAsync(client);
            } else {
                static const char text[] = "unknown session id";
                channel->Send(FatalError, FatalBadInitialization, 0, text, sizeof text - 1,
                              SendDeadline());
            }
        } else {
            static const char text[] = "expected Initialize or AsyncInitialize";
            channel->Send(FatalError, FatalBadInitialization, 0, text, sizeof text - 1,
                          SendDeadline());
        }
    }
    // Done here for whichever branch ran, since a Client or Stop may still hold the channel and
    // taking it off the list need not close it.
    channel->Shutdown();
    std::lock_guard<std::mutex> lock(mutex_);
    // Frees the place that Accepted counts against the limit.
    channels_.erase(std::remove(channels_.begin(), channels_.end(), channel), channels_.end());
}

void HislipEndpoint::ServeSync(const std::shared_ptr<Client>& client)
{
    std::string message;
    bool tooLarge = false;
    Message m;
    // Waits without a limit; a closed connection or a Shutdown from another thread ends the loop.
    while (client->sync->Receive(m, Deadline::max()) == Wire::Result::Ok) {
        switch (m.type) {
        case Data:
        case DataEnd: {
            const std::uint32_t id = m.parameter;
            // Once over the limit, the rest of the message is dropped as well. With a limit of 10
            // and parts of 6, 6 and 3 bytes, the second part sets the flag, the third is ignored
            // though it would fit, and DataEnd brings one error instead of a line.
            if (message.size() + m.payload.size() > core_.options.maxCommandBytes) {
                tooLarge = true;
                message.clear();
            } else if (!tooLarge) {
                message.append(m.payload.begin(), m.payload.end());
            }
            if (m.type == DataEnd) {
                // The callback refers to this function's `client`, so it must not be kept beyond
                // the end of this worker.
                if (tooLarge)
                    client->sync->Send(Error, ErrorMessageTooLarge, 0);
                else
                    core_.OnLine(Vyr::Loopback::Channel::Hislip, client->connection, id,
                                 StripTerminator(message),
                                 [&client, id] { MarkHandled(*client, id); });
                message.clear();
                tooLarge = false;
            }
            // Data without END counts as handled once kept, as its line waits for the rest;
            // after DataEnd this repeats the mark made before the reply went out.
            MarkHandled(*client, id);
            break;
        }
        case Trigger:
            core_.OnTrigger(Vyr::Loopback::Channel::Hislip);
            // A trigger has a message id of its own, which a later status query may name.
            MarkHandled(*client, m.parameter);
            break;
        case DeviceClearComplete:
            // A half-received line belongs to the time before the clear and must not run into the
            // next one.
            message.clear();
            tooLarge = false;
            // Left at its old, higher value, handledId would make a query for the first new
            // message look handled before its line had run.
            MarkHandled(*client, kFirstMessageId - 2); // the client numbers anew
            // Either mode is fine here: grant what the client asks for.
            client->sync->Send(DeviceClearAcknowledge, m.control & 1, 0);
            break;
        default:
            client->sync->Send(Error, ErrorUnknownMessageType, 0);
            break;
        }
    }
}

void HislipEndpoint::ServeAsync(const std::shared_ptr<Client>& client)
{
    // The reference stays good because `async` is set once and never replaced, and the caller
    // holds the client.
    Wire& async = *client->async;
    Message m;
    while (async.Receive(m, Deadline::max()) == Wire::Result::Ok) {
        switch (m.type) {
        case AsyncMaximumMessageSize: {
            // A payload of another length leaves the earlier maximum, 1 MiB at first, but is
            // answered all the same. The bytes come most significant first: 00 00 00 00 00 00 10
            // 00 is 4096.
            if (m.payload.size() == 8) {
                std::uint64_t v = 0;
                for (std::uint8_t b : m.payload)
                    v = (v << 8) | b;
                client->clientMaxMessage = std::max<std::uint64_t>(v, 1);
            }
            std::uint8_t size[8];
            PutU64(core_.options.maxMessageSize, size);
            async.Send(AsyncMaximumMessageSizeResponse, 0, 0, size, sizeof size, SendDeadline());
            break;
        }
        case AsyncStatusQuery:
            // The query names the client's last message on the synchronous channel, which
            // this one may overtake: answer with the status byte after its line.
            WaitUntilHandled(*client, m.parameter);
            async.Send(AsyncStatusResponse, core_.OnStatusQuery(Vyr::Loopback::Channel::Hislip), 0);
            break;
        case AsyncDeviceClear:
            // Cleared before the acknowledgement, so the core is done by the time the client hears
            // of it. The partial line on the synchronous connection goes later, at
            // DeviceClearComplete.
            core_.OnClear(Vyr::Loopback::Channel::Hislip);
            async.Send(AsyncDeviceClearAcknowledge, core_.options.overlapped ? 1 : 0, 0);
            break;
        case AsyncRemoteLocalControl:
            // Codes 0 to 6 go to the core; a higher one is answered with an error and changes
            // nothing.
            if (m.control > 6) {
                async.Send(Error, ErrorUnknownControlCode, 0);
                break;
            }
            core_.OnRemoteLocal(Vyr::Loopback::Channel::Hislip, m.control);
            async.Send(AsyncRemoteLocalResponse, 0, 0);
            break;
        case AsyncLock:
            async.Send(AsyncLockResponse, 1, 0); // one instrument, no contention: granted
            break;
        case AsyncLockInfo:
            async.Send(AsyncLockInfoResponse, 0, 0);
            break;
        default:
            async.Send(Error, ErrorUnknownMessageType, 0);
            break;
        }
    }
}

bool HislipEndpoint::SendReply(int connection, std::uint32_t messageId, const std::string& bytes,
                               bool end)
{
    auto client = Find(connection);
    if (!client)
        return false;
    // Held for the whole reply, so another one cannot put its messages between these fragments.
    std::lock_guard<std::mutex> lock(client->replyMutex);
    // Whether a peer's maximum counts the 16-byte header is read both ways: stay below.
    std::uint64_t fragment = client->clientMaxMessage;
    // With the 16-byte header a maximum of 1048576 gives fragments of 1048560 bytes. At 32 or less
    // it falls to one byte, so the subtraction cannot wrap and the loop below always moves on.
    fragment = fragment > 2 * kHeaderSize ? fragment - kHeaderSize : 1;
    // The option can only make fragments smaller, never larger than the client allows.
    if (core_.options.fragmentSize > 0 && core_.options.fragmentSize < fragment)
        fragment = core_.options.fragmentSize;
    const std::uint32_t id = messageId; // the reply carries the id of the line it answers
    // An empty reply that ends the message still needs a DataEnd; without `end` there is nothing
    // to send, and that counts as success.
    if (bytes.empty()) {
        return !end ||
               client->sync->Send(DataEnd, 0, id, nullptr, 0, SendDeadline()) == Wire::Result::Ok;
    }
    for (std::size_t at = 0; at < bytes.size();) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(fragment, bytes.size() - at));
        // Ten bytes in fragments of four go out as 4, 4 and 2. Only the last is a DataEnd, and
        // only with `end`; otherwise the message stays open for a later call.
        const bool last = at + n == bytes.size();
        if (client->sync->Send(last && end ? DataEnd : Data, 0, id, bytes.data() + at, n,
                               SendDeadline()) != Wire::Result::Ok)
            return false;
        at += n;
    }
    return true;
}

void HislipEndpoint::SendServiceRequest(std::uint8_t status)
{
    std::vector<std::shared_ptr<Wire>> asyncs;
    {
        // The channels are copied under the lock and written to after it, so a slow client does
        // not hold up the others. A client without its asynchronous connection gets no request.
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [id, client] : clients_)
            if (client->async)
                asyncs.push_back(client->async);
    }
    for (auto& a : asyncs)
        a->Send(AsyncServiceRequest, status, 0);
}

void HislipEndpoint::ShutSynchronousChannels()
{
    std::vector<std::shared_ptr<Wire>> syncs;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (auto& [id, client] : clients_) {
            // Set before the shutdown below; otherwise the synchronous worker could end, find it
            // false and take the asynchronous connection down too.
            client->asyncOutlivesSync = true;
            syncs.push_back(client->sync);
        }
    }
    for (auto& s : syncs)
        s->Shutdown();
}

void HislipEndpoint::Stop()
{
    std::vector<std::shared_ptr<Wire>> channels;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A second call, such as the destructor's after an explicit Stop, returns here.
        if (stopping_)
            return;
        stopping_ = true;
    }
    // Called without mutex_, because it joins the accept thread, which may be waiting for that
    // mutex in Accepted. Afterwards no new channel or worker can appear, so the lists taken below
    // are complete.
    acceptor_.Stop();
    std::vector<Worker> workers;
    std::vector<std::shared_ptr<Client>> clients;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        channels = channels_;
        // Moved out so the joins run without the lock, which each worker needs to finish Serve.
        workers.swap(workers_);
        for (auto& [id, client] : clients_)
            clients.push_back(client);
    }
    for (auto& c : clients)
        MarkGone(*c); // a status query waiting for its line is answered now
    // Makes the pending Receive calls return; without it the joins below could wait forever.
    for (auto& c : channels)
        c->Shutdown();
    for (auto& w : workers)
        w.thread.join();
}

} // namespace Vyr::Loopback
