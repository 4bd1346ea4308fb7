/*
 * Translates VISA line settings to termios and moves bytes over a raw, non-blocking terminal. Open
 * applies the default line_ before it hands out a session; SetAttribute later tries a changed copy
 * on the port and stores it only if the port accepted it. Write sends the data and then the
 * configured END indication, while Receive fills an RxBuffer and IsEndByte tells which received
 * byte ends a message. AbandonReply leaves a flag for the next Write, and Abort sets one that
 * sending and receiving check. lineMutex_ guards line_; the flags and END modes are atomics.
 */
#include "platform/visa/SerialSession.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

// The kernel's termios with explicit rates (TCGETS2/TCSETS2), for rates termios has no
// B-constant for (14400, 128000, 256000). glibc does not declare it.
struct termios2
{
    // Order and sizes of the fields must match the kernel's, since the ioctls copy the structure
    // as raw memory. The termios of glibc has a longer c_cc and cannot stand in for it.
    tcflag_t c_iflag;
    tcflag_t c_oflag;
    tcflag_t c_cflag;
    tcflag_t c_lflag;
    cc_t c_line;
    cc_t c_cc[19];
    speed_t c_ispeed;
    speed_t c_ospeed;
};

namespace Vyr::Visa {

namespace {

// Stored in the speed bits of c_cflag, this tells the kernel to take the rate from c_ispeed and
// c_ospeed. The shift below reaches the separate speed bits for input.
constexpr tcflag_t kBother = 0010000;
constexpr int kInputShift = 16;

struct Rate
{
    std::uint32_t baud;
    speed_t code;
};
// Searched in both directions: by rate in RateCode, and by code in ReadSerialLine when the kernel
// does not report the rate as a number.
constexpr Rate kRates[] = {
    {50, B50},         {75, B75},         {110, B110},        {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},        {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},      {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400},  {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}};

// Leaves `code` alone for a rate not in the table; callers preset it to B9600 and rely on that.
bool RateCode(std::uint32_t baud, speed_t& code)
{
    for (const Rate& r : kRates) {
        if (r.baud == baud) {
            code = r.code;
            return true;
        }
    }
    return false;
}

} // namespace

// All settings are checked before `t` is touched, so a refused line leaves it unchanged. Flags not
// handled here keep the value the caller passed in.
ViStatus EncodeSerialLine(const SerialLine& line, termios& t)
{
    if (line.dataBits < 5 || line.dataBits > 8)
        return VI_ERROR_NSUP_ATTR_STATE;
    if (line.stopBits != VI_ASRL_STOP_ONE && line.stopBits != VI_ASRL_STOP_TWO)
        return VI_ERROR_NSUP_ATTR_STATE; // termios has no 1.5 stop bits
    if (line.parity < VI_ASRL_PAR_NONE || line.parity > VI_ASRL_PAR_SPACE)
        return VI_ERROR_NSUP_ATTR_STATE;
    if ((line.flow & ~(VI_ASRL_FLOW_XON_XOFF | VI_ASRL_FLOW_RTS_CTS)) != 0)
        return VI_ERROR_NSUP_ATTR_STATE; // no DTR/DSR handshake on Linux
    if (line.baud == 0)
        return VI_ERROR_NSUP_ATTR_STATE;

    ::cfmakeraw(&t);
    // CLOCAL ignores the modem control lines, so a cable without carrier detect still works; CREAD
    // enables the receiver.
    t.c_cflag |= CLOCAL | CREAD;
    // `t` usually carries the port's present settings, and cfmakeraw does not reset stop bits or
    // hardware flow control. Without this clearing, an earlier two stop bits would survive a
    // change to one.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    static const tcflag_t sizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag |= sizes[line.dataBits - 5];
    switch (line.parity) {
    case VI_ASRL_PAR_ODD:
        t.c_cflag |= PARENB | PARODD;
        break;
    case VI_ASRL_PAR_EVEN:
        t.c_cflag |= PARENB;
        break;
    case VI_ASRL_PAR_MARK:
        // CMSPAR turns the parity bit into a constant: with PARODD it is 1 (mark), without it 0
        // (space).
        t.c_cflag |= PARENB | CMSPAR | PARODD;
        break;
    case VI_ASRL_PAR_SPACE:
        t.c_cflag |= PARENB | CMSPAR;
        break;
    default:
        break;
    }
    if (line.stopBits == VI_ASRL_STOP_TWO)
        t.c_cflag |= CSTOPB;
    // cfmakeraw clears IXON but not IXOFF or IXANY, so software flow control is reset here before
    // it is chosen.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (line.flow & VI_ASRL_FLOW_XON_XOFF)
        t.c_iflag |= IXON | IXOFF;
    if (line.flow & VI_ASRL_FLOW_RTS_CTS)
        t.c_cflag |= CRTSCTS;
    // With both at zero a read returns at once with whatever is there; the waiting is done by poll
    // in Receive, where a deadline and a wake-up can end it.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    speed_t code = B9600;
    RateCode(line.baud, code);
    ::cfsetispeed(&t, code);
    ::cfsetospeed(&t, code);
    return VI_SUCCESS;
}

// Works in two steps: tcsetattr sets everything termios can express, then a rate without a
// constant is set through termios2. Such a port runs at 9600 for a moment in between.
ViStatus ApplySerialLine(int fd, const SerialLine& line)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return VI_ERROR_IO;
    const ViStatus encoded = EncodeSerialLine(line, t);
    if (encoded < 0)
        return encoded;
    speed_t code = B9600;
    const bool standard = RateCode(line.baud, code);
    // The driver may drop what it cannot do (a pseudo-terminal keeps neither parity nor
    // fewer than 8 data bits): what did not stick is refused.
    const tcflag_t kept = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS;
    termios back{};
    // tcsetattr reports success if even one of the changes was made, so only reading the flags
    // back shows whether all of them hold.
    if (::tcsetattr(fd, TCSANOW, &t) != 0 || ::tcgetattr(fd, &back) != 0 ||
        (back.c_cflag & kept) != (t.c_cflag & kept))
        return VI_ERROR_NSUP_ATTR_STATE;
    if (standard)
        return VI_SUCCESS;
    termios2 t2{};
    if (::ioctl(fd, TCGETS2, &t2) != 0)
        return VI_ERROR_NSUP_ATTR_STATE;
    // The structure was read after tcsetattr, so it already holds the new framing; only the speed
    // bits for output and input are replaced.
    t2.c_cflag &= ~(CBAUD | (CBAUD << kInputShift));
    t2.c_cflag |= kBother | (kBother << kInputShift);
    t2.c_ispeed = line.baud;
    t2.c_ospeed = line.baud;
    if (::ioctl(fd, TCSETS2, &t2) != 0)
        return VI_ERROR_NSUP_ATTR_STATE;
    return VI_SUCCESS;
}

// Returns false, with `line` untouched, when the descriptor has no terminal settings to read.
bool ReadSerialLine(int fd, SerialLine& line)
{
    termios t{};
    if (::tcgetattr(fd, &t) != 0)
        return false;
    switch (t.c_cflag & CSIZE) {
    case CS5:
        line.dataBits = 5;
        break;
    case CS6:
        line.dataBits = 6;
        break;
    case CS7:
        line.dataBits = 7;
        break;
    default:
        line.dataBits = 8;
        break;
    }
    if (!(t.c_cflag & PARENB))
        line.parity = VI_ASRL_PAR_NONE;
    else if (t.c_cflag & CMSPAR)
        line.parity = (t.c_cflag & PARODD) ? VI_ASRL_PAR_MARK : VI_ASRL_PAR_SPACE;
    else
        line.parity = (t.c_cflag & PARODD) ? VI_ASRL_PAR_ODD : VI_ASRL_PAR_EVEN;
    line.stopBits = (t.c_cflag & CSTOPB) ? VI_ASRL_STOP_TWO : VI_ASRL_STOP_ONE;
    line.flow = 0;
    if (t.c_iflag & IXON)
        line.flow |= VI_ASRL_FLOW_XON_XOFF;
    if (t.c_cflag & CRTSCTS)
        line.flow |= VI_ASRL_FLOW_RTS_CTS;
    termios2 t2{};
    // The kernel gives the output rate as a plain number here. Otherwise the table is searched,
    // and a code it lacks yields 0 baud.
    if (::ioctl(fd, TCGETS2, &t2) == 0) {
        line.baud = t2.c_ospeed;
        return true;
    }
    const speed_t code = ::cfgetospeed(&t);
    line.baud = 0;
    for (const Rate& r : kRates)
        if (r.code == code)
            line.baud = r.baud;
    return true;
}

ViStatus SerialSession::Open(const std::string& devicePath, std::unique_ptr<Session>& out)
{
    // O_NOCTTY keeps the port from becoming the controlling terminal, O_NONBLOCK keeps open from
    // waiting for a carrier, and O_CLOEXEC keeps the descriptor out of programs started later.
    Platform::Descriptor fd(::open(devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) {
        if (errno == EBUSY)
            return VI_ERROR_RSRC_BUSY;
        return VI_ERROR_RSRC_NFOUND;
    }
    if (!::isatty(fd.Get()))
        return VI_ERROR_RSRC_NFOUND;
    // The constructor is private, so make_unique cannot be used. The session owns the descriptor
    // from here on, which is why the port number is fetched from it again below.
    std::unique_ptr<SerialSession> session(new SerialSession(std::move(fd)));
    if (!session->waker_.Valid())
        return VI_ERROR_SYSTEM_ERROR;
    const int port = session->fd_.Get();
    const ViStatus s = ApplySerialLine(port, session->line_);
    if (s < 0)
        return s;
    ::tcflush(port, TCIOFLUSH);
    // `out` is assigned only after every step has succeeded, so a failed Open leaves it as it was.
    out = std::move(session);
    return VI_SUCCESS;
}

SerialSession::SerialSession(Platform::Descriptor fd) : fd_(std::move(fd)) {}

ViStatus SerialSession::Send(const ViByte* data, std::size_t count, Deadline deadline,
                             std::size_t& written)
{
    if (aborted_)
        return VI_ERROR_ABORT;
    return WriteStatus(WriteAll(fd_.Get(), {{data, count}}, &waker_, deadline, written));
}

// The flush is left to the next Write because more of the late reply may still be arriving now.
void SerialSession::AbandonReply()
{
    stale_ = true;
}

ViStatus SerialSession::Write(const ViByte* data, std::size_t count, const WriteOptions& options,
                              Deadline deadline, std::size_t& written)
{
    written = 0;
    // Bytes cannot tell which request they answer: whatever came after a reply was given
    // up, and before this request, belongs to that reply.
    if (stale_.exchange(false))
        ::tcflush(fd_.Get(), TCIFLUSH);
    // Read once, so a change of the attribute during a long write cannot mix two END modes in one
    // message.
    const int endOut = options.sendEnd ? endOut_.load() : VI_ASRL_END_NONE;
    ViStatus s = VI_SUCCESS;
    if (endOut == VI_ASRL_END_LAST_BIT && count > 0) {
        // The last byte carries END in its highest data bit; the others have it clear.
        int bits = 8;
        {
            // Held just long enough to copy the value; sending may last until the deadline and
            // must not block attribute calls.
            std::lock_guard<std::mutex> lock(lineMutex_);
            bits = line_.dataBits;
        }
        // With 7 data bits the mark is 0x40, so the bytes 0x41 0x42 go out as 0x01 0x42. The work
        // is done on a copy because the caller's data is const.
        const ViByte mark = static_cast<ViByte>(1u << (bits - 1));
        std::vector<ViByte> copy(data, data + count);
        for (ViByte& b : copy)
            b = static_cast<ViByte>(b & ~mark);
        copy.back() = static_cast<ViByte>(copy.back() | mark);
        s = Send(copy.data(), count, deadline, written);
    } else {
        s = Send(data, count, deadline, written);
    }
    if (s < 0)
        return s;
    // The termination character is counted in `extra`, so `written` covers the caller's bytes
    // alone. For a break, the output is drained first so that the break follows the last data
    // byte.
    if (endOut == VI_ASRL_END_TERMCHAR) {
        std::size_t extra = 0;
        s = Send(&options.termChar, 1, deadline, extra);
    } else if (endOut == VI_ASRL_END_BREAK) {
        ::tcdrain(fd_.Get());
        ::tcsendbreak(fd_.Get(), 0);
    }
    return s;
}

// Returns as soon as some bytes have arrived. Reading comes before waiting, so bytes already there
// are delivered even when the deadline has passed.
ViStatus SerialSession::Receive(RxBuffer& rx, Deadline deadline)
{
    bool hungUp = false;
    for (bool first = true;; first = false) {
        if (aborted_)
            return VI_ERROR_ABORT;
        ViByte chunk[4096];
        // In raw mode without VMIN a read of 0 bytes is "nothing now", or a hang-up.
        const ssize_t n = ::read(fd_.Get(), chunk, sizeof chunk);
        if (n > 0) {
            rx.Append(chunk, static_cast<std::size_t>(n));
            return VI_SUCCESS;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EIO)
            return VI_ERROR_CONN_LOST; // the other end of a pty is gone
        if (n < 0 && errno != EAGAIN)
            return VI_ERROR_IO;
        if (hungUp)
            return VI_ERROR_CONN_LOST; // what was left has been read; nothing will come
        // The first round leaves the deadline to WaitWithWake. Later rounds test it here, so
        // wake-ups that bring no data cannot keep the loop running past it.
        if (!first && Clock::now() >= deadline)
            return VI_ERROR_TMO;
        short revents = 0;
        // A wake-up by Abort needs no case of its own: the loop starts again and finds aborted_
        // set.
        const WakeWait w = WaitWithWake(fd_.Get(), POLLIN, waker_, deadline, &revents);
        if (w == WakeWait::Timeout)
            return VI_ERROR_TMO;
        if (w == WakeWait::Failed)
            return VI_ERROR_IO;
        // A hung-up terminal also reports POLLIN: read once more, then the line is gone.
        if (revents & (POLLHUP | POLLERR | POLLNVAL))
            hungUp = true;
    }
}

bool SerialSession::PeerGone()
{
    if (aborted_)
        return false;
    // No events are asked for because poll reports hang-ups and errors regardless; the zero
    // time-out makes this a query that does not wait.
    pollfd p{fd_.Get(), 0, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool SerialSession::IsEndByte(ViByte byte, ViByte termChar) const
{
    switch (endIn_.load()) {
    case VI_ASRL_END_TERMCHAR:
        return byte == termChar;
    case VI_ASRL_END_LAST_BIT: {
        std::lock_guard<std::mutex> lock(lineMutex_);
        // The same bit that Write marks: 0x80 with 8 data bits, 0x40 with 7.
        return (byte & (1u << (line_.dataBits - 1))) != 0;
    }
    default:
        return false;
    }
}

ViStatus SerialSession::ReadStb(ViUInt16&, Deadline)
{
    return VI_ERROR_NSUP_OPER;
}

ViStatus SerialSession::Clear(Deadline deadline)
{
    // What was written still goes out (bounded by the time-out); what came in is dropped.
    for (;;) {
        // The output queue is polled every millisecond because tcdrain has no time-out and would
        // not notice an abort. A failing query counts as nothing pending.
        int pending = 0;
        if (::ioctl(fd_.Get(), TIOCOUTQ, &pending) != 0 || pending <= 0 || aborted_)
            break;
        if (Clock::now() >= deadline)
            return VI_ERROR_TMO;
        ::usleep(1000);
    }
    ::tcflush(fd_.Get(), TCIFLUSH);
    // An abandoned reply went with the input just dropped, so the next Write has no need to flush
    // again.
    stale_ = false;
    return VI_SUCCESS;
}

ViStatus SerialSession::AssertTrigger(ViUInt16, Deadline)
{
    return VI_ERROR_NSUP_OPER;
}

ViStatus SerialSession::ControlRen(ViUInt16, Deadline)
{
    return VI_ERROR_NSUP_OPER;
}

// The mask bits can be combined. Draining comes before discarding output, so with both set the
// data is sent and nothing is left to drop.
ViStatus SerialSession::Flush(ViUInt16 mask)
{
    if (mask & (VI_IO_IN_BUF | VI_IO_IN_BUF_DISCARD))
        ::tcflush(fd_.Get(), TCIFLUSH);
    if (mask & VI_IO_OUT_BUF)
        ::tcdrain(fd_.Get());
    if (mask & VI_IO_OUT_BUF_DISCARD)
        ::tcflush(fd_.Get(), TCOFLUSH);
    return VI_SUCCESS;
}

ViStatus SerialSession::SetAttribute(ViAttr attr, ViAttrState value)
{
    switch (attr) {
    case VI_ATTR_ASRL_BAUD:
    case VI_ATTR_ASRL_DATA_BITS:
    case VI_ATTR_ASRL_PARITY:
    case VI_ATTR_ASRL_STOP_BITS:
    case VI_ATTR_ASRL_FLOW_CNTRL: {
        // Held across the change of the port, so two changes cannot interleave and line_ agrees
        // with what was last applied.
        std::lock_guard<std::mutex> lock(lineMutex_);
        SerialLine next = line_;
        if (attr == VI_ATTR_ASRL_BAUD)
            next.baud = static_cast<std::uint32_t>(value);
        else if (attr == VI_ATTR_ASRL_DATA_BITS)
            next.dataBits = static_cast<int>(value & 0xFFFF);
        else if (attr == VI_ATTR_ASRL_PARITY)
            next.parity = static_cast<int>(value & 0xFFFF);
        else if (attr == VI_ATTR_ASRL_STOP_BITS)
            next.stopBits = static_cast<int>(value & 0xFFFF);
        else
            next.flow = static_cast<int>(value & 0xFFFF);
        // Where ViAttrState has 64 bits, 0x100002580 would be cut to 9600 baud above. Only the
        // copy has been altered so far, so returning here changes nothing.
        if (value > 0xFFFFFFFFu)
            return VI_ERROR_NSUP_ATTR_STATE;
        const ViStatus s = ApplySerialLine(fd_.Get(), next);
        // Settings that did not stick are noticed only after tcsetattr, so a refused change may
        // already be partly on the port.
        if (s < 0) {
            ApplySerialLine(fd_.Get(), line_); // keep the port as it was
            return s;
        }
        line_ = next;
        return VI_SUCCESS;
    }
    case VI_ATTR_ASRL_END_IN:
    case VI_ATTR_ASRL_END_OUT: {
        // Relies on the END values running from NONE up to BREAK without gaps.
        if (value > VI_ASRL_END_BREAK ||
            (attr == VI_ATTR_ASRL_END_IN && value == VI_ASRL_END_BREAK))
            return VI_ERROR_NSUP_ATTR_STATE; // a received break cannot be told apart here
        (attr == VI_ATTR_ASRL_END_IN ? endIn_ : endOut_) = static_cast<int>(value);
        return VI_SUCCESS;
    }
    case VI_ATTR_ASRL_AVAIL_NUM:
        return VI_ERROR_ATTR_READONLY;
    default:
        return VI_ERROR_NSUP_ATTR;
    }
}

// `value` must point to storage of the attribute's own type: 32 bits for the rate and the number
// of available bytes, 16 bits for the others.
ViStatus SerialSession::GetAttribute(ViAttr attr, void* value)
{
    std::lock_guard<std::mutex> lock(lineMutex_);
    switch (attr) {
    case VI_ATTR_ASRL_BAUD:
        *static_cast<ViUInt32*>(value) = line_.baud;
        return VI_SUCCESS;
    case VI_ATTR_ASRL_DATA_BITS:
        *static_cast<ViUInt16*>(value) = static_cast<ViUInt16>(line_.dataBits);
        return VI_SUCCESS;
    case VI_ATTR_ASRL_PARITY:
        *static_cast<ViUInt16*>(value) = static_cast<ViUInt16>(line_.parity);
        return VI_SUCCESS;
    case VI_ATTR_ASRL_STOP_BITS:
        *static_cast<ViUInt16*>(value) = static_cast<ViUInt16>(line_.stopBits);
        return VI_SUCCESS;
    case VI_ATTR_ASRL_FLOW_CNTRL:
        *static_cast<ViUInt16*>(value) = static_cast<ViUInt16>(line_.flow);
        return VI_SUCCESS;
    case VI_ATTR_ASRL_END_IN:
        *static_cast<ViUInt16*>(value) = static_cast<ViUInt16>(endIn_.load());
        return VI_SUCCESS;
    case VI_ATTR_ASRL_END_OUT:
        *static_cast<ViUInt16*>(value) = static_cast<ViUInt16>(endOut_.load());
        return VI_SUCCESS;
    case VI_ATTR_ASRL_AVAIL_NUM: {
        // Counts what the kernel still holds, not bytes already moved to an RxBuffer; if the query
        // fails it stays 0.
        int n = 0;
        ::ioctl(fd_.Get(), FIONREAD, &n);
        *static_cast<ViUInt32*>(value) = static_cast<ViUInt32>(n < 0 ? 0 : n);
        return VI_SUCCESS;
    }
    default:
        return VI_ERROR_NSUP_ATTR;
    }
}

void SerialSession::Abort()
{
    // The flag must be set before the wake-up, or a woken Receive could find it clear and wait
    // again. It is not reset, so the session stays aborted.
    aborted_ = true;
    waker_.Wake();
}

} // namespace Vyr::Visa
