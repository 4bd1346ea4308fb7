// The counted read of VisaScpi: a binary reply read to its byte count on every bus,
// whatever its bytes hold.
#include "framework/instruments/VisaScpi.h"

#include "framework/instruments/VisaIoThread.h"

#include <algorithm>
#include <cstdint>

namespace Vyr {

namespace {

/// Bit times a byte takes on a serial line at most: start, 8 data, parity and 2 stop bits.
constexpr std::uint64_t SerialBitsPerByte = 12;

/// The wait of a counted read on a serial line: the session's time-out and the time the
/// line takes to carry the bytes at its rate (nothing added to an unbounded wait, or
/// when the rate is not known).
ViUInt32 SerialReadTimeout(ViUInt32 timeoutMs, std::size_t count, std::uint32_t baud)
{
    if (baud == 0 || timeoutMs == VI_TMO_INFINITE)
        return timeoutMs;
    const std::uint64_t carry =
        (std::uint64_t(count) * SerialBitsPerByte * 1000 + baud - 1) / std::uint64_t(baud);
    return static_cast<ViUInt32>(
        std::min<std::uint64_t>(std::uint64_t(timeoutMs) + carry, VI_TMO_INFINITE - 1));
}

} // namespace

std::string VisaScpi::ReadCount(std::size_t count)
{
    if (!IsOpen() || count == 0)
        return std::string();
    const bool serial = SelectedInterfaceType() == InterfaceAsrl;
    // What would end the read at a data byte is off for this read, and back after it.
    const bool termChar = IsTermCharEnabled();
    const std::int32_t endIn = serial ? GetAttributeInt(VI_ATTR_ASRL_END_IN) : VI_ASRL_END_NONE;
    if (termChar)
        SetTermCharEnabled(false);
    if (endIn != VI_ASRL_END_NONE)
        viSetAttribute(session, VI_ATTR_ASRL_END_IN, VI_ASRL_END_NONE);
    const auto timeout = static_cast<ViUInt32>(timeoutMs.load());
    const ViUInt32 wait =
        serial ? SerialReadTimeout(timeout, count,
                                   static_cast<std::uint32_t>(GetAttributeInt(VI_ATTR_ASRL_BAUD)))
               : timeout;
    if (wait != timeout)
        viSetAttribute(session, VI_ATTR_TMO_VALUE, wait);

    std::string reply;
    ViStatus status = VI_SUCCESS_MAX_CNT;
    while (reply.size() < count && status == VI_SUCCESS_MAX_CNT) {
        const auto want = static_cast<ViUInt32>(
            std::min<std::size_t>(count - reply.size(), std::size_t(ReadBufferSize)));
        ViUInt32 received = 0;
        status = ioThread->Read(session, readBuffer.data(), want, &received);
        reply.append(reinterpret_cast<const char*>(readBuffer.data()), std::min(received, want));
    }

    if (wait != timeout) // the time-out asked last, should another thread have set one since
        viSetAttribute(session, VI_ATTR_TMO_VALUE, static_cast<ViUInt32>(timeoutMs.load()));
    if (endIn != VI_ASRL_END_NONE)
        viSetAttribute(session, VI_ATTR_ASRL_END_IN, static_cast<ViAttrState>(endIn));
    if (termChar)
        SetTermCharEnabled(true);

    // Read up to the count before the reply's end (a serial line has none), or given up:
    // the rest goes, what is buffered now and what still comes before the next request.
    if (status == VI_SUCCESS_MAX_CNT || status < 0)
        DiscardReply();
    if (reply.size() < count)
        trace.Log("Read of a " + std::to_string(count) + "-byte reply " +
                  (status >= 0 ? "ended" : "failed") + " after " + std::to_string(reply.size()) +
                  " bytes");
    if (status >= 0) {
        replyReceivedOutput.Fire(ProcessStatusEvent(reply));
        return reply;
    }
    // A time-out after some bytes is a short reply, the caller's to say; before any, no
    // reply at all.
    if (status != VI_ERROR_TMO)
        ReportFailure(status, "viRead");
    else if (reply.empty())
        timeoutOutput.Fire(ProcessStatusEvent(HoldsIo() ? lastCommand : std::string()));
    return reply;
}

} // namespace Vyr
