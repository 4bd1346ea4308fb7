/*
 * Provides what session transports share: status mapping, a receive buffer that remembers where
 * messages end, and delivery of service requests. RxBuffer counts bytes as a running stream,
 * appended_ at the filling side and position_ at the reading side, and ends_ holds stream
 * positions, so they stay valid when consumed bytes are removed from data_. The service request
 * methods share one mutex that also covers the call of the sink.
 */
#include "platform/visa/Session.h"

#include <algorithm>
#include <cstring>

namespace Vyr::Visa {

ViStatus PutString(const std::string& text, void* value)
{
    // `value` must have room for 256 bytes: longer text is cut at 255 to leave space for the
    // terminating zero.
    const std::size_t n = std::min<std::size_t>(text.size(), 255);
    std::memcpy(value, text.data(), n);
    static_cast<char*>(value)[n] = '\0';
    return VI_SUCCESS;
}

ViStatus WriteStatus(WriteEnd end)
{
    switch (end) {
    case WriteEnd::Written:
        return VI_SUCCESS;
    case WriteEnd::Timeout:
        return VI_ERROR_TMO;
    case WriteEnd::Woken:
        return VI_ERROR_ABORT;
    case WriteEnd::Lost:
        return VI_ERROR_CONN_LOST;
    case WriteEnd::Failed:
        break;
    }
    return VI_ERROR_IO;
}

void RxBuffer::Append(const ViByte* data, std::size_t count)
{
    // Consumed bytes are removed only when all have been read or when they are the larger part.
    // With head_ at 70000, a buffer of 100000 bytes is compacted, one of 200000 is not yet.
    if (head_ > 0 && head_ == data_.size()) {
        data_.clear();
        head_ = 0;
    } else if (head_ > 65536 && head_ * 2 > data_.size()) {
        data_.erase(data_.begin(), data_.begin() + static_cast<std::ptrdiff_t>(head_));
        head_ = 0;
    }
    data_.insert(data_.end(), data, data + count);
    appended_ += count;
}

void RxBuffer::MarkEnd()
{
    // After 10 appended bytes the mark is 10, and Take meets it when position_ reaches 10.
    ends_.push_back(appended_);
}

RxBuffer::Stop RxBuffer::Take(ViByte* out, std::size_t max, int termChar,
                              const std::function<bool(ViByte)>& isEnd, std::size_t& taken)
{
    taken = 0;
    // An END with no bytes left before it, as for an empty message, is reported with `taken` at 0.
    if (!ends_.empty() && ends_.front() == position_) {
        ends_.pop_front();
        return Stop::End;
    }
    if (!isEnd) {
        // One run: up to the next END or past the termination character, whichever is first.
        std::size_t n = std::min(max, data_.size() - head_);
        // With position_ at 100, an END at 104 and 10 bytes available and wanted, n becomes 4 and
        // the run stops at that END.
        bool atEnd = !ends_.empty() && ends_.front() - position_ <= n;
        if (atEnd)
            n = static_cast<std::size_t>(ends_.front() - position_);
        if (n == 0)
            return Stop::None;
        const ViByte* from = data_.data() + head_;
        bool atTermChar = false;
        if (termChar >= 0) {
            if (const void* t = std::memchr(from, termChar, n)) {
                const std::size_t k =
                    static_cast<std::size_t>(static_cast<const ViByte*>(t) - from) + 1;
                // A termination character before the END stops the run earlier, and the END stays
                // queued for a later call.
                if (k < n) {
                    n = k;
                    atEnd = false;
                }
                atTermChar = true;
            }
        }
        std::memcpy(out, from, n);
        head_ += n;
        position_ += n;
        taken = n;
        if (atEnd) { // END wins over the termination character on the same byte
            ends_.pop_front();
            return Stop::End;
        }
        return atTermChar ? Stop::TermChar : Stop::None;
    }
    while (taken < max && head_ < data_.size()) {
        const ViByte b = data_[head_++];
        ++position_;
        out[taken++] = b;
        if (!ends_.empty() && ends_.front() == position_) {
            ends_.pop_front();
            return Stop::End;
        }
        // Tested before the termination character, so a byte that is both is reported as END.
        if (isEnd && isEnd(b))
            return Stop::End;
        if (termChar >= 0 && b == termChar)
            return Stop::TermChar;
    }
    return Stop::None;
}

void RxBuffer::Clear()
{
    // The reading side catches up with appended_ instead of both returning to zero, so positions
    // keep rising.
    position_ = appended_;
    data_.clear();
    head_ = 0;
    ends_.clear();
}

void RxBuffer::Interrupt()
{
    Clear();
    interrupted_ = true;
}

bool RxBuffer::TakeInterrupted()
{
    const bool was = interrupted_;
    interrupted_ = false;
    return was;
}

void Session::SetServiceRequestSink(std::function<void()> sink)
{
    std::lock_guard<std::mutex> lock(sinkMutex_);
    sink_ = std::move(sink);
    if (!sink_)
        return;
    const bool first = !sinkSet_;
    sinkSet_ = true;
    // A kept request goes to the first sink only, and once. The sink runs under the lock and must
    // not call back into these methods, since the mutex is not recursive.
    if (first && kept_) {
        kept_ = false;
        sink_();
    }
}

void Session::KeepServiceRequest()
{
    std::lock_guard<std::mutex> lock(sinkMutex_);
    // Once a sink has been set, nothing is kept any more, even after it is replaced by an empty
    // one.
    if (!sinkSet_)
        kept_ = true;
}

void Session::RaiseServiceRequest()
{
    // Called under the lock, so once SetServiceRequestSink has replaced the sink no call
    // of the old one is still running.
    std::lock_guard<std::mutex> lock(sinkMutex_);
    if (sink_)
        sink_();
}

} // namespace Vyr::Visa
