#include "platform/visa/Session.h"

namespace Vyr::Visa {

void RxBuffer::Append(const ViByte* data, std::size_t count)
{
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
    ends_.push_back(appended_);
}

RxBuffer::Stop RxBuffer::Take(ViByte* out, std::size_t max, int termChar,
                              const std::function<bool(ViByte)>& isEnd, std::size_t& taken)
{
    taken = 0;
    if (!ends_.empty() && ends_.front() == position_) {
        ends_.pop_front();
        return Stop::End;
    }
    while (taken < max && head_ < data_.size()) {
        const ViByte b = data_[head_++];
        ++position_;
        out[taken++] = b;
        if (!ends_.empty() && ends_.front() == position_) {
            ends_.pop_front();
            return Stop::End;
        }
        if (isEnd && isEnd(b))
            return Stop::End;
        if (termChar >= 0 && b == termChar)
            return Stop::TermChar;
    }
    return Stop::None;
}

void RxBuffer::Clear()
{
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
    if (first && kept_) {
        kept_ = false;
        sink_();
    }
}

void Session::KeepServiceRequest()
{
    std::lock_guard<std::mutex> lock(sinkMutex_);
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
