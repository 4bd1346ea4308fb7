/*
 * Opens a pseudo-terminal, splits what clients write to it into lines for the server core, and
 * writes replies back through the same master descriptor. Start opens both ends before it starts
 * the reader thread, which hands each line over without its line ending. Stop sets a flag, wakes
 * the reader and joins it before closing the descriptor it reads.
 */
#include "tools/loopback/PtyEndpoint.h"

#include "platform/visa/Deadline.h"
#include "platform/visa/SerialSession.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace Vyr::Loopback {

bool PtyEndpoint::Start()
{
    master_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!master_.Valid())
        return false;
    char name[128];
    if (::grantpt(master_.Get()) != 0 || ::unlockpt(master_.Get()) != 0 ||
        ::ptsname_r(master_.Get(), name, sizeof name) != 0) {
        master_.Reset();
        return false;
    }
    path_ = name;
    slave_.Reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    // Stop sets stopping_, which nothing here resets, so an endpoint that fails at this point is
    // finished; the server makes a new one for another try.
    if (!slave_.Valid() || !waker_.Valid()) {
        Stop();
        return false;
    }
    // Raw from the start, so nothing is echoed or translated before a client sets it up.
    termios t{};
    ::tcgetattr(slave_.Get(), &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_.Get(), TCSANOW, &t);
    ::fcntl(master_.Get(), F_SETFL, ::fcntl(master_.Get(), F_GETFL) | O_NONBLOCK);
    // Recorded before the thread starts, so the Connect entry comes ahead of any line the reader
    // logs.
    core_.Record({LogEntry::Kind::Connect, Channel::Pty, path_, 0});
    reader_ = std::thread([this] { ReadLoop(); });
    return true;
}

LineSettings PtyEndpoint::Settings() const
{
    Visa::SerialLine line;
    LineSettings out;
    // A terminal that is closed or cannot be read gives the default LineSettings.
    if (slave_.Valid() && Visa::ReadSerialLine(slave_.Get(), line)) {
        out.baud = line.baud;
        out.dataBits = line.dataBits;
        out.parity = line.parity;
        out.stopBits = line.stopBits;
        out.flow = line.flow;
    }
    return out;
}

void PtyEndpoint::ReadLoop()
{
    std::string partial;
    while (!stopping_) {
        if (Visa::WaitWithWake(master_.Get(), POLLIN, waker_, Visa::Deadline::max()) !=
            Visa::WakeWait::Ready)
            return;
        char chunk[4096];
        const ssize_t n = ::read(master_.Get(), chunk, sizeof chunk);
        if (n <= 0) {
            if (n < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // EIO while no client has the terminal open is not an error here: wait a bit.
            ::usleep(1000);
            continue;
        }
        partial.append(chunk, static_cast<std::size_t>(n));
        if (partial.size() > (1u << 20) && partial.find('\n') == std::string::npos) {
            // No line feed in a megabyte: hand it over as it is rather than grow without end.
            core_.OnLine(Channel::Pty, 0, 0, partial);
            partial.clear();
        }
        std::size_t at;
        // One read may hold several lines or part of one: "A\r\nB" hands over "A" and leaves "B"
        // in partial for the next read.
        while ((at = partial.find('\n')) != std::string::npos) {
            std::string line = partial.substr(0, at);
            partial.erase(0, at + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            core_.OnLine(Channel::Pty, 0, 0, line);
        }
    }
}

bool PtyEndpoint::SendReply(int, std::uint32_t, const std::string& bytes, bool)
{
    // Replies can come from the reader's own thread and from callers of the server at once; the
    // lock keeps the bytes of each together.
    std::lock_guard<std::mutex> lock(writeMutex_);
    return WriteAll(master_.Get(), bytes.data(), bytes.size(), waker_, stopping_);
}

void PtyEndpoint::Stop()
{
    // The exchange lets only the first caller through, so the destructor's call after an explicit
    // Stop does nothing.
    if (stopping_.exchange(true))
        return;
    waker_.Wake();
    if (reader_.joinable())
        reader_.join();
    master_.Reset();
    slave_.Reset();
}

} // namespace Vyr::Loopback
