// The event library on its own: targets, direct delivery, copies of outputs and the
// general event types.
#include "framework/core/Events.h"
#include "platform/os.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace test_events {

using Plexcast::EventHandler;
using Vyr::ProcessCompletionEvent;
using Vyr::ProcessProgressEvent;
using Vyr::ProcessStatusEvent;

namespace {

// Has no lock, so a test may read it only on the raising thread or after joining that thread. Only
// OnCode records the thread it ran on.
struct Listener
{
    std::vector<int> codes;
    std::vector<std::string> texts;
    std::vector<int> percents;
    std::uint32_t thread = 0;

    void OnCode(const ProcessCompletionEvent& e)
    {
        codes.push_back(e.code);
        thread = Vyr::Platform::CurrentThreadId();
    }
    void OnText(const ProcessStatusEvent& e) { texts.push_back(e.text); }
    void OnPercent(const ProcessProgressEvent& e) { percents.push_back(e.percent); }
};

struct Base
{
    virtual ~Base() = default;
    virtual void On(const Plexcast::NotifyEvent&) { which = "base"; }
    std::string which;
};

struct Derived : Base
{
    void On(const Plexcast::NotifyEvent&) override { which = "derived"; }
};

// Counts how often the event is copied.
struct CountingEvent : Plexcast::Event
{
    // Shared by every instance and kept between tests, so a test must set it to zero before it
    // counts.
    static inline std::atomic<int> copies{0};
    CountingEvent() = default;
    CountingEvent(const CountingEvent&) : Plexcast::Event() { ++copies; }
};

// A synchroniser that keeps what it is given, to look at what Fire hands over.
struct KeepingSynchronizer : Plexcast::EventSynchronizerIntf
{
    std::vector<Plexcast::EventDelivery> kept;
    // Stores the delivery without calling the listener. A test can thus look at the hand-over on
    // its own and make the call by hand later.
    bool Submit(Plexcast::EventDelivery d) override
    {
        kept.push_back(std::move(d));
        return true;
    }
    // The clone starts with an empty list, so what a copied output raises never shows up in the
    // original's list.
    EventSynchronizerIntf* Clone() const override { return new KeepingSynchronizer(); }
};

} // namespace

TEST(EventHandler, UnconnectedOutputDropsTheEvent)
{
    EventHandler<ProcessCompletionEvent> out;
    EXPECT_FALSE(out.IsConnected());
    out.Fire(ProcessCompletionEvent(1)); // nothing to call, nothing to crash

    // The output takes over the synchroniser, so this pointer is for looking inside and must not
    // be deleted here.
    auto* sync = new KeepingSynchronizer();
    EventHandler<CountingEvent> queued(EventHandler<CountingEvent>::Thunked, sync);
    CountingEvent::copies = 0;
    queued.Fire(CountingEvent());
    // With no listener the event is dropped before any work is done for it: no copy is made and
    // nothing is submitted.
    EXPECT_EQ(0, CountingEvent::copies.load());
    EXPECT_TRUE(sync->kept.empty());
}

TEST(EventHandler, DirectOutputRunsTheListenerOnTheRaisingThreadBeforeFireReturns)
{
    Listener l;
    EventHandler<ProcessCompletionEvent> out;
    out.Connect(&l, &Listener::OnCode);
    std::uint32_t worker = 0;
    std::size_t seenAfterFire = 0;
    std::thread([&] {
        worker = Vyr::Platform::CurrentThreadId();
        out.Fire(ProcessCompletionEvent(42));
        // Read on the worker straight after Fire, which shows that the listener had already run by
        // then. Reading the size after the join could not tell that apart from a late delivery.
        seenAfterFire = l.codes.size();
    }).join();
    EXPECT_EQ(1u, seenAfterFire);
    EXPECT_EQ(std::vector<int>{42}, l.codes);
    EXPECT_EQ(worker, l.thread);
}

TEST(EventHandler, ConnectingAgainReplacesTheListener)
{
    Listener first, second;
    EventHandler<ProcessCompletionEvent> out;
    out.Connect(&first, &Listener::OnCode);
    // An output holds one listener, so the second Connect replaces the first instead of adding to
    // it.
    out.Connect(&second, &Listener::OnCode);
    out.Fire(ProcessCompletionEvent(5));
    EXPECT_TRUE(first.codes.empty());
    EXPECT_EQ(std::vector<int>{5}, second.codes);
    out.Disconnect();
    EXPECT_FALSE(out.IsConnected());
    out.Fire(ProcessCompletionEvent(6));
    EXPECT_EQ(std::vector<int>{5}, second.codes);
}

TEST(EventHandler, VirtualListenerMemberReachesTheOverride)
{
    Derived d;
    EventHandler<Plexcast::NotifyEvent> out;
    // Binds a Base member pointer to a Derived object. The call through it still goes by the
    // virtual table, so the override runs.
    out.Connect<Base>(&d, &Base::On);
    out.Fire(Plexcast::NotifyEvent());
    EXPECT_EQ("derived", d.which);
}

TEST(EventHandler, QueuedRaiseHandsOverAHeapCopyAndItsHandler)
{
    Listener l;
    auto* sync = new KeepingSynchronizer();
    EventHandler<ProcessStatusEvent> out(EventHandler<ProcessStatusEvent>::Thunked, sync);
    out.Connect(&l, &Listener::OnText);
    // The event is a temporary that dies at the end of this statement, so the queue needs a copy
    // of its own. The call by hand below reads its text from that copy.
    out.Fire(ProcessStatusEvent("queued"));
    ASSERT_EQ(1u, sync->kept.size());
    EXPECT_TRUE(l.texts.empty());
    // The record holds the address of the output itself, so the output has to exist for as long as
    // the record may be called.
    EXPECT_EQ(&out, sync->kept[0].handler);
    sync->kept[0].handler->Call(*sync->kept[0].event);
    EXPECT_EQ(std::vector<std::string>{"queued"}, l.texts);
}

TEST(EventHandler, CopyKeepsModeAndListenerWithASynchroniserOfItsOwn)
{
    Listener l;
    auto* sync = new KeepingSynchronizer();
    EventHandler<ProcessCompletionEvent> out(EventHandler<ProcessCompletionEvent>::Thunked, sync);
    out.Connect(&l, &Listener::OnCode);
    EventHandler<ProcessCompletionEvent> copy(out);
    EXPECT_EQ(EventHandler<ProcessCompletionEvent>::Thunked, copy.GetMode());
    copy.Fire(ProcessCompletionEvent(9));
    EXPECT_TRUE(sync->kept.empty()); // went to the copy's own synchroniser
    // The copy has its own connection, so disconnecting the original leaves it in place.
    out.Disconnect();
    EXPECT_TRUE(copy.IsConnected());

    EventHandler<ProcessCompletionEvent> direct;
    direct.Connect(&l, &Listener::OnCode);
    EventHandler<ProcessCompletionEvent> directCopy = direct;
    directCopy.Fire(ProcessCompletionEvent(3));
    // Code 9 is absent because it still sits uncalled in the copy's synchroniser.
    EXPECT_EQ(std::vector<int>{3}, l.codes);
}

TEST(EventHandler, SwitchingToDirectDeliveryDropsTheSynchroniser)
{
    Listener l;
    auto* sync = new KeepingSynchronizer();
    EventHandler<ProcessCompletionEvent> out(EventHandler<ProcessCompletionEvent>::Thunked, sync);
    out.Connect(&l, &Listener::OnCode);
    // After this call sync dangles and must not be touched. The listener stays connected, as the
    // next raise shows.
    out.SetDirectDelivery(); // deletes sync
    EXPECT_EQ(EventHandler<ProcessCompletionEvent>::Direct, out.GetMode());
    out.Fire(ProcessCompletionEvent(11));
    EXPECT_EQ(std::vector<int>{11}, l.codes);
}

TEST(GeneralEvents, CarryTheirValuesUnchanged)
{
    Listener l;
    EventHandler<ProcessProgressEvent> progress;
    EventHandler<ProcessStatusEvent> status;
    EventHandler<ProcessCompletionEvent> completion;
    progress.Connect(&l, &Listener::OnPercent);
    status.Connect(&l, &Listener::OnText);
    completion.Connect(&l, &Listener::OnCode);
    for (int p : {0, 37, 100})
        progress.Fire(ProcessProgressEvent(p));
    // The length is passed because the text holds a zero byte, at which a plain C string would
    // end. The byte 0xff cannot occur in UTF-8, so a conversion on the way would show.
    const std::string bytes("a\0b\xff\xc2\xb5", 6);
    for (const std::string& t : {std::string(), bytes, std::string("Timeout error")})
        status.Fire(ProcessStatusEvent(t));
    for (int c : {0, -1, 0x7fffffff})
        completion.Fire(ProcessCompletionEvent(c));
    EXPECT_EQ((std::vector<int>{0, 37, 100}), l.percents);
    EXPECT_EQ((std::vector<std::string>{"", bytes, "Timeout error"}), l.texts);
    EXPECT_EQ((std::vector<int>{0, -1, 0x7fffffff}), l.codes);
}

} // namespace test_events
