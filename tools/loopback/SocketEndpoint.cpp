/*
 * Serves line commands over TCP. The acceptor hands each descriptor to Accepted, which registers
 * it and starts a worker running Serve; that worker cuts the byte stream into lines for the core.
 * Replies come back through SendReply, which finds the connection by its id. The connection table,
 * worker list and stop flag share mutex_, while each connection has a lock of its own for writing.
 */
#include "tools/loopback/SocketEndpoint.h"

#include "platform/visa/Deadline.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Vyr::Loopback {

bool SocketEndpoint::Start()
{
    return acceptor_.Start([this](Platform::Descriptor fd) { Accepted(std::move(fd)); });
}

void SocketEndpoint::Accepted(Platform::Descriptor fd)
{
    auto connection = std::make_shared<Connection>();
    connection->fd = std::move(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    // A descriptor that arrives once Stop has begun is closed here, so no worker is added after
    // Stop has taken the list.
    if (stopping_)
        return;
    JoinFinished(workers_);
    if (connections_.size() >= core_.options.maxConnections) {
        core_.Record({LogEntry::Kind::Refused, Channel::Socket, "too many connections", 0});
        return; // closed with its last reference
    }
    connection->id = nextId_++;
    // Registered before its worker starts, so that a reply to the very first line finds the
    // connection.
    connections_[connection->id] = connection;
    workers_.push_back(StartWorker([this, connection] { Serve(connection); }));
}

void SocketEndpoint::Serve(const std::shared_ptr<Connection>& connection)
{
    core_.Record({LogEntry::Kind::Connect, Channel::Socket, "", connection->id});
    std::string partial;
    for (;;) {
        char chunk[65536];
        const ssize_t n = ::recv(connection->fd.Get(), chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        partial.append(chunk, static_cast<std::size_t>(n));
        // One chunk may hold several lines or part of one: "A\r\nB" hands over "A" and keeps "B"
        // for the next recv.
        std::size_t at;
        while ((at = partial.find('\n')) != std::string::npos) {
            std::string line = partial.substr(0, at);
            partial.erase(0, at + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            core_.OnLine(Channel::Socket, connection->id, 0, line);
        }
        if (partial.size() > kMaxLine) {
            core_.OnLine(Channel::Socket, connection->id, 0, partial);
            partial.clear();
        }
    }
    core_.Record({LogEntry::Kind::Disconnect, Channel::Socket, "", connection->id});
    std::lock_guard<std::mutex> lock(mutex_);
    connections_.erase(connection->id);
}

bool SocketEndpoint::SendReply(int connection, std::uint32_t, const std::string& bytes, bool)
{
    std::shared_ptr<Connection> c;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = connections_.find(connection);
        if (it == connections_.end())
            return false;
        // The shared pointer keeps the descriptor open after mutex_ is released, even if Serve
        // erases the entry meanwhile, and a slow client does not hold up the table.
        c = it->second;
    }
    // Held for the whole reply, since send may take it in pieces and two replies must not mix.
    std::lock_guard<std::mutex> lock(c->writeMutex);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::send(c->fd.Get(), bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void SocketEndpoint::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return;
        stopping_ = true;
    }
    acceptor_.Stop();
    std::vector<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workers.swap(workers_);
        // Shutdown makes a blocked recv return, which ends Serve. The descriptor is not closed
        // here because its worker still uses it.
        for (auto& [id, c] : connections_)
            ::shutdown(c->fd.Get(), SHUT_RDWR);
    }
    // Joined without mutex_, because Serve takes that lock to erase its connection before it ends.
    for (auto& w : workers)
        w.thread.join();
}

} // namespace Vyr::Loopback
