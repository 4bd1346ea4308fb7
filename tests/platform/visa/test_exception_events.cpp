// Exception events of our VISA layer: the handlers of a failed call run on the thread that
// made it, newest first, before the call returns, in the same order every run; a handler
// may call back into its session (also failing again, or closing it) and may throw to leave
// the call; a close or disable from another thread waits for a handler that runs, and a
// handler ended meanwhile does not run.
#include "VisaTestSupport.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_exception_events {

using namespace VisaTest;
using Vyr::Loopback::Server;

namespace {

/// What the handlers saw, in order, as "<name> <operation> <status in hex>"; a handler run
/// on another thread than the one expected says so.
struct Journal
{
    std::mutex mutex;
    std::vector<std::string> entries;
    std::thread::id caller;
    ViSession session = 0;
    /// Runs within the handler named "inner", once per event, after it has noted it.
    std::function<void(const std::string& operation)> inner;

    void Add(const std::string& entry)
    {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(entry);
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::move(entries);
    }
};

std::string Hex(ViStatus status)
{
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(status));
    return text;
}

std::string Describe(const char* name, ViEvent event, Journal& journal)
{
    ViStatus status = 0;
    char operation[256] = {};
    viGetAttribute(event, VI_ATTR_STATUS, &status);
    viGetAttribute(event, VI_ATTR_OPER_NAME, operation);
    std::string entry = std::string(name) + " " + operation + " " + Hex(status);
    if (std::this_thread::get_id() != journal.caller)
        entry += " on another thread";
    return entry;
}

ViStatus Outer(ViSession, ViEventType, ViEvent event, ViAddr user)
{
    auto* journal = static_cast<Journal*>(user);
    journal->Add(Describe("outer", event, *journal));
    return VI_SUCCESS;
}

ViStatus Inner(ViSession, ViEventType, ViEvent event, ViAddr user)
{
    auto* journal = static_cast<Journal*>(user);
    journal->Add(Describe("inner", event, *journal));
    if (journal->inner) {
        char operation[256] = {};
        viGetAttribute(event, VI_ATTR_OPER_NAME, operation);
        journal->inner(operation);
    }
    return VI_SUCCESS;
}

class ExceptionEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server.StartHislip());
        ASSERT_EQ(VI_SUCCESS, viOpenDefaultRM(&rm));
        ASSERT_EQ(VI_SUCCESS, viOpen(rm, server.HislipResourceName().c_str(), VI_NULL, 2000, &vi));
        journal.caller = std::this_thread::get_id();
        journal.session = vi;
        // Installed first, so called last.
        ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi, VI_EVENT_EXCEPTION, Outer, &journal));
        ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi, VI_EVENT_EXCEPTION, Inner, &journal));
        ASSERT_EQ(VI_SUCCESS, viEnableEvent(vi, VI_EVENT_EXCEPTION, VI_HNDLR, VI_NULL));
    }
    void TearDown() override { viClose(rm); }

    Server server{Instrument};
    ViSession rm = 0;
    ViSession vi = 0;
    Journal journal;
};

/// Journal entries of both handlers for one failed call.
std::vector<std::string> Both(const std::string& operation, ViStatus status)
{
    return {"inner " + operation + " " + Hex(status), "outer " + operation + " " + Hex(status)};
}

// A read that times out and calls refused at once, many times over: each call's handlers
// have run, on its thread and newest first, by the time it returns.
TEST_F(ExceptionEvents, AFailedCallsHandlersRunOnItsThreadBeforeItReturnsEveryRun)
{
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 20));
    const struct
    {
        const char* operation;
        ViStatus status;
        std::function<ViStatus()> call;
    } calls[] = {
        {"viRead", VI_ERROR_TMO, [&] { return Read(vi).status; }},
        {"viSetAttribute", VI_ERROR_NSUP_ATTR_STATE,
         [&] { return viSetAttribute(vi, VI_ATTR_TERMCHAR, 0x1FF); }},
        {"viFlush", VI_ERROR_INV_MASK, [&] { return viFlush(vi, 0); }},
    };
    for (int run = 0; run < 20; ++run) {
        for (const auto& c : calls) {
            SCOPED_TRACE(std::string(c.operation) + ", run " + std::to_string(run));
            EXPECT_EQ(c.status, c.call());
            journal.Add("returned");
            std::vector<std::string> expected = Both(c.operation, c.status);
            expected.push_back("returned");
            ASSERT_EQ(expected, journal.Take());
        }
    }
    // Success calls no handler.
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 5000));
    EXPECT_EQ(VI_SUCCESS, Write(vi, "*IDN?\n"));
    EXPECT_EQ("Vyr,Loopback,0,1.0\n", Read(vi).bytes);
    EXPECT_TRUE(journal.Take().empty());
}

// Two threads that fail at the same time each run their own call's handlers.
TEST_F(ExceptionEvents, CallsFailingOnTwoThreadsAtOnceEachRunTheirOwnHandlers)
{
    struct Seen
    {
        std::mutex mutex;
        std::vector<std::pair<std::thread::id, std::thread::id>> runs; // caller, handler
    } seen;
    thread_local std::thread::id failing;
    auto record = [](ViSession, ViEventType, ViEvent, ViAddr user) -> ViStatus {
        auto* s = static_cast<Seen*>(user);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->runs.emplace_back(failing, std::this_thread::get_id());
        return VI_SUCCESS_NCHAIN; // the journal's handlers are not called
    };
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi, VI_EVENT_EXCEPTION, record, &seen));
    const int perThread = 200;
    auto fail = [&] {
        failing = std::this_thread::get_id();
        for (int i = 0; i < perThread; ++i)
            EXPECT_EQ(VI_ERROR_NSUP_ATTR_STATE, viSetAttribute(vi, VI_ATTR_TERMCHAR, 0x1FF));
    };
    std::thread a(fail), b(fail);
    a.join();
    b.join();
    std::lock_guard<std::mutex> lock(seen.mutex);
    EXPECT_EQ(2u * perThread, seen.runs.size());
    for (const auto& run : seen.runs)
        ASSERT_EQ(run.first, run.second) << "a handler ran on another thread than its call";
}

// A handler calls back into its session on the call's thread: it is not locked out, its
// lines go before anything the caller sends after the call, and a call of it that fails
// runs the handlers again, within the first.
TEST_F(ExceptionEvents, AHandlerMayCallBackIntoItsSessionBeforeTheCallReturns)
{
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 50));
    std::string handlerReply;
    journal.inner = [&](const std::string& operation) {
        if (operation != "viRead")
            return;
        ASSERT_EQ(VI_SUCCESS, viSetAttribute(journal.session, VI_ATTR_TMO_VALUE, 5000));
        ASSERT_EQ(VI_SUCCESS, Write(journal.session, "ECHO handled\n"));
        handlerReply = Read(journal.session).bytes;
        EXPECT_EQ(VI_ERROR_INV_MASK, viFlush(journal.session, 0));
        journal.Add("inner done");
    };
    EXPECT_EQ(VI_ERROR_TMO, Read(vi).status);
    journal.Add("returned");
    ASSERT_EQ(VI_SUCCESS, Write(vi, "ECHO after\n"));
    EXPECT_EQ("after\n", Read(vi).bytes);

    std::vector<std::string> expected = {"inner viRead bfff0015"};
    for (const std::string& e : Both("viFlush", VI_ERROR_INV_MASK))
        expected.push_back(e);
    expected.insert(expected.end(), {"inner done", "outer viRead bfff0015", "returned"});
    EXPECT_EQ(expected, journal.Take());
    EXPECT_EQ("handled\n", handlerReply);
    EXPECT_EQ((std::vector<std::string>{"line ECHO handled", "reply handled\\n", "line ECHO after",
                                        "reply after\\n"}),
              server.LogText());
}

// A handler that closes its session, from the call's thread: the call returns its own
// status, and the session is gone when it does; the handlers after it in the chain, ended
// with the session, do not run.
TEST_F(ExceptionEvents, AHandlerMayCloseItsSessionAndItIsClosedWhenTheCallReturns)
{
    ViStatus closed = 1;
    journal.inner = [&](const std::string&) { closed = viClose(journal.session); };
    EXPECT_EQ(VI_ERROR_INV_MASK, viFlush(vi, 0));
    EXPECT_EQ(VI_SUCCESS, closed);
    EXPECT_EQ(VI_ERROR_INV_OBJECT, Write(vi, "LOST\n"));
    EXPECT_EQ((std::vector<std::string>{"inner viFlush " + Hex(VI_ERROR_INV_MASK)}),
              journal.Take());
}

// A handler that ends a later handler of its own chain, uninstalling it or disabling the
// event: that handler does not run in the chain, whose call returns after the end.
TEST_F(ExceptionEvents, AHandlerEndedByAnEarlierOneOfItsChainDoesNotRunInIt)
{
    const struct
    {
        const char* name;
        std::function<ViStatus()> end;
        std::function<ViStatus()> undo; // what the next failing call runs again for
        std::vector<std::string> next;
    } cases[] = {
        {"the event disabled", [&] { return viDisableEvent(vi, VI_EVENT_EXCEPTION, VI_HNDLR); },
         [&] { return viEnableEvent(vi, VI_EVENT_EXCEPTION, VI_HNDLR, VI_NULL); },
         Both("viFlush", VI_ERROR_INV_MASK)},
        {"the later handler uninstalled",
         [&] { return viUninstallHandler(vi, VI_EVENT_EXCEPTION, Outer, &journal); },
         [] { return VI_SUCCESS; },
         {"inner viFlush " + Hex(VI_ERROR_INV_MASK)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViStatus ended = 1;
        bool first = true;
        journal.inner = [&](const std::string&) {
            if (std::exchange(first, false))
                ended = c.end();
        };
        EXPECT_EQ(VI_ERROR_INV_MASK, viFlush(vi, 0));
        EXPECT_EQ(VI_SUCCESS, ended);
        EXPECT_EQ((std::vector<std::string>{"inner viFlush " + Hex(VI_ERROR_INV_MASK)}),
                  journal.Take());
        ASSERT_EQ(VI_SUCCESS, c.undo());
        EXPECT_EQ(VI_ERROR_INV_MASK, viFlush(vi, 0));
        EXPECT_EQ(c.next, journal.Take());
    }
}

/// Runs `call` on a thread of its own, to its end.
void OnAnotherThread(const std::function<void()>& call)
{
    std::thread(call).join();
}

// A handler throws to leave the call: the exception comes out of the call on its thread,
// the event's context is gone, and nothing of the session stays held: another thread
// reads and writes, disables the event and closes, none of them waiting on the call.
TEST_F(ExceptionEvents, AHandlerThatThrowsLeavesTheCallWithItsExceptionAndHoldsNothing)
{
    ViEvent context = 0;
    journal.inner = [&](const std::string&) {
        if (std::this_thread::get_id() != journal.caller)
            return; // said in the journal: no exception to throw on a thread without the call
        throw std::runtime_error("left the call");
    };
    auto note = [](ViSession, ViEventType, ViEvent event, ViAddr user) -> ViStatus {
        *static_cast<ViEvent*>(user) = event;
        return VI_SUCCESS;
    };
    ASSERT_EQ(VI_SUCCESS, viInstallHandler(vi, VI_EVENT_EXCEPTION, note, &context)); // runs first
    ASSERT_EQ(VI_SUCCESS, viSetAttribute(vi, VI_ATTR_TMO_VALUE, 20));

    for (const char* operation : {"viRead", "viFlush"}) {
        SCOPED_TRACE(operation);
        context = 0;
        const bool read = std::string(operation) == "viRead";
        try {
            const ViStatus s = read ? Read(vi).status : viFlush(vi, 0);
            ADD_FAILURE() << "the call returned " << Hex(s);
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ("left the call", e.what());
        }
        EXPECT_EQ((std::vector<std::string>{"inner " + std::string(operation) + " " +
                                            Hex(read ? VI_ERROR_TMO : VI_ERROR_INV_MASK)}),
                  journal.Take())
            << "no handler runs after the one that threw";
        ASSERT_NE(0u, context);
        ViStatus status = 0;
        EXPECT_EQ(VI_ERROR_INV_OBJECT, viGetAttribute(context, VI_ATTR_STATUS, &status));
    }

    std::string reply;
    OnAnotherThread([&] {
        viSetAttribute(vi, VI_ATTR_TMO_VALUE, 5000);
        Write(vi, "*IDN?\n");
        reply = Read(vi).bytes;
    });
    EXPECT_EQ("Vyr,Loopback,0,1.0\n", reply);
    ViStatus disabled = 1;
    OnAnotherThread([&] { disabled = viDisableEvent(vi, VI_EVENT_EXCEPTION, VI_HNDLR); });
    EXPECT_EQ(VI_SUCCESS, disabled);
    ViStatus closed = 1;
    OnAnotherThread([&] { closed = viClose(vi); });
    EXPECT_EQ(VI_SUCCESS, closed);
}

// Another thread's close waits while a handler runs on the failing call's thread, and no
// handler runs once it has returned. The handler holds on until the close says that it
// waits for it (or, failing that, until the close has returned).
TEST_F(ExceptionEvents, ACloseFromAnotherThreadWaitsForAHandlerOnTheCallersThread)
{
    TraceLog trace;
    const std::string waits = WaitTrace("viClose", vi);
    std::mutex mutex;
    std::condition_variable cv;
    bool inside = false;
    std::atomic<bool> closed{false};
    bool closedWhileInside = true;
    journal.inner = [&](const std::string&) {
        {
            std::lock_guard<std::mutex> lock(mutex);
            inside = true;
            cv.notify_all();
        }
        EXPECT_TRUE(Eventually([&] { return trace.Has(waits) || closed; }, 20000));
        closedWhileInside = closed;
        journal.Add("inner returns");
    };
    std::thread closer([&] {
        {
            std::unique_lock<std::mutex> lock(mutex);
            cv.wait(lock, [&] { return inside; });
        }
        viClose(vi);
        journal.Add("closed");
        closed = true;
    });
    EXPECT_EQ(VI_ERROR_INV_MASK, viFlush(vi, 0));
    closer.join();
    EXPECT_FALSE(closedWhileInside);
    // The outer handler, later in the chain, ended with the session before it was reached.
    EXPECT_EQ((std::vector<std::string>{"inner viFlush " + Hex(VI_ERROR_INV_MASK), "inner returns",
                                        "closed"}),
              journal.Take());
    EXPECT_EQ(VI_ERROR_INV_OBJECT, viFlush(vi, 0));
    EXPECT_TRUE(journal.Take().empty());
}

} // namespace

} // namespace test_exception_events
