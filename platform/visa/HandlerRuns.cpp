#include "platform/visa/HandlerRuns.h"

#include "platform/os.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_set>

namespace Vyr::Visa {

namespace {

struct Entry
{
    std::uint64_t number;
    const void* session;
    ViEventType type;
    std::uint64_t handler;
    std::thread::id thread;
};

struct Waiting
{
    std::thread::id thread;
    const HandlerRuns::Scope* scope;
};

/// Everything under one lock: handlers are rare and short, and a wait has to see the
/// handlers and waits of every session at once to find a circle.
struct Book
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Entry> entries;
    std::vector<Waiting> waits; // one per waiting thread
    std::uint64_t next = 0;

    bool Matches(const Entry& e, const HandlerRuns::Scope& scope) const
    {
        return e.session == scope.session && (scope.type == 0 || e.type == scope.type) &&
               (scope.handlers.empty() || std::find(scope.handlers.begin(), scope.handlers.end(),
                                                    e.handler) != scope.handlers.end());
    }

    /// Whether `thread` waits, itself or through the threads it waits for, for `target`.
    bool WaitsFor(std::thread::id thread, std::thread::id target,
                  std::unordered_set<std::thread::id>& seen) const
    {
        const auto w = std::find_if(waits.begin(), waits.end(),
                                    [&](const Waiting& x) { return x.thread == thread; });
        if (w == waits.end())
            return false;
        for (const Entry& e : entries) {
            if (e.thread == thread || !Matches(e, *w->scope))
                continue;
            if (e.thread == target)
                return true;
            if (seen.insert(e.thread).second && WaitsFor(e.thread, target, seen))
                return true;
        }
        return false;
    }

    /// Whether a handler in scope runs on another thread that does not wait for this one.
    bool Blocked(const HandlerRuns::Scope& scope, std::thread::id self) const
    {
        for (const Entry& e : entries) {
            if (e.thread == self || !Matches(e, scope))
                continue;
            std::unordered_set<std::thread::id> seen{e.thread};
            if (!WaitsFor(e.thread, self, seen))
                return true;
        }
        return false;
    }

    bool Inside(const void* session, std::thread::id thread) const
    {
        return std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
            return e.session == session && e.thread == thread;
        });
    }
};

Book& TheBook()
{
    static Book* book = new Book; // lives to the end of the process, as handlers may
    return *book;
}

} // namespace

HandlerRuns::Inside::Inside(const void* session, ViEventType type, std::uint64_t handler)
{
    Book& book = TheBook();
    std::lock_guard<std::mutex> lock(book.mutex);
    entry = ++book.next;
    book.entries.push_back({entry, session, type, handler, std::this_thread::get_id()});
}

HandlerRuns::Inside::~Inside()
{
    Book& book = TheBook();
    std::lock_guard<std::mutex> lock(book.mutex);
    book.entries.erase(std::find_if(book.entries.begin(), book.entries.end(),
                                    [this](const Entry& e) { return e.number == entry; }));
    book.changed.notify_all();
}

bool HandlerRuns::IsInside(const void* session, std::thread::id thread)
{
    Book& book = TheBook();
    std::lock_guard<std::mutex> lock(book.mutex);
    return book.Inside(session, thread);
}

void HandlerRuns::WaitFor(const Scope& scope, const std::string& what)
{
    Book& book = TheBook();
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(book.mutex);
    // A handler closing its own session, or disabling its event: it returns by itself.
    if (book.Inside(scope.session, self) || !book.Blocked(scope, self))
        return;
    // No circle runs through this thread now; one that a later wait would close is found by
    // that wait, which then returns at once.
    book.waits.push_back({self, &scope});
    lock.unlock();
    Platform::DebugOutput("VISA: " + what + " waits for a handler running on another thread");
    lock.lock();
    book.changed.wait(lock, [&] { return !book.Blocked(scope, self); });
    book.waits.erase(std::find_if(book.waits.begin(), book.waits.end(),
                                  [&](const Waiting& w) { return w.thread == self; }));
}

} // namespace Vyr::Visa
