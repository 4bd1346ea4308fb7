/*
 * Hands scan requests to a background thread: StartScan stores the expression under a lock and
 * releases a semaphore, whose count keeps one OnJob run per request.
 */
#include "framework/instruments/VisaScanThread.h"

#include "framework/instruments/VisaScpi.h"

namespace Vyr {

VisaScanThread::VisaScanThread(VisaScpi* owner) : BasicSSThread("VisaScanThread"), owner(owner)
{
    Trace::SetGlobalLevel(5);
    GetTrace().SetEnabled(true);
    Start();
    StartRunning();
}

void VisaScanThread::Initialize()
{
    BasicSSThread::Initialize();
    AddWaitObject(&job, FirstJobId);
}

void VisaScanThread::StartScan(const std::string& text)
{
    {
        std::lock_guard<std::mutex> l(expressionLock);
        expression = text;
    }
    job.Release(1);
}

void VisaScanThread::OnJob(int id)
{
    if (id != FirstJobId)
        return;
    std::string text;
    {
        std::lock_guard<std::mutex> l(expressionLock);
        text = expression;
    }
    // Runs on the copy with the lock released, so StartScan never waits for a scan.
    owner->Discover(text);
}

} // namespace Vyr
