/*
 * Imitates a USBTMC device with a pseudo-terminal and a temporary folder laid out like /dev and
 * /sys. ReadLoop takes the host's transfers from the master side, gathers command messages for the
 * core and notes read requests. A reply enters through SendReply and waits in unread_;
 * AnswerLocked sends data once both a request and unread bytes exist, whichever came first. Those
 * two sides meet under mutex_. Stop ends the thread before it closes the descriptors and removes
 * the folder.
 */
#include "tools/loopback/UsbTmcEndpoint.h"

#include "platform/visa/Deadline.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace Vyr::Loopback {

using namespace Vyr::Visa::UsbTmc;

// Each path is noted in made_ as soon as it exists, parents before children, so that Stop can undo
// a tree that was only partly built.
bool UsbTmcEndpoint::MakeTree(const std::string& terminal)
{
    auto dir = [&](const std::string& path) {
        if (::mkdir(path.c_str(), 0700) != 0)
            return false;
        made_.push_back(path);
        return true;
    };
    auto file = [&](const std::string& path, const std::string& text) {
        // O_EXCL makes an existing file an error, so what is noted in made_ was created here.
        const Platform::Descriptor fd(
            ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (!fd.Valid())
            return false;
        made_.push_back(path);
        return ::write(fd.Get(), text.data(), text.size()) == static_cast<ssize_t>(text.size());
    };
    auto link = [&](const std::string& target, const std::string& path) {
        if (::symlink(target.c_str(), path.c_str()) != 0)
            return false;
        made_.push_back(path);
        return true;
    };
    char ids[16];
    const std::string device = folder_ + "/sys/devices/usb1/1-1";
    const std::string iface = device + "/1-1:1.0";
    // The chain stops at the first failure. Relative links resolve from the folder that holds
    // them: from usbmisc/usbtmc0, "../../../1-1:1.0" climbs to 1-1 and comes down again to the
    // interface folder.
    bool ok = dir(folder_ + "/dev") && link(terminal, folder_ + "/dev/usbtmc0") &&
              dir(folder_ + "/sys") && dir(folder_ + "/sys/devices") &&
              dir(folder_ + "/sys/devices/usb1") && dir(device) && dir(iface) &&
              dir(iface + "/usbmisc") && dir(iface + "/usbmisc/usbtmc0") &&
              link("../../../1-1:1.0", iface + "/usbmisc/usbtmc0/device") &&
              dir(folder_ + "/sys/class") && dir(folder_ + "/sys/class/usbmisc") &&
              link("../../devices/usb1/1-1/1-1:1.0/usbmisc/usbtmc0",
                   folder_ + "/sys/class/usbmisc/usbtmc0") &&
              file(iface + "/bInterfaceNumber", "00\n");
    std::snprintf(ids, sizeof ids, "%04x\n", kVendor);
    ok = ok && file(device + "/idVendor", ids);
    std::snprintf(ids, sizeof ids, "%04x\n", kProduct);
    ok = ok && file(device + "/idProduct", ids) &&
         file(device + "/serial", std::string(kSerial) + "\n") &&
         file(device + "/manufacturer", "Vyr\n") && file(device + "/product", "Loopback\n");
    return ok;
}

bool UsbTmcEndpoint::Start()
{
    // mkdtemp writes the unique name over the X characters, so this must be a writable array.
    char folder[] = "/tmp/vyr-usbtmc-XXXXXX";
    if (::mkdtemp(folder) == nullptr)
        return false;
    folder_ = folder;
    master_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    char name[128];
    if (!master_.Valid() || ::grantpt(master_.Get()) != 0 || ::unlockpt(master_.Get()) != 0 ||
        ::ptsname_r(master_.Get(), name, sizeof name) != 0) {
        // Stop also serves as the clean-up of a failed start: it copes with a thread that never
        // ran and a tree that is incomplete.
        Stop();
        return false;
    }
    // The endpoint keeps the terminal side open itself, so a host closing its own descriptor does
    // not hang up the master.
    slave_.Reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (!slave_.Valid() || !waker_.Valid() || !MakeTree(name)) {
        Stop();
        return false;
    }
    // Raw, so that every byte of a transfer passes as it is.
    termios t{};
    ::tcgetattr(slave_.Get(), &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_.Get(), TCSANOW, &t);
    ::fcntl(master_.Get(), F_SETFL, ::fcntl(master_.Get(), F_GETFL) | O_NONBLOCK);
    // Recorded before the reader starts, so the connect entry precedes what the host's first
    // command logs.
    core_.Record({LogEntry::Kind::Connect, Channel::UsbTmc, folder_ + "/dev/usbtmc0", 0});
    reader_ = std::thread([this] { ReadLoop(); });
    return true;
}

// The caller must hold mutex_. One call answers at most one request.
void UsbTmcEndpoint::AnswerLocked()
{
    if (!pending_ || unread_.Empty())
        return;
    const bool term = (request_.attributes & kTermCharEnabled) != 0;
    std::string data;
    bool termSeen = false, end = false;
    // The terminating character is passed on if the request enabled it; otherwise -1, which no
    // byte value equals.
    unread_.Take(data, request_.transferSize, term ? request_.termChar : -1, termSeen, end);
    const std::uint8_t attributes =
        static_cast<std::uint8_t>((termSeen ? kTermCharSeen : 0) | (end ? kEndOfMessage : 0));
    Header h;
    h.messageId = DevDepMsgIn;
    h.tag = request_.tag;
    // The header carries the number of bytes taken, which can be less than the host asked for.
    h.transferSize = static_cast<std::uint32_t>(data.size());
    h.attributes = attributes;
    // Filled with zeros, so any bytes that TransferLength adds after the data go out as 0.
    std::vector<std::uint8_t> transfer(TransferLength(data.size()), 0);
    EncodeHeader(h, transfer.data());
    std::memcpy(transfer.data() + kHeaderSize, data.data(), data.size());
    // The request is used up even if unread bytes remain; the host must ask again for those. The
    // -1 balances the +1 made when the request arrived.
    pending_ = false;
    core_.ReadWaits(-1);
    WriteAll(master_.Get(), transfer.data(), transfer.size(), waker_, stopping_);
}

void UsbTmcEndpoint::ReadLoop()
{
    std::vector<std::uint8_t> in;
    std::string command;
    bool tooLong = false;
    while (!stopping_) {
        // There is no deadline: the wait ends with input or a wake, and a result other than Ready
        // ends the thread.
        if (Visa::WaitWithWake(master_.Get(), POLLIN, waker_, Visa::Deadline::max()) !=
            Visa::WakeWait::Ready)
            return;
        std::uint8_t chunk[65536];
        const ssize_t n = ::read(master_.Get(), chunk, sizeof chunk);
        if (n <= 0)
            continue;
        in.insert(in.end(), chunk, chunk + n);
        std::size_t at = 0;
        // The position at marks what has been consumed. An incomplete header or transfer stays in
        // the buffer and is decoded again when more bytes arrive.
        while (in.size() - at >= kHeaderSize) {
            Header h;
            if (!DecodeHeader(in.data() + at, h)) {
                at = in.size(); // out of step: what is here is dropped
                break;
            }
            if (h.messageId == DevDepMsgOut) {
                const std::size_t length = TransferLength(h.transferSize);
                // Tested before waiting for the payload, so a header announcing more than 1 MiB
                // (1048576 bytes) does not make the buffer grow to hold it.
                if (h.transferSize > (1u << 20)) {
                    at = in.size();
                    break;
                }
                if (in.size() - at < length)
                    break;
                // An oversized command is still stepped over transfer by transfer. The flag lasts
                // until end of message, so its tail is not taken for a new command.
                if (command.size() + h.transferSize > core_.options.maxCommandBytes)
                    tooLong = true;
                if (!tooLong)
                    command.append(reinterpret_cast<const char*>(in.data() + at + kHeaderSize),
                                   h.transferSize);
                at += length;
                {
                    // A host sends a message only once no request is outstanding: one still
                    // here was given up (a device's driver aborts it).
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (pending_)
                        core_.ReadWaits(-1);
                    pending_ = false;
                }
                if (h.attributes & kEndOfMessage) {
                    // Called with mutex_ released, because a reply sent from within this call
                    // would lock it again in SendReply.
                    if (!tooLong)
                        core_.OnLine(Channel::UsbTmc, 0, 0, StripTerminator(command));
                    command.clear();
                    tooLong = false;
                }
            } else if (h.messageId == RequestDevDepMsgIn) {
                at += kHeaderSize;
                std::lock_guard<std::mutex> lock(mutex_);
                // Counted once while a request is outstanding; a replacement must not add a second
                // wait, as a single -1 follows.
                if (!pending_)
                    core_.ReadWaits(+1);
                request_ = h; // a newer request takes the place of one not answered
                pending_ = true;
                // A reply that was queued before the request goes out here; otherwise SendReply
                // answers when one comes.
                AnswerLocked();
            } else {
                at += kHeaderSize;
                if (h.messageId == Trigger)
                    core_.OnTrigger(Channel::UsbTmc);
            }
        }
        in.erase(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(at));
    }
}

// There is one host, so the connection is ignored. True means that the bytes were queued, not that
// the host has read them.
bool UsbTmcEndpoint::SendReply(int, std::uint32_t, const std::string& bytes, bool end)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!unread_.Add(bytes, end))
        return false;
    AnswerLocked();
    return true;
}

void UsbTmcEndpoint::Stop()
{
    // Returns early when an earlier call has already removed the folder, so repeated calls do no
    // harm.
    if (stopping_.exchange(true) && folder_.empty())
        return;
    waker_.Wake();
    // Joined before the descriptors are reset, since the loop polls and reads master_.
    if (reader_.joinable())
        reader_.join();
    master_.Reset();
    slave_.Reset();
    // Goes backwards so that folders are empty when their turn comes. unlink fails on a folder,
    // and rmdir then removes it.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
        if (::unlink(it->c_str()) != 0)
            ::rmdir(it->c_str());
    made_.clear();
    // The top folder comes from mkdtemp and is not listed in made_, so it is removed separately,
    // after its contents.
    if (!folder_.empty())
        ::rmdir(folder_.c_str());
    folder_.clear();
}

} // namespace Vyr::Loopback
