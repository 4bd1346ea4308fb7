#include "framework/instruments/VisaIoThread.h"

#include "framework/instruments/VisaScpi.h"

namespace Vyr {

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
    if (!owner->readWaitOutput.IsConnected())
        return viRead(s, b, n, r);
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
        owner->readWaitOutput.Fire(Plexcast::NotifyEvent());
    }
    return status;
}

void VisaIoThread::OnJob(int id)
{
    if (id == FirstJobId)
        status = viRead(session, buffer, count, received);
    busy.store(false, std::memory_order_release);
    done.Set();
}

} // namespace Vyr
