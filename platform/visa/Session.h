// The transport under one open VISA instrument session: what a serial port, a HiSLIP,
// VXI-11 or raw socket connection or a USB-TMC device does for the generic session
// (Instrument.h), which keeps the attributes, the read rules and the events. One
// implementation per transport.
//
// Rules every transport keeps, so that the generic session can keep its own:
// - Every call ends by its deadline, also while data or stray messages keep arriving.
// - A reply the session abandons (its read timed out, or the caller flushed it) never
//   reaches a read made after the next Write: a transport that tags replies with their
//   request drops them by the tag, a byte stream drops at that Write whatever arrived
//   before it. Until then a further read may still take it.
// - What a transport receives unasked is bounded: it is dropped with a trace, not queued.
#pragma once

#include "platform/visa/Deadline.h"
#include "platform/visa/visa.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Vyr::Visa {

/// Bytes received and not yet read, with the places where the device ended a message
/// (END). Used under the session's read lock only.
class RxBuffer
{
public:
    enum class Stop
    {
        None,
        End,
        TermChar
    };

    void Append(const ViByte* data, std::size_t count);
    /// END after the last byte appended so far (also for an empty message).
    void MarkEnd();
    /// Copies up to `max` bytes into `out` and stops early after an END (also one that
    /// `isEnd` reports for a byte) or after `termChar` when it is 0-255.
    Stop Take(ViByte* out, std::size_t max, int termChar, const std::function<bool(ViByte)>& isEnd,
              std::size_t& taken);
    std::size_t Size() const { return data_.size() - head_; }
    void Clear();
    /// The device dropped the message in progress (HiSLIP Interrupted): what is buffered
    /// goes, and the read in progress drops what it already copied of it.
    void Interrupt();
    /// Whether Interrupt was called since the last call.
    bool TakeInterrupted();

private:
    std::vector<ViByte> data_;
    std::size_t head_ = 0;
    std::uint64_t position_ = 0; // bytes taken since the start
    std::uint64_t appended_ = 0; // bytes appended since the start
    std::deque<std::uint64_t> ends_;
    bool interrupted_ = false;
};

/// Copies an attribute's text into the caller's buffer (a ViChar[256]), cut at 255
/// characters.
ViStatus PutString(const std::string& text, void* value);

/// A WriteAll's end as a VISA write reports it: Timeout VI_ERROR_TMO, Woken VI_ERROR_ABORT
/// (the session's Abort wakes its writes), Lost VI_ERROR_CONN_LOST, Failed VI_ERROR_IO.
ViStatus WriteStatus(WriteEnd end);

struct WriteOptions
{
    bool sendEnd = true;
    ViByte termChar = '\n';
};

/// A connected transport. Owned by its instrument session; Abort may be called from any
/// thread to wake pending calls, the others are serialised by the session (reads under
/// its read lock, writes under its write lock).
class Session
{
public:
    virtual ~Session() = default;

    /// Writes `count` bytes as one message (END after the last when `sendEnd`).
    virtual ViStatus Write(const ViByte* data, std::size_t count, const WriteOptions& options,
                           Deadline deadline, std::size_t& written) = 0;
    /// Waits until more input arrives and appends it to `rx`; VI_ERROR_TMO at the deadline.
    virtual ViStatus Receive(RxBuffer& rx, Deadline deadline) = 0;
    /// Whether this byte ends a message by itself (serial END_IN rules).
    virtual bool IsEndByte(ViByte byte, ViByte termChar) const
    {
        (void)byte;
        (void)termChar;
        return false;
    }
    /// A read has handed a message's END to the caller (HiSLIP reports this to the device).
    virtual void EndDelivered() {}
    /// The termination character reads end at (-1: none). The session applies it to what
    /// it receives; a transport whose device can end a read there itself passes it on.
    virtual void SetReadTermination(int termChar) { (void)termChar; }
    /// The device's status byte out of band; VI_ERROR_NSUP_OPER when the transport has none.
    virtual ViStatus ReadStb(ViUInt16& stb, Deadline deadline) = 0;
    /// The session gave up the reply of the last request written (see the rules above).
    /// Called under the read lock.
    virtual void AbandonReply() = 0;
    /// Device clear; the session empties its own buffer afterwards.
    virtual ViStatus Clear(Deadline deadline) = 0;
    virtual ViStatus AssertTrigger(ViUInt16 protocol, Deadline deadline) = 0;
    virtual ViStatus ControlRen(ViUInt16 mode, Deadline deadline) = 0;
    /// The transport's part of viFlush (operating-system buffers).
    virtual ViStatus Flush(ViUInt16 mask) = 0;
    /// Transport attributes; VI_ERROR_NSUP_ATTR for the others.
    virtual ViStatus SetAttribute(ViAttr attr, ViAttrState value) = 0;
    virtual ViStatus GetAttribute(ViAttr attr, void* value) = 0;
    /// Wakes pending calls (they fail) and fails later ones; for viClose.
    virtual void Abort() = 0;
    /// The peer has gone (VI_ATTR_VYR_CONN_LOST): the transport saw its connection closed
    /// or reset by the other end. Any thread; waits for nothing and takes no lock of the
    /// session's. False where the transport cannot tell.
    virtual bool PeerGone() { return false; }

    /// Where the transport reports a service request, from a thread of its own. Once this
    /// returns, the previous sink is not running and will not run again. A request kept
    /// while the session was being opened reaches the first sink set.
    void SetServiceRequestSink(std::function<void()> sink);

protected:
    void RaiseServiceRequest();
    /// A service request that came before the session was open: kept for the first sink.
    void KeepServiceRequest();

private:
    std::mutex sinkMutex_;
    std::function<void()> sink_;
    bool kept_ = false;
    bool sinkSet_ = false;
};

} // namespace Vyr::Visa
