// A peer that takes what a client writes a little at a time: a relay between the client
// and the loopback server that passes the server's bytes on at once and the client's a
// few at a time, with a pause after each few. Over TCP it listens for the client itself;
// for a terminal (a serial port, the USB-TMC stand-in) it makes a pseudo-terminal for the
// client to open and opens the server's terminal as a client would.
//
//     SlowIntake slow(4096, std::chrono::milliseconds(10));
//     const std::uint16_t port = slow.RelayTcp(server.SocketPort()); // 0: none
//     viOpen(rm, ("TCPIP0::127.0.0.1::" + std::to_string(port) + "::SOCKET").c_str(), ...);
//     const std::string path = slow.RelayTerminal(server.PtyPath()); // "": none
#pragma once

#include "platform/Descriptor.h"
#include "platform/visa/Deadline.h"
#include "support/FreePort.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace VisaTest {

class SlowIntake
{
public:
    /// The client's bytes go on `bytes` at a time, each few `pause` after the last.
    SlowIntake(std::size_t bytes, std::chrono::milliseconds pause) : bytes_(bytes), pause_(pause) {}
    ~SlowIntake()
    {
        waker_.Wake(); // every thread ends, and one started from now on ends at once
        for (;;) {
            std::vector<std::thread> threads;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                threads.swap(threads_);
            }
            if (threads.empty())
                return;
            for (std::thread& t : threads)
                t.join();
        }
    }
    SlowIntake(const SlowIntake&) = delete;
    SlowIntake& operator=(const SlowIntake&) = delete;

    /// Listens on 127.0.0.1 and relays each connection to 127.0.0.1:`port`; the port the
    /// client connects to (0 when none could be had).
    std::uint16_t RelayTcp(std::uint16_t port)
    {
        std::uint16_t own = 0;
        auto listener =
            std::make_shared<Vyr::Platform::Descriptor>(TestSupport::ListenOnLoopback(own));
        if (!listener->Valid())
            return 0;
        Start([this, listener, port] {
            for (;;) {
                if (Vyr::Visa::WaitWithWake(listener->Get(), POLLIN, waker_,
                                            Vyr::Visa::Deadline::max()) !=
                    Vyr::Visa::WakeWait::Ready)
                    return;
                Vyr::Platform::Descriptor client(
                    ::accept4(listener->Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
                Vyr::Platform::Descriptor server(ConnectTo(port));
                if (client.Valid() && server.Valid())
                    Relay(std::move(client), std::move(server), {});
            }
        });
        return own;
    }

    /// A pseudo-terminal relayed to the terminal at `serverPath`; the path of the one the
    /// client opens ("" when none could be made).
    std::string RelayTerminal(const std::string& serverPath)
    {
        Vyr::Platform::Descriptor master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
        char name[128];
        if (!master.Valid() || ::grantpt(master.Get()) != 0 || ::unlockpt(master.Get()) != 0 ||
            ::ptsname_r(master.Get(), name, sizeof name) != 0)
            return "";
        // Held open, so that the master reads nothing but the client's bytes until the
        // client has opened it, and after it has closed it.
        Vyr::Platform::Descriptor held(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
        Vyr::Platform::Descriptor server(
            ::open(serverPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
        if (!held.Valid() || !server.Valid())
            return "";
        for (const int fd : {held.Get(), server.Get()}) {
            termios t{};
            ::tcgetattr(fd, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(fd, TCSANOW, &t);
        }
        ::fcntl(master.Get(), F_SETFL, ::fcntl(master.Get(), F_GETFL) | O_NONBLOCK);
        auto keep = std::make_shared<Vyr::Platform::Descriptor>(std::move(held));
        Relay(std::move(master), std::move(server), keep);
        return name;
    }

private:
    static int ConnectTo(std::uint16_t port)
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(port);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            return fd;
        }
        if (fd >= 0)
            ::close(fd);
        return -1;
    }

    void Start(std::function<void()> run)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        threads_.emplace_back(std::move(run));
    }

    /// Passes bytes both ways until either side ends or the relay goes.
    void Relay(Vyr::Platform::Descriptor client, Vyr::Platform::Descriptor server,
               std::shared_ptr<Vyr::Platform::Descriptor> keep)
    {
        auto pair =
            std::make_shared<std::pair<Vyr::Platform::Descriptor, Vyr::Platform::Descriptor>>(
                std::move(client), std::move(server));
        Start([this, pair, keep] {
            const int c = pair->first.Get(), s = pair->second.Get();
            auto next = Vyr::Visa::Clock::now(); // when the client's next few may go
            std::vector<char> buffer(65536);
            for (;;) {
                const bool paced = Vyr::Visa::Clock::now() < next;
                pollfd p[2] = {{s, POLLIN, 0}, {paced ? -1 : c, POLLIN, 0}};
                const Vyr::Visa::WakeWait w = Vyr::Visa::WaitWithWake(
                    p, 2, waker_, paced ? next : Vyr::Visa::Deadline::max());
                if (w == Vyr::Visa::WakeWait::Woken || w == Vyr::Visa::WakeWait::Failed)
                    return;
                if (p[0].revents && !Pass(s, c, buffer.size(), buffer))
                    return;
                if (p[1].revents) {
                    if (!Pass(c, s, bytes_, buffer))
                        return;
                    next = Vyr::Visa::Clock::now() + pause_;
                }
            }
        });
    }

    /// Reads up to `most` bytes from `from` and writes them all to `to`; false once
    /// either has ended.
    bool Pass(int from, int to, std::size_t most, std::vector<char>& buffer)
    {
        const ssize_t n = ::read(from, buffer.data(), std::min(most, buffer.size()));
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return true;
        if (n <= 0)
            return false;
        std::size_t written = 0;
        return Vyr::Visa::WriteAll(to, {{buffer.data(), static_cast<std::size_t>(n)}}, &waker_,
                                   Vyr::Visa::Deadline::max(),
                                   written) == Vyr::Visa::WriteEnd::Written;
    }

    const std::size_t bytes_;
    const std::chrono::milliseconds pause_;
    Vyr::Platform::Waker waker_;
    std::mutex mutex_; // threads_
    std::vector<std::thread> threads_;
};

} // namespace VisaTest
