// A call run on a thread of its own, so that a test can tell a call that deadlocks from
// one that ends: it waits for the end with a deadline instead of joining.
//
//     TestSupport::Apart close([&] { viClose(vi); });
//     EXPECT_TRUE(close.EndsWithin(20000)); // else the thread is let go at the end
//
// A call that has not ended by the destructor is let go (detached): for calls that hang
// for good when they hang, so that it never wakes to touch what the test has freed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace TestSupport {

class Apart
{
public:
    explicit Apart(std::function<void()> call) : state_(std::make_shared<State>())
    {
        thread_ = std::thread([state = state_, call = std::move(call)] {
            call();
            std::lock_guard<std::mutex> lock(state->mutex);
            state->ended = true;
            state->changed.notify_all();
        });
    }
    ~Apart()
    {
        if (EndsWithin(0))
            thread_.join();
        else
            thread_.detach();
    }
    Apart(const Apart&) = delete;
    Apart& operator=(const Apart&) = delete;

    /// Whether the call has ended within `ms` milliseconds.
    bool EndsWithin(int ms)
    {
        std::unique_lock<std::mutex> lock(state_->mutex);
        return state_->changed.wait_for(lock, std::chrono::milliseconds(ms),
                                        [&] { return state_->ended; });
    }

private:
    struct State
    {
        std::mutex mutex;
        std::condition_variable changed;
        bool ended = false;
    };
    std::shared_ptr<State> state_;
    std::thread thread_;
};

} // namespace TestSupport
