#include "framework/instruments/VisaIoThread.h"

#include "framework/instruments/VisaScpi.h"

#include <utility>

namespace Vyr {

namespace {

/// The I/O thread whose read runs on this thread, if any.
thread_local const VisaIoThread* reading = nullptr;

} // namespace

VisaIoThread::VisaIoThread(VisaScpi* owner) : BasicSSThread("VisaIoThread"), owner(owner)
{
    Start();
    StartRunning();
}

void VisaIoThread::Initialize()
{
    BasicSSThread::Initialize();
    AddWaitObject(&job, FirstJobId);
}

ViStatus VisaIoThread::Read(ViSession s, ViByte* b, ViUInt32 n, ViUInt32* r)
{
    if (IsStopRequested())
        return VI_ERROR_SYSTEM_ERROR;
    // On this thread (a handler of the read it performs reads again) it is not handed over.
    if (reading == this || !owner->readWaitOutput.IsConnected())
        return viRead(s, b, n, r);
    // A handler of the read, run on this thread, may call into the session while the
    // caller holds its I/O lock and waits here.
    ScpiBase::IoLoan ioLoan(*owner);
    loan = &ioLoan;
    session = s;
    buffer = b;
    count = n;
    received = r;
    done.Reset(); // a signal of an earlier read that ended before its caller waited
    busy.store(true, std::memory_order_release);
    handedOver.fetch_add(1, std::memory_order_relaxed);
    job.Release(1);
    while (busy.load(std::memory_order_acquire)) {
        if (done.Wait(WaitEventIntervalMs) || !busy.load(std::memory_order_acquire))
            continue; // ended: the loop test sees busy cleared
        // A thread stopped under a waiting reader (its owner going away) never answers.
        if (IsStopRequested() && !IsRunning())
            return VI_ERROR_SYSTEM_ERROR;
        // Not while a handler of the read works in the session under the caller's lock.
        ioLoan.Spare([this] { owner->readWaitOutput.Fire(Plexcast::NotifyEvent()); });
    }
    loan = nullptr;
    std::vector<std::function<void()>> raises;
    raises.swap(relayed);
    const std::exception_ptr failure = std::exchange(thrown, nullptr);
    for (const std::function<void()>& raise : raises)
        raise();
    if (failure)
        std::rethrow_exception(failure);
    return status;
}

bool VisaIoThread::RelayToCaller(std::function<void()> raise)
{
    // A handler holding the caller's lent I/O lock holds its raises in place by itself.
    if (reading != this || owner->HoldsIo())
        return false;
    relayed.push_back(std::move(raise));
    return true;
}

void VisaIoThread::OnJob(int id)
{
    if (id == FirstJobId) {
        reading = this;
        if (loan)
            loan->Take();
        try {
            status = viRead(session, buffer, count, received);
        } catch (...) {
            status = VI_ERROR_SYSTEM_ERROR;
            thrown = std::current_exception(); // a handler's, for the caller's Read
        }
        reading = nullptr;
    }
    busy.store(false, std::memory_order_release);
    done.Set();
}

} // namespace Vyr
