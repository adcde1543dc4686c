// The transaction gate and the layer's life cycle.
#include <QMetaMethod>
#include <QThread>
#include <atomic>
#include <thread>
#include <vector>

#include "plcfixture.h"

using plcsim::FaultKind;
using plcsim::FaultRule;

namespace {

// The members used below, such as plc, sim and rec, come from PlcFixture. Tests begin with an
// active layer; those that need it otherwise call close() first.
class Gate : public plctest::PlcFixture {};

// Pins the order and kind of the meta methods, which Qt lists as signals, slots and then
// invokables. A default argument added to one of them would also show here, since moc lists a
// further entry for the shorter call.
TEST(GateMeta, MetaObjectInOrder)
{
    const QStringList expected = {
        // signals
        "wr", "openPort", "closePort", "errorFound", "crChanged", "cyChanged", "cxChanged", "srChanged", "syChanged",
        "sxChanged", "ddChanged", "sync_start", "sync_progress", "sync_stop", "update_start", "update_stop",
        "portClosed", "portOpened", "activeChanged",
        // slots
        "activate", "deactivate",
        // invokables
        "do_sync", "do_update", "clr", "sync", "update", "start", "stop", "clear", "reset", "wait", "dt0", "dt1",
        "probe", "x", "y", "z", "ux", "uy", "uz", "sx", "sy", "sz", "openPlc", "closePlc", "init", "uninit", "get_CR",
        "update_CR", "set_CR", "get_CY", "update_CY", "set_CY", "get_CX", "update_CX", "set_CX", "get_SR",
        "update_SR", "set_SR", "get_SY", "update_SY", "set_SY", "get_SX", "update_SX", "set_SX", "get_DD",
        "update_DD", "set_DD", "update_DDS", "idle", "test", "panic"};
    const QMetaObject& mo = HmPlc::staticMetaObject;
    QStringList names;
    // Starting at methodOffset() leaves out what QObject itself contributes.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        names << QString::fromLatin1(mo.method(i).name());
    EXPECT_EQ(names, expected);
    // The loops below use fixed bounds of 19, 21 and 72, so a different count has to end the test
    // here.
    ASSERT_EQ(names.size(), 72);
    for (int i = 0; i < 19; ++i)
        EXPECT_EQ(mo.method(mo.methodOffset() + i).methodType(), QMetaMethod::Signal) << i;
    for (int i = 19; i < 21; ++i)
        EXPECT_EQ(mo.method(mo.methodOffset() + i).methodType(), QMetaMethod::Slot) << i;
    for (int i = 21; i < 72; ++i)
        EXPECT_EQ(mo.method(mo.methodOffset() + i).methodType(), QMetaMethod::Method) << i;
    // The lookup needs Qt's normalized type names. A missing signal gives index -1, whose method
    // has an empty name, and the comparison fails.
    EXPECT_EQ(QString(mo.method(mo.indexOfSignal("srChanged(ushort,uchar,bool)")).name()), "srChanged");
    EXPECT_GE(mo.indexOfMethod("set_DD(ushort,short)"), 0);
    EXPECT_GE(mo.indexOfMethod("update_DDS(ushort,ushort)"), 0);
    EXPECT_GE(mo.indexOfSignal("sync_progress(double)"), 0);
    ASSERT_EQ(mo.propertyCount() - mo.propertyOffset(), 1);
    const QMetaProperty p = mo.property(mo.propertyOffset());
    EXPECT_STREQ(p.name(), "active");
    EXPECT_FALSE(p.isWritable());
    EXPECT_EQ(QString(p.notifySignal().name()), "activeChanged");
}

// Parameter names are compared along with the types, because a QML signal handler can refer to
// them by name; renaming one in the header can break such a handler without a compile error.
TEST(GateMeta, SignalAndSlotSignatures)
{
    const QMetaObject& mo = HmPlc::staticMetaObject;
    const QStringList expected = {
        "wr(QByteArray ba)", "openPort(QString port)", "closePort()", "errorFound(QString text)",
        "crChanged(ushort cra,short crv)", "cyChanged(ushort cya,short cyv)", "cxChanged(ushort cxa,short cxv)",
        "srChanged(ushort ra,uchar bit,bool srv)", "syChanged(ushort ya,uchar bit,bool syv)",
        "sxChanged(ushort xa,uchar bit,bool sxv)", "ddChanged(ushort dda,short ddv)", "sync_start()",
        "sync_progress(double progress)", "sync_stop()", "update_start()", "update_stop()", "portClosed()",
        "portOpened()", "activeChanged()", "activate()", "deactivate()"};
    QStringList got;
    for (int i = 0; i < expected.size(); ++i) {
        const QMetaMethod m = mo.method(mo.methodOffset() + i);
        QStringList params;
        // Gives type, blank and name, such as "ushort cra", joined by commas without a blank.
        for (int p = 0; p < m.parameterCount(); ++p)
            params << QString::fromLatin1(m.parameterTypes().at(p) + ' ' + m.parameterNames().at(p));
        got << QString::fromLatin1(m.name()) + '(' + params.join(',') + ')';
    }
    EXPECT_EQ(got, expected);
}

TEST(GateLife, ConstructedLayerIsInactive)
{
    // Declared before the layer, so it is destroyed after it.
    testkit::SettingsEnv env;
    HmPlc plc;
    // Constructing the layer is enough to set the global pointer; init() has not been called here.
    EXPECT_EQ(plc_instance, &plc);
    EXPECT_FALSE(plc.active());
    plctest::Recorder rec(&plc);
    EXPECT_FALSE(plc.set_DD(1, 1));  // no transport yet: inactive first
    EXPECT_EQ(rec.errors(), QStringList{"plc is inactive."});
    // The image still took the value.
    EXPECT_EQ(plc.get_DD(1), 1);
}

TEST_F(Gate, InactiveCallsFailAtOnceEveryTime)
{
    ASSERT_TRUE(close());
    // Traffic from before the close must not count in the empty-transcript check at the end.
    sim.clear_transcript();
    rec->clear();
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(plc->update_DD(100));
    // Five refusals within a second show that an inactive layer does not sit out a reply timeout.
    EXPECT_LT(t.elapsed(), 1000);
    // The error is reported for each refused call, not just for the first one after the close.
    EXPECT_EQ(rec->errors(), QStringList({"plc is inactive.", "plc is inactive.", "plc is inactive.", "plc is inactive.", "plc is inactive."}));
    EXPECT_TRUE(sim.transcript().isEmpty());
}

TEST_F(Gate, ActiveChangedOnEveryDeactivate)
{
    ASSERT_TRUE(close());
    // Attached after the close, so it counts the two calls below and nothing earlier. The signal
    // comes even when the flag was already false; a receiver has to read active() rather than
    // assume a change.
    QSignalSpy spy(plc.get(), &HmPlc::activeChanged);
    plc->deactivate();
    plc->deactivate();
    EXPECT_EQ(spy.size(), 2);
    EXPECT_FALSE(plc->active());
}

TEST_F(Gate, ReopenAfterTimeout)
{
    QSignalSpy active(plc.get(), &HmPlc::activeChanged);
    FaultRule r;
    // The simulator gives no reply, so the call fails by timeout and the layer drops the link by
    // itself.
    r.kind = FaultKind::Silence;
    sim.add_fault(r);
    EXPECT_FALSE(plc->update_CR(50));
    // The link may go down after the failed call has returned, so this has to be waited for before
    // reopening.
    ASSERT_TRUE(wait_inactive());
    EXPECT_TRUE(rec->lines().contains("portClosed"));
    ASSERT_TRUE(open());
    EXPECT_TRUE(rec->lines().contains("portOpened"));
    // One change for going down and one for coming up; a lower bound is used because the signal
    // may repeat without a change.
    EXPECT_GE(active.size(), 2);
    sim.set_word(plcsim::Area::WR, 50, 0x0002);
    EXPECT_TRUE(plc->update_CR(50));
    EXPECT_EQ(plc->get_CR(50), 2);
}

TEST_F(Gate, ManyThreadsNeverOverlapOnTheLine)
{
    // At line speed, an overlap would show as replies in the wrong exchange.
    sim.set_baud(115200);
    // Eight threads with 20 rounds of one write and one read make 320 transactions.
    constexpr int kThreads = 8, kEach = 20;
    std::atomic<int> good{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                if (plc->set_DD(ushort(2000 + t), short(i + 1)))
                    ++good;
                if (plc->update_CR(ushort(10 * t)))
                    ++good;
            }
        });
    }
    // good counts successes, so a single failed call keeps it below 320 and the wait runs to its
    // limit.
    const bool done = testkit::wait_until([&] { return good.load() == 2 * kThreads * kEach; }, 60000);
    for (auto& th : threads)
        th.join();
    ASSERT_TRUE(done) << good.load();
    EXPECT_TRUE(rec->errors().isEmpty()) << rec->errors().join(" | ").toStdString();
    const auto t = sim.take_transcript();
    // Exactly one exchange per call: nothing lost and nothing sent twice.
    ASSERT_EQ(t.size(), 2 * kThreads * kEach);
    for (int i = 0; i < t.size(); ++i) {
        // Every request answered in full: an overlap would have mixed up replies
        // (surplus bytes, wrong echoes) and failed exchanges above.
        EXPECT_TRUE(t[i].reply.startsWith("%EE$")) << i;
        // Characters 4 and 5 hold the command, "WD" or "RC", in request and reply alike.
        EXPECT_EQ(t[i].request.mid(4, 2), t[i].reply.mid(4, 2)) << i;
        if (i > 0) {
            EXPECT_GT(t[i].t_us, t[i - 1].t_us);
        }
    }
    for (int th = 0; th < kThreads; ++th) {
        // The last round writes i + 1 = 20, so simulator and image must both end at kEach.
        EXPECT_EQ(sim.word(plcsim::Area::DT, 2000 + th), kEach);
        EXPECT_EQ(plc->get_DD(ushort(2000 + th)), kEach);
    }
}

namespace {
// Four threads writing their own registers through the gate until stopped.
// Shared state, so a thread left hanging cannot outlive what it touches.
class Callers {
public:
    // Starts four threads that write registers base to base + 3. The counters are captured as
    // shared pointers, by copy.
    Callers(HmPlc* layer, ushort base)
    {
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([layer, base, t, stop = stop_, calls = calls_, finished = finished_] {
                while (!*stop) {
                    // The result is ignored and failed calls are counted as well, so a rising
                    // count shows that calls return, not that they succeed.
                    layer->wdd(ushort(base + t), 1);
                    ++*calls;
                }
                ++*finished;
            });
        }
    }
    int calls() const { return calls_->load(); }
    // Stops them; true when all came back in time (a stuck one is detached,
    // so the test fails instead of hanging here).
    bool stop(int ms)
    {
        *stop_ = true;
        // The 4 must match the number of threads started in the constructor.
        const bool all_back = testkit::wait_until([&] { return finished_->load() == 4; }, ms);
        for (auto& th : threads) {
            if (all_back)
                th.join();
            else
                th.detach();
        }
        // Leaves the destructor nothing to do after an explicit stop.
        threads.clear();
        return all_back;
    }
    // Covers a test that ends early through a failed ASSERT: destroying a std::thread that is
    // still joinable would end the whole program.
    ~Callers()
    {
        if (!threads.empty())
            stop(10000);
    }

private:
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> calls_ = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> finished_ = std::make_shared<std::atomic<int>>(0);
    std::vector<std::thread> threads;
};
}  // namespace

TEST_F(Gate, CallersNeverHangWhenTheLinkGoesAway)
{
    Callers callers(plc.get(), 3000);
    // Waits for real traffic, so the close below hits callers that are in the middle of their
    // work.
    ASSERT_TRUE(testkit::wait_until([&] { return callers.calls() > 20; }, 5000));
    plc->closePlc();
    ASSERT_TRUE(wait_inactive());
    // Sampled once the layer is inactive, so the 200 further calls are counted from that point on.
    const int at_close = callers.calls();
    // Inactive calls fail at once, so the count keeps rising fast.
    EXPECT_TRUE(testkit::wait_until([&] { return callers.calls() > at_close + 200; }, 5000));
    // The callers must be gone before the reopen, or their writes would compete with the final
    // one.
    ASSERT_TRUE(callers.stop(10000));
    EXPECT_TRUE(rec->errors().contains("plc is inactive."));
    // Reopen: everything works again.
    ASSERT_TRUE(open());
    EXPECT_TRUE(plc->wdd(3000, 5));
}

TEST_F(Gate, LinkChangesNeverStrandACaller)
{
    // The link toggles under callers in flight; every call must come back
    // (true, or "plc is inactive."), none may wait for the gate's last resort.
    HmPlc* layer = plc.get();
    Callers callers(layer, 3100);
    // Toggled from a thread of its own, so a stranded caller fails the test
    // instead of blocking this one.
    auto toggled = std::make_shared<std::atomic<bool>>(false);
    std::thread toggler([=] {
        // Each pass ends with activate(), which is why the layer must be active afterwards. No
        // openPlc() is needed: the flag changes, and the port is still usable for the last write.
        for (int i = 0; i < 500; ++i) {
            layer->deactivate();
            layer->activate();
        }
        *toggled = true;
    });
    const bool toggles_done = testkit::wait_until([&] { return toggled->load(); }, 20000);
    if (toggles_done)
        toggler.join();
    else
        toggler.detach();
    ASSERT_TRUE(toggles_done);
    const int before = callers.calls();
    const bool still_moving = testkit::wait_until([&] { return callers.calls() > before + 50; }, 5000);
    // Three free callers could satisfy the count above while a fourth is stuck; stop() needs all
    // four back.
    ASSERT_TRUE(callers.stop(5000));
    EXPECT_TRUE(still_moving);
    EXPECT_TRUE(plc->active());
    EXPECT_TRUE(plc->wdd(3100, 2));
}

TEST_F(Gate, ReceiverOfErrorFoundMayCallThePlc)
{
    ASSERT_TRUE(close());
    std::atomic<int> nested{0};
    // A direct connection runs the handler inside the emission, on the thread of the failing call.
    // Calling the layer from there is the case under test.
    QObject::connect(plc.get(), &HmPlc::errorFound, plc.get(), [&](const QString&) {
        // The nested call fails too and enters the handler again: nested goes from 0 to 1 with a
        // call, then from 1 to 2 without one, which ends the recursion.
        if (nested++ == 0)
            plc->update_DD(7);  // would deadlock if the gate still held its lock
    }, Qt::DirectConnection);
    // Starts as true, so the false checked below has to come from the call.
    bool result = true;
    // Run on another thread with a time limit, so a deadlock shows as a failed test instead of
    // blocking this thread.
    ASSERT_TRUE(run_off_thread<bool>([&] { return plc->update_DD(6); }, &result, 5000));
    EXPECT_FALSE(result);
    EXPECT_EQ(nested.load(), 2);
}

TEST_F(Gate, UninitWhileActiveHasNoUnderlyingPlc)
{
    plc->uninit();
    EXPECT_TRUE(plc->active());  // uninit leaves the flag alone
    // The flag lets the call past the inactive check, so it fails one step later, with a different
    // error text.
    EXPECT_FALSE(plc->wdd(1, 1));
    EXPECT_EQ(rec->errors(), QStringList{"no underlying plc;"});
    plc->uninit();  // twice is harmless
}

TEST_F(Gate, SecondTransactionStartsAfterTheFirstReturned)
{
    // A slow first exchange: the second caller waits its turn on the gate.
    FaultRule r;
    // Holds back the answer to the first write alone; the write to 4001 does not match this rule.
    r.kind = FaultKind::Delay;
    r.delay_ms = 80;
    r.command = "WD";
    r.address = 4000;
    sim.add_fault(r);
    QElapsedTimer t;
    t.start();
    std::atomic<qint64> first_done{-1}, second_started{-1};
    std::thread a([&] {
        plc->wdd(4000, 1);
        first_done = t.elapsed();
    });
    // The second thread starts once the first request is in the transcript, which fixes the order
    // of the two.
    ASSERT_TRUE(testkit::wait_until([&] { return sim.transcript().size() == 1; }, 3000));
    std::thread b([&] {
        second_started = t.elapsed();
        plc->wdd(4001, 1);
    });
    a.join();
    b.join();
    const auto tr = sim.take_transcript();
    ASSERT_EQ(tr.size(), 2);
    EXPECT_TRUE(tr[0].request.contains("04000"));
    EXPECT_TRUE(tr[1].request.contains("04001"));
    // The second request reached the line only after the first reply had been sent.
    EXPECT_GE(tr[1].t_us - tr[0].t_us, 70000);
    EXPECT_TRUE(rec->errors().isEmpty());
}

}  // namespace
