/*
 * Turns HiSLIP messages into bytes and back and moves them over one connected socket. Receive
 * alternates between ParseFrame and recv until the buffer starts with a whole message, and leaves
 * surplus bytes there for the next call. Send writes header and payload under a mutex, so that
 * messages of several threads do not interleave. Both directions share broken_, which is not reset
 * once set: Send then refuses, while Receive still hands out whole messages it had already
 * buffered.
 */
#include "platform/visa/Hislip.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <utility>

namespace Vyr::Visa::Hislip {

void EncodeHeader(std::uint8_t type, std::uint8_t control, std::uint32_t parameter,
                  std::uint64_t length, std::uint8_t out[kHeaderSize])
{
    out[0] = 'H';
    out[1] = 'S';
    out[2] = type;
    out[3] = control;
    // Most significant byte first: 0xFFFFFF00 goes out as FF FF FF 00.
    for (int i = 0; i < 4; ++i)
        out[4 + i] = static_cast<std::uint8_t>(parameter >> (24 - 8 * i));
    for (int i = 0; i < 8; ++i)
        out[8 + i] = static_cast<std::uint8_t>(length >> (56 - 8 * i));
}

bool DecodeHeader(const std::uint8_t in[kHeaderSize], std::uint8_t& type, std::uint8_t& control,
                  std::uint32_t& parameter, std::uint64_t& length)
{
    if (in[0] != 'H' || in[1] != 'S')
        return false;
    type = in[2];
    control = in[3];
    parameter = 0;
    for (int i = 0; i < 4; ++i)
        parameter = (parameter << 8) | in[4 + i];
    length = 0;
    for (int i = 0; i < 8; ++i)
        length = (length << 8) | in[8 + i];
    return true;
}

FrameStatus ParseFrame(const std::uint8_t* data, std::size_t size, std::uint64_t maxPayload,
                       Message& out, std::size_t& consumed)
{
    consumed = 0;
    if (size < kHeaderSize)
        return FrameStatus::NeedMore;
    std::uint64_t length = 0;
    // The length is judged from the header alone, so an oversized message is refused before its
    // payload is buffered. The header fields of out may already be overwritten when the result is
    // not Complete.
    if (!DecodeHeader(data, out.type, out.control, out.parameter, length) || length > maxPayload)
        return FrameStatus::Malformed;
    // size is at least kHeaderSize here, so the subtraction cannot wrap. With 20 bytes and a
    // length of 5, only 4 payload bytes are there: NeedMore.
    if (size - kHeaderSize < length)
        return FrameStatus::NeedMore;
    out.payload.assign(data + kHeaderSize, data + kHeaderSize + length);
    consumed = kHeaderSize + static_cast<std::size_t>(length);
    return FrameStatus::Complete;
}

Channel::Channel(Platform::Descriptor fd, std::uint64_t maxPayload)
    : fd_(std::move(fd)), maxPayload_(maxPayload)
{
    // Blocking, so that a wait for input is one recv; sends pass MSG_DONTWAIT themselves.
    const int flags = ::fcntl(fd_.Get(), F_GETFL);
    blocking_ = flags >= 0 &&
                (!(flags & O_NONBLOCK) || ::fcntl(fd_.Get(), F_SETFL, flags & ~O_NONBLOCK) == 0);
}

Channel::Result Channel::WaitFor(short events, Deadline deadline)
{
    return WaitForFdAs<Result>(fd_.Get(), events, deadline);
}

Channel::Result Channel::Receive(Message& message, Deadline deadline)
{
    for (bool first = true;; first = false) {
        std::size_t consumed = 0;
        const FrameStatus framed =
            ParseFrame(in_.data() + inHead_, inEnd_ - inHead_, maxPayload_, message, consumed);
        if (framed == FrameStatus::Malformed) {
            broken_ = true;
            return Result::Malformed;
        }
        if (framed == FrameStatus::Complete) {
            inHead_ += consumed;
            if (inHead_ == inEnd_)
                inHead_ = inEnd_ = 0;
            return Result::Ok;
        }
        if (broken_)
            return Result::Closed;
        // A message that keeps trickling in does not stretch the deadline; its bytes stay.
        if (!first && Clock::now() >= deadline)
            return Result::Timeout;
        // Moves the rest down only when more than half is consumed, so each move copies less than
        // it frees: with inHead_ 70 and inEnd_ 100, 30 bytes move to the front.
        if (inHead_ > 0 && inHead_ * 2 > inEnd_) {
            std::memmove(in_.data(), in_.data() + inHead_, inEnd_ - inHead_);
            inEnd_ -= inHead_;
            inHead_ = 0;
        }
        if (in_.size() < inEnd_ + kReceiveChunk)
            in_.resize(inEnd_ + kReceiveChunk); // grows to the longest message, then stays
        // Far from the deadline the wait is the recv itself, bounded by the socket's
        // receive time-out; close to it, a poll keeps the deadline to the millisecond.
        int flags = MSG_DONTWAIT;
        if (SetReceiveSlice(deadline)) {
            flags = 0;
        } else {
            const Result w = WaitFor(POLLIN, deadline);
            if (w != Result::Ok)
                return w;
        }
        const ssize_t n = ::recv(fd_.Get(), in_.data() + inEnd_, kReceiveChunk, flags);
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
            continue; // a time-out slice ran out, or a wake-up without data
        if (n <= 0) {
            broken_ = true;
            return Result::Closed;
        }
        inEnd_ += static_cast<std::size_t>(n);
    }
}

bool Channel::SetReceiveSlice(Deadline deadline)
{
    if (!blocking_)
        return false;
    // 0: no limit (a reader that waits until shut down); else the slice in ms.
    long wanted;
    if (deadline == Deadline::max()) {
        wanted = 0;
    } else {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // With 100 ms or less left the caller polls; with 101 ms left a 50 ms slice still ends
        // well before the deadline.
        if (left <= 2 * kReceiveSliceMs)
            return false;
        wanted = kReceiveSliceMs;
    }
    // The socket keeps its time-out, so the system call is made only when the value changes.
    if (wanted != receiveSliceMs_) {
        timeval tv{wanted / 1000, static_cast<suseconds_t>((wanted % 1000) * 1000)};
        if (::setsockopt(fd_.Get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
            return false;
        receiveSliceMs_ = wanted;
    }
    return true;
}

Channel::Result Channel::Send(std::uint8_t type, std::uint8_t control, std::uint32_t parameter,
                              const void* payload, std::size_t length, Deadline deadline)
{
    std::lock_guard<std::mutex> lock(sendMutex_);
    if (broken_)
        return Result::Closed;
    std::uint8_t header[kHeaderSize];
    EncodeHeader(type, control, parameter, length, header);
    std::size_t done = 0;
    const WriteEnd end =
        WriteAll(fd_.Get(), {{header, kHeaderSize}, {payload, length}}, nullptr, deadline, done);
    if (end == WriteEnd::Written)
        return Result::Ok;
    // A half-sent message cannot be taken back; a peer gone takes nothing more.
    if (end == WriteEnd::Lost || done > 0)
        broken_ = true;
    // A time-out before the first byte leaves the channel usable, and the same message may be sent
    // again.
    return end == WriteEnd::Timeout ? Result::Timeout : Result::Closed;
}

void Channel::Shutdown()
{
    // Does not take sendMutex_: a blocked Send holds it, and waiting for it would delay the very
    // wake-up meant here. The flag comes first, so that a Send starting now is refused.
    broken_ = true;
    if (fd_.Valid())
        ::shutdown(fd_.Get(), SHUT_RDWR);
}

} // namespace Vyr::Visa::Hislip
