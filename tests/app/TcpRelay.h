// A relay on 127.0.0.1 that forwards every connection it accepts to a target port there,
// byte for byte in both directions, and can cut all of them at once while it keeps
// listening: to the client the instrument behind it is gone, and comes back at the same
// address when the client connects again.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace AppTest {

// One worker thread accepts and forwards in Run, while other threads reach the connections only
// through CutAll, so mutex guards pairs. Both sockets of a pair stay open while it is listed, and
// whoever takes it off the list closes both.
class TcpRelay
{
public:
    explicit TcpRelay(std::uint16_t target) : target(target)
    {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Port 0 lets the system pick a free port. bind does not write the choice back, so
        // getsockname reads it into addr afterwards.
        sockaddr_in addr = Loopback(0);
        socklen_t len = sizeof addr;
        // On failure port stays 0 and no worker is started, which is why the destructor tests
        // joinable.
        if (::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener, 8) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            return;
        port = ntohs(addr.sin_port);
        worker = std::thread([this] { Run(); });
    }

    ~TcpRelay()
    {
        // The worker is joined before any socket is closed here, since Run still polls and reads
        // them until it sees the flag.
        stopping = true;
        if (worker.joinable())
            worker.join();
        CutAll();
        ::close(listener);
    }

    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    /// 0 when the relay could not listen.
    std::uint16_t Port() const { return port; }

    /// Closes every relayed connection (both of its ends).
    void CutAll()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const Pair& p : pairs) {
            ::close(p.client);
            ::close(p.server);
        }
        pairs.clear();
    }

    /// Connections relayed so far, cut ones included.
    int Accepted() const { return accepted.load(); }

private:
    struct Pair
    {
        int client;
        int server;
    };

    static sockaddr_in Loopback(std::uint16_t p)
    {
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(p);
        return addr;
    }

    void Run()
    {
        while (!stopping) {
            // Rebuilt on every pass because pairs come and go. The listener takes index 0, so the
            // relayed sockets start at 1.
            std::vector<pollfd> fds{{listener, POLLIN, 0}};
            {
                std::lock_guard<std::mutex> lock(mutex);
                for (const Pair& p : pairs) {
                    fds.push_back({p.client, POLLIN, 0});
                    fds.push_back({p.server, POLLIN, 0});
                }
            }
            // The lock is not held during the wait, so CutAll need not sit it out. The 20 ms limit
            // makes an idle loop look at stopping again.
            if (::poll(fds.data(), fds.size(), 20) <= 0)
                continue;
            // Accept locks mutex itself, so it has to run before the lock below; std::mutex cannot
            // be taken twice by one thread.
            if (fds[0].revents & POLLIN)
                Accept();
            std::lock_guard<std::mutex> lock(mutex);
            for (std::size_t i = 1; i < fds.size(); ++i) {
                // A hang-up or error also goes on to the read, whose result of 0 or less then
                // drops the pair.
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                for (std::size_t k = 0; k < pairs.size(); ++k) {
                    Pair& p = pairs[k];
                    if (fds[i].fd != p.client && fds[i].fd != p.server)
                        continue;
                    const int to = fds[i].fd == p.client ? p.server : p.client;
                    char buffer[65536];
                    const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
                    // A partial send counts as failure too, since the rest of the buffer would be
                    // lost. MSG_NOSIGNAL turns a write to a closed peer into an error instead of a
                    // SIGPIPE that would end the test process.
                    if (n <= 0 || ::send(to, buffer, std::size_t(n), MSG_NOSIGNAL) != n) {
                        ::close(p.client);
                        ::close(p.server);
                        pairs.erase(pairs.begin() + std::ptrdiff_t(k));
                    }
                    // After an erase p and k no longer name this pair, so the search has to end
                    // here. A later entry for its other socket finds no match.
                    break;
                }
            }
        }
    }

    void Accept()
    {
        const int client = ::accept(listener, nullptr, nullptr);
        if (client < 0)
            return;
        const int server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = Loopback(target);
        // With nothing listening at the target the client is dropped at once and not counted in
        // accepted.
        if (::connect(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(client);
            ::close(server);
            return;
        }
        ++accepted;
        std::lock_guard<std::mutex> lock(mutex);
        pairs.push_back({client, server});
    }

    std::uint16_t target;
    std::uint16_t port = 0;
    int listener = -1;
    std::atomic<bool> stopping{false};
    std::atomic<int> accepted{0};
    std::mutex mutex;
    std::vector<Pair> pairs;
    std::thread worker;
};

} // namespace AppTest
