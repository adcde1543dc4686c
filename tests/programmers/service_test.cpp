// The programmer service's life cycle with the real PLC layer on the PLC
// simulator and the programmer simulator.
#include <QCoreApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <gtest/gtest.h>

#include "hmsrv.h"
#include "kv_db.h"
#include "plcrig.h"
#include "sitekit.h"

namespace {

constexpr int kSecond = 40;

// Relay-word reads of WR r so far: each loop pass makes one.
int reads_of(const rig::Rig& rig, int word)
{
    int n = 0;
    for (const rig::PlcOp& op : rig.ops())
        n += op.command == "RCC" && op.area == 'R' && op.first == word && op.last == word;
    return n;
}

// activeChanged comes from a pool thread: count it in this thread, queued.
struct ChangeCount {
    explicit ChangeCount(HmSrv* srv)
    {
        QObject::connect(srv, &HmSrv::activeChanged, &ctx, [this] { ++n; });
    }
    QObject ctx;
    int n = 0;
};

class Service : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(r.ok());
        srv.init();
        progsim::SiteScript s;
        s.job_ms = 100;
        s.codes = {0, 0, 0, 0};
        for (const DeviceSite& site : device_sites)
            r.prog_sim.set_site(QString::fromLatin1(site.name), s);
    }
    void TearDown() override
    {
        srv.stop_srv();
        QThreadPool::globalInstance()->waitForDone(30000);
        srv.uninit();
    }
    bool all_sites_loop(int at_least)
    {
        return testkit::wait_until([&] {
            for (const DeviceSite& site : device_sites)
                if (reads_of(r, site.relay_base) < at_least)
                    return false;
            return true;
        }, 10000);
    }
    // No loop runs, and none that was queued starts one: a marker queued in
    // each worker's thread runs only once every srv() before it has returned,
    // and the site request words stay unread meanwhile.
    bool quiet()
    {
        const auto busy = [&] { return reads_of(r, 10) + reads_of(r, 20) + reads_of(r, 30) + reads_of(r, 40); };
        const int before = busy();
        auto drained = std::make_shared<std::atomic<int>>(0);
        for (Device* d : {srv.a1, srv.a2, srv.b1, srv.b2})
            QMetaObject::invokeMethod(d, [drained] { ++*drained; }, Qt::QueuedConnection);
        if (!testkit::wait_until([&] { return drained->load() == 4; }, 10000))
            return false;
        return busy() == before;
    }
    bool wait_active(bool want) { return testkit::wait_until([&] { return srv.active() == want; }, 20000); }

    rig::Rig r{kSecond};
    HmSrv srv;
};

TEST_F(Service, StartRunsFourSiteLoopsAndTheRefreshLoop)
{
    ChangeCount changed(&srv);
    EXPECT_FALSE(srv.active());
    srv.start_srv();
    ASSERT_TRUE(wait_active(true));
    EXPECT_TRUE(all_sites_loop(2));
    // The refresh job's reads, in their order, then WR 50.
    ASSERT_TRUE(testkit::wait_until([&] { return reads_of(r, 50) >= 1; }, 5000));
    QStringList job;
    for (const rig::PlcOp& op : r.ops()) {
        if (op.command == "RD" && op.first == op.last && op.first >= 32582 && op.first <= 32656)
            job << op.text();
        if (op.command == "RCC" && op.first == 50) {
            job << op.text();
            break;
        }
    }
    EXPECT_EQ(job, (QStringList{"RD D32582", "RD D32583", "RD D32584", "RD D32585", "RD D32588", "RD D32589",
                                "RD D32654", "RD D32655", "RD D32656", "RCC R50"}));
    EXPECT_TRUE(testkit::wait_until([&] { return changed.n == 1; }, 5000));
}

TEST_F(Service, StartTwiceQueuesOneLoopBehindTheOther)
{
    srv.start_srv();
    srv.start_srv();
    ASSERT_TRUE(wait_active(true));
    ASSERT_TRUE(all_sites_loop(3));
    QThreadPool::globalInstance()->waitForDone(5000);
    srv.stop_srv();
    ASSERT_TRUE(wait_active(false));
    // The second invocations find the stop and leave at once.
    EXPECT_TRUE(quiet());
}

TEST_F(Service, StartWhileATaskRunsIsDropped)
{
    ChangeCount changed(&srv);
    srv.service_mutex.lock();  // as a running start or stop task holds it
    srv.start_srv();
    srv.service_mutex.unlock();
    QThreadPool::globalInstance()->waitForDone(5000);
    EXPECT_FALSE(srv.active());
    EXPECT_TRUE(quiet());
    QCoreApplication::processEvents();
    EXPECT_EQ(changed.n, 0);
}

TEST_F(Service, StopDuringAJobWaitsForTheCycle)
{
    progsim::SiteScript s;
    s.job_ms = 30 * kSecond;
    s.codes = {0};
    r.prog_sim.set_site(QStringLiteral("A1"), s);
    QSignalSpy runs(&srv, &HmSrv::runFound);
    QSignalSpy results(&srv, &HmSrv::resultFound);
    srv.start_srv();
    ASSERT_TRUE(wait_active(true));
    r.offer(10, 1);
    ASSERT_TRUE(testkit::wait_until([&] { return runs.count() == 1; }, 10000));
    srv.stop_srv();
    // The stop has reached the worker, which still polls twice more after it.
    ASSERT_TRUE(testkit::wait_until([&] { return srv.a1->stop_requested(); }, 5000));
    const int polls = r.prog_sim.records(QStringLiteral("status"), QStringLiteral("A1")).size();
    ASSERT_TRUE(testkit::wait_until(
        [&] { return r.prog_sim.records(QStringLiteral("status"), QStringLiteral("A1")).size() >= polls + 2; }, 10000));
    // Still polling: the cycle runs to its end first, and a start meanwhile is dropped.
    EXPECT_TRUE(srv.active());
    EXPECT_TRUE(srv.busy_a1.load());
    srv.start_srv();
    ASSERT_TRUE(wait_active(false));
    r.withdraw(10);
    EXPECT_EQ(r.writes_to(13), 1);
    EXPECT_EQ(results.count(), 8);
    EXPECT_FALSE(srv.busy_a1.load());
    QThreadPool::globalInstance()->waitForDone(5000);
    EXPECT_FALSE(srv.active());
    EXPECT_TRUE(quiet());
}

TEST_F(Service, StopWhileInactiveStillReports)
{
    ChangeCount changed(&srv);
    srv.stop_srv();
    ASSERT_TRUE(testkit::wait_until([&] { return changed.n == 1; }, 5000));
    EXPECT_FALSE(srv.active());
}

TEST_F(Service, StartAfterStopRunsAgain)
{
    srv.start_srv();
    ASSERT_TRUE(wait_active(true));
    ASSERT_TRUE(all_sites_loop(1));
    QThreadPool::globalInstance()->waitForDone(5000);
    srv.stop_srv();
    ASSERT_TRUE(wait_active(false));
    QThreadPool::globalInstance()->waitForDone(5000);
    const int before = reads_of(r, 40);
    srv.start_srv();
    ASSERT_TRUE(wait_active(true));
    EXPECT_TRUE(testkit::wait_until([&] { return reads_of(r, 40) >= before + 2; }, 5000));
    EXPECT_TRUE(all_sites_loop(before + 2));
}

TEST_F(Service, PlcFaultStopsTheService)
{
    QObject::connect(r.plc.get(), &HmPlc::errorFound, &srv, &HmSrv::stop_srv);
    srv.start_srv();
    ASSERT_TRUE(wait_active(true));
    ASSERT_TRUE(all_sites_loop(1));
    plcsim::FaultRule f;
    f.kind = plcsim::FaultKind::ErrorReply;
    f.command = "RCC";
    f.error_code = 61;
    r.plc_sim.add_fault(f);
    EXPECT_TRUE(wait_active(false));
}

TEST_F(Service, RefreshLoopLogsEachPassAndItsEnd)
{
    rig::LogLines log;
    srv.start_srv();
    ASSERT_TRUE(wait_active(true));
    ASSERT_TRUE(testkit::wait_until([&] { return log.all().contains(QStringLiteral("debug: freshed")); }, 5000));
    QThreadPool::globalInstance()->waitForDone(5000);
    srv.stop_srv();
    ASSERT_TRUE(wait_active(false));
    // The stop does not wait for the refresh loop; it ends at its next check.
    EXPECT_TRUE(testkit::wait_until(
        [&] { return log.all().contains(QStringLiteral("debug: leaving: freshing loop.")); }, 5000));
    for (const char* site : {"A1", "A2", "B1", "B2"})
        EXPECT_TRUE(log.all().contains(QStringLiteral("debug: leaving: ") + QLatin1String(site))) << site;
}

TEST_F(Service, StatusAndFreshTasks)
{
    const int before = r.ops().size();
    srv.get_status_async();
    ASSERT_TRUE(testkit::wait_until([&] { return reads_of(r, 5) >= 1; }, 5000));
    QStringList seen;
    for (const rig::PlcOp& op : r.ops().mid(before))
        seen << op.text();
    EXPECT_EQ(seen, (QStringList{"RCC R4", "RCC R5"}));

    // Axes busy for a while: the re-reads wait for them.
    r.plc_sim.set_bit(plcsim::Area::WX, 2, 9, true);
    const int mark = r.ops().size();
    srv.fresh_async({});
    srv.fresh_async({32500, 70000});
    // Each task asks for the axes again and again while they are busy; a read
    // that did not wait would have come with the first of these.
    const auto axis_reads = [&] {
        int n = 0;
        for (const rig::PlcOp& op : r.ops().mid(mark))
            n += op.command == "RCC" && op.area == 'X' && op.first == 2;
        return n;
    };
    ASSERT_TRUE(testkit::wait_until([&] { return axis_reads() >= 6; }, 10000));
    for (const rig::PlcOp& op : r.ops().mid(mark))
        EXPECT_NE(op.command, QByteArray("RD")) << op.text().toStdString();
    r.plc_sim.set_bit(plcsim::Area::WX, 2, 9, false);
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QStringList with_list;
    for (const rig::PlcOp& op : r.ops().mid(mark)) {
        if (op.command == "RD")
            with_list << op.text();
    }
    // Both tasks read 100, 102, 104; the second then 32500 and 70000 as 16 bits.
    EXPECT_EQ(with_list.count(QStringLiteral("RD D100")), 2);
    EXPECT_EQ(with_list.count(QStringLiteral("RD D102")), 2);
    EXPECT_EQ(with_list.count(QStringLiteral("RD D104")), 2);
    EXPECT_EQ(with_list.count(QStringLiteral("RD D32500")), 1);
    EXPECT_EQ(with_list.count(QStringLiteral("RD D4464")), 1);
    EXPECT_EQ(with_list.size(), 8);
}

// The stop at shut-down lands while a start task holds the guard and is
// dropped; uninit must still end the loops and the threads.
TEST(ServiceShutdown, UninitEndsEvenWhenTheStopWasDropped)
{
    rig::Rig r{kSecond};
    ASSERT_TRUE(r.ok());
    auto srv = std::make_unique<HmSrv>();
    srv->init();
    srv->start_srv();  // posted: the guard is free
    srv->service_mutex.lock();
    srv->stop_srv();  // dropped, as at shut-down with a task running
    srv->service_mutex.unlock();
    ASSERT_TRUE(testkit::wait_until([&] { return srv->active(); }, 5000));
    ASSERT_TRUE(testkit::wait_until([&] { return reads_of(r, 10) >= 1; }, 5000));

    std::atomic<bool> done{false};
    HmSrv* s = srv.get();
    std::unique_ptr<QThread> t(QThread::create([s, &done] {
        s->uninit();
        done = true;
    }));
    t->start();
    const bool ended = testkit::wait_until([&] { return done.load(); }, 15000);
    ASSERT_TRUE(ended) << "uninit did not end";
    t->wait(1000);
    EXPECT_EQ(srv->thread_a1, nullptr);
    EXPECT_EQ(srv->thread_fresh, nullptr);
    QThreadPool::globalInstance()->waitForDone(5000);
    // A start after shut-down began changes nothing.
    srv->start_srv();
    QThreadPool::globalInstance()->waitForDone(5000);
}

}  // namespace

namespace {

QStringList methods_of(const QMetaObject& mo)
{
    QStringList out;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
        const QMetaMethod m = mo.method(i);
        out << QString::fromLatin1(m.methodType() == QMetaMethod::Signal ? "signal " : "slot ")
                + QString::fromLatin1(m.methodSignature());
    }
    return out;
}

// The interface and the service's connections go by these names, in this order.
TEST(ServiceMeta, MetaObjectOrder)
{
    EXPECT_EQ(methods_of(HmSrv::staticMetaObject),
              (QStringList{"signal need_refresh()", "signal need_a1()", "signal need_a2()", "signal need_b1()",
                           "signal need_b2()", "signal errorFound(QString)", "signal resultFound(QString,QString,int)",
                           "signal runFound(QString)", "signal started()", "signal stopped()", "signal activeChanged()",
                           "slot start_srv()", "slot stop_srv()", "slot fresh_async(QList<int>)",
                           "slot get_status_async()"}));
    const QMetaObject& mo = HmSrv::staticMetaObject;
    ASSERT_EQ(mo.propertyCount() - mo.propertyOffset(), 1);
    const QMetaProperty p = mo.property(mo.propertyOffset());
    EXPECT_STREQ(p.name(), "active");
    EXPECT_STREQ(p.typeName(), "bool");
    EXPECT_FALSE(p.isWritable());
    EXPECT_EQ(QByteArray(p.notifySignal().name()), QByteArray("activeChanged"));

    EXPECT_EQ(methods_of(Device::staticMetaObject),
              (QStringList{"signal errorFound(QString)", "signal resultFound(QString,QString,int)",
                           "signal runFound(QString)", "slot srv()", "slot wit()"}));
    EXPECT_EQ(methods_of(Fresh::staticMetaObject),
              (QStringList{"signal indexChanged()", "signal errorFound(QString)", "slot fresh()"}));
}

}  // namespace
