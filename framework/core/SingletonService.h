// Base of the framework's process-wide services, deleted at exit newest first. The
// service list is created by a static initialiser on the main thread, which records
// that thread's OS id: the GUI thread, against which every "am I on the GUI thread?"
// test compares.
#pragma once

#include <cstdint>

namespace Plexcast {

class SingletonService
{
public:
    /// Puts this service at the front of the list (the newest is deleted first).
    SingletonService();
    virtual ~SingletonService();

    SingletonService(const SingletonService&) = delete;
    SingletonService& operator=(const SingletonService&) = delete;

    /// OS id of the thread that ran the static initialisers (the GUI thread).
    static std::uint32_t MainThreadId();
    /// True when the calling thread is the GUI thread.
    static bool IsMainThread();
    /// Deletes every listed service, newest first; registered with atexit.
    static void DestroyAll();
    /// Creates the list (recording the main thread) and registers DestroyAll; runs
    /// before main and is harmless to call again.
    static void InitRegistry();
};

} // namespace Plexcast
