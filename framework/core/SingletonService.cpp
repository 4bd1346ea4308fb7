#include "framework/core/SingletonService.h"

#include "platform/os.h"

#include <atomic>
#include <cstdlib>
#include <list>
#include <mutex>

namespace Plexcast {

namespace {

// Services may be made lazily on any thread, so the list has a lock of its own.
std::mutex& ListLock()
{
    static std::mutex m;
    return m;
}

std::list<SingletonService*>* services = nullptr;
std::atomic<std::uint32_t> mainThreadId{0};
bool exitRegistered = false;

void CreateListLocked()
{
    if (services == nullptr) {
        services = new std::list<SingletonService*>();
        if (mainThreadId.load() == 0)
            mainThreadId.store(Vyr::Platform::CurrentThreadId());
    }
}

// Static initialiser of the module: runs on the main thread before main.
struct RegistryInit
{
    RegistryInit() { SingletonService::InitRegistry(); }
} registryInit;

} // namespace

SingletonService::SingletonService()
{
    std::lock_guard<std::mutex> l(ListLock());
    CreateListLocked();
    services->push_front(this);
}

SingletonService::~SingletonService()
{
    std::lock_guard<std::mutex> l(ListLock());
    if (services != nullptr)
        services->remove(this);
}

std::uint32_t SingletonService::MainThreadId()
{
    return mainThreadId.load();
}

bool SingletonService::IsMainThread()
{
    // Asked on every raise: each thread looks its own id up once.
    thread_local const std::uint32_t self = Vyr::Platform::CurrentThreadId();
    return self == MainThreadId();
}

void SingletonService::DestroyAll()
{
    for (;;) {
        SingletonService* next = nullptr;
        {
            std::lock_guard<std::mutex> l(ListLock());
            if (services == nullptr)
                return;
            if (services->empty()) {
                delete services;
                services = nullptr;
                return;
            }
            next = services->front();
            services->pop_front();
        }
        delete next; // outside the lock: its destructor takes it
    }
}

void SingletonService::InitRegistry()
{
    std::lock_guard<std::mutex> l(ListLock());
    CreateListLocked();
    if (!exitRegistered) {
        exitRegistered = true;
        std::atexit(&SingletonService::DestroyAll);
    }
}

} // namespace Plexcast
