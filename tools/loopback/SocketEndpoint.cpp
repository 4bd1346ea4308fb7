#include "tools/loopback/SocketEndpoint.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Vyr::Loopback {

SocketEndpoint::Connection::~Connection()
{
    if (fd >= 0)
        ::close(fd);
}

bool SocketEndpoint::Start()
{
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0)
        return false;
    int one = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0 || ::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd_, 16) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(listenFd_);
        if (wakeFd_ >= 0)
            ::close(wakeFd_);
        listenFd_ = wakeFd_ = -1;
        return false;
    }
    port_ = ntohs(addr.sin_port);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void SocketEndpoint::AcceptLoop()
{
    for (;;) {
        pollfd p[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (p[1].revents)
            return;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EINTR || error == ECONNABORTED)
                continue;
            // Out of descriptors or the like: wait rather than spin.
            core_.Record({LogEntry::Kind::Refused, Channel::Socket,
                          "accept failed: " + std::string(std::strerror(error)), error});
            pollfd w{wakeFd_, POLLIN, 0};
            if (::poll(&w, 1, 50) > 0)
                return;
            continue;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        auto connection = std::make_shared<Connection>();
        connection->fd = fd;
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_)
            return;
        JoinFinished(workers_);
        if (connections_.size() >= core_.options.maxConnections) {
            core_.Record({LogEntry::Kind::Refused, Channel::Socket, "too many connections", 0});
            continue; // closed with its last reference
        }
        connection->id = nextId_++;
        connections_[connection->id] = connection;
        workers_.push_back(StartWorker([this, connection] { Serve(connection); }));
    }
}

void SocketEndpoint::Serve(const std::shared_ptr<Connection>& connection)
{
    core_.Record({LogEntry::Kind::Connect, Channel::Socket, "", connection->id});
    std::string partial;
    for (;;) {
        char chunk[65536];
        const ssize_t n = ::recv(connection->fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        partial.append(chunk, static_cast<std::size_t>(n));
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
        c = it->second;
    }
    std::lock_guard<std::mutex> lock(c->writeMutex);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(c->fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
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
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
    if (acceptThread_.joinable())
        acceptThread_.join();
    std::vector<Worker> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        workers.swap(workers_);
        for (auto& [id, c] : connections_)
            ::shutdown(c->fd, SHUT_RDWR);
    }
    for (auto& w : workers)
        w.thread.join();
    if (listenFd_ >= 0)
        ::close(listenFd_);
    if (wakeFd_ >= 0)
        ::close(wakeFd_);
    listenFd_ = wakeFd_ = -1;
}

} // namespace Vyr::Loopback
