#include "tools/loopback/PtyEndpoint.h"

#include "platform/visa/SerialSession.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace Vyr::Loopback {

bool PtyEndpoint::Start()
{
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0)
        return false;
    char name[128];
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
        ::ptsname_r(master_, name, sizeof name) != 0) {
        ::close(master_);
        master_ = -1;
        return false;
    }
    path_ = name;
    slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (slave_ < 0 || wakeFd_ < 0) {
        Stop();
        return false;
    }
    // Raw from the start, so nothing is echoed or translated before a client sets it up.
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    core_.Record({LogEntry::Kind::Connect, Channel::Pty, path_, 0});
    reader_ = std::thread([this] { ReadLoop(); });
    return true;
}

LineSettings PtyEndpoint::Settings() const
{
    Visa::SerialLine line;
    LineSettings out;
    if (slave_ >= 0 && Visa::ReadSerialLine(slave_, line)) {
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
        pollfd p[2] = {{master_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        const int r = ::poll(p, 2, -1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 || p[1].revents)
            return;
        char chunk[4096];
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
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
    std::lock_guard<std::mutex> lock(writeMutex_);
    return WriteAll(master_, bytes.data(), bytes.size(), wakeFd_, stopping_);
}

void PtyEndpoint::Stop()
{
    if (stopping_.exchange(true))
        return;
    if (wakeFd_ >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
    }
    if (reader_.joinable())
        reader_.join();
    for (int* fd : {&master_, &slave_, &wakeFd_}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

} // namespace Vyr::Loopback
