// Which threads are inside VISA event handlers, process-wide, and the waits of viClose,
// viDisableEvent and viUninstallHandler for them.
//
// A wait ends once no handler it waits for runs on another thread, except one whose
// thread waits in its turn, itself or through others, for the waiting thread: of two
// handlers that close each other's sessions, the close that would close the circle
// returns at once, and then both handlers end. Called on a thread that is inside a
// handler of the session, a wait waits for none.
#pragma once

#include "platform/visa/visa.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace Vyr::Visa {

class HandlerRuns
{
public:
    /// What a wait waits for: the handlers of one session, of one event type (0: any),
    /// and of those the installations numbered in `handlers` (empty: any).
    struct Scope
    {
        const void* session = nullptr;
        ViEventType type = 0;
        std::vector<std::uint64_t> handlers;
    };

    /// The calling thread is inside the handler installed as `handler` of the session for
    /// the guard's life. Made under the session's event lock, in the same hold as the test
    /// that the handler may still run, so that a wait begun after that hold sees it.
    class Inside
    {
    public:
        Inside(const void* session, ViEventType type, std::uint64_t handler);
        ~Inside();
        Inside(const Inside&) = delete;
        Inside& operator=(const Inside&) = delete;

    private:
        std::uint64_t entry;
    };

    /// Whether the thread is inside a handler of the session.
    static bool IsInside(const void* session, std::thread::id thread);
    /// Waits until no handler in `scope` runs on another thread, but one whose thread
    /// waits for this one. `what` names the wait in the trace it leaves when it has to
    /// wait ("viClose of session 0x101").
    static void WaitFor(const Scope& scope, const std::string& what);
};

} // namespace Vyr::Visa
