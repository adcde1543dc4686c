// Full production cycle: the real PLC layer against the PLC simulator's
// machine model, the real service against the programmer simulator.
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QThreadPool>
#include <algorithm>
#include <random>
#include <gtest/gtest.h>

#include "hmsrv.h"
#include "kv_db.h"
#include "plcrig.h"
#include "plcsim_machine.h"
#include "sitekit.h"

namespace {

struct SitePlan {
    const char* name;
    int r, d;
    quint16 mask;
    int job_ms;           // -1: never ends (times out)
    QList<int> codes;
    quint16 pass;         // what the worker must hand back
    QList<int> results;   // S1..S8
};

TEST(ProductionCycle, FourSitesEndToEnd)
{
    constexpr int kSecond = 100;
    rig::Rig r{kSecond};
    ASSERT_TRUE(r.ok());
    plcsim::MachineConfig mc;
    mc.place_ms = 150;
    mc.sort_ms = 60000;  // one cycle per site in this test
    plcsim::Machine* machine = r.plc_sim.enable_machine(mc);
    ASSERT_NE(machine, nullptr);
    db_set_g(QStringLiteral("CONF"), QStringLiteral("run_time_out"), QStringLiteral("4"));
    rig::Timeline timeline(r);

    const SitePlan plans[4] = {
        {"A1", 10, 32590, 0x0F, 250, {0, 7, 0, 0}, 0x0D, {0, 7, 0, 0, -1, -1, -1, -1}},
        {"A2", 20, 32606, 0x05, 150, {0, 0, 3, 0}, 0x01, {0, 0, 3, 0, -1, -1, -1, -1}},
        {"B1", 30, 32622, 0xFF, 300, {0, 0, 0, 0, 0, 0, 0, 0}, 0xFF, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"B2", 40, 32638, 0x01, -1, {0}, 0x00, {-1, -1, -1, -1, -1, -1, -1, -1}},
    };
    for (const SitePlan& p : plans) {
        progsim::SiteScript s;
        s.job_ms = p.job_ms;
        s.codes = p.codes;
        r.prog_sim.set_site(QString::fromLatin1(p.name), s);
    }

    HmSrv srv;
    srv.init();
    QObject::connect(r.plc.get(), &HmPlc::errorFound, &srv, &HmSrv::stop_srv);
    QSignalSpy results(&srv, &HmSrv::resultFound);
    QSignalSpy runs(&srv, &HmSrv::runFound);
    QSignalSpy errors(&srv, &HmSrv::errorFound);

    // As the interface does: socket enables, the service, then Start (R 50.1).
    for (const SitePlan& p : plans)
        ASSERT_TRUE(r.plc->set_CR(ushort(p.r + 1), short(p.mask)));
    srv.start_srv();
    ASSERT_TRUE(testkit::wait_until([&] { return srv.active(); }, 5000));
    ASSERT_TRUE(r.plc->set_SR(50, 1, true));

    ASSERT_TRUE(testkit::wait_until([&] {
        for (int s = 0; s < 4; ++s)
            if (machine->cycles(s) < 1)
                return false;
        return true;
    }, 30000)) << machine->actions().join(QLatin1Char('\n')).toStdString();

    // The counters reach the image through the idle reads and the refresh job.
    // A1 3 passed 1 failed, A2 1/1, B1 8/0, B2 0/1.
    EXPECT_TRUE(testkit::wait_until([&] {
        return r.plc->get_DD(32654) == 12 && r.plc->get_DD(32655) == 3 && r.plc->get_DD(32593) == 1
            && r.plc->get_DD(32606 + 5) == 1 && r.plc->get_DD(32622 + 14) == 1 && r.plc->get_DD(32638 + 1) == 1;
    }, 10000));
    EXPECT_EQ(r.plc->get_DD(32590), 1);   // A1 S1 pass
    EXPECT_EQ(r.plc->get_DD(32592), 0);   // A1 S2 pass count stays
    EXPECT_EQ(r.plc->get_DD(32594), 1);   // A1 S3 pass
    EXPECT_EQ(r.plc->get_DD(32606), 1);   // A2 S1 pass
    EXPECT_EQ(r.plc->get_DD(32638), 0);   // B2 S1: no pass from a timed-out job

    // A PLC fault stops the service.
    plcsim::FaultRule f;
    f.kind = plcsim::FaultKind::ErrorReply;
    f.command = "RCC";
    f.error_code = 61;
    r.plc_sim.add_fault(f);
    EXPECT_TRUE(testkit::wait_until([&] { return !srv.active(); }, 20000));
    QThreadPool::globalInstance()->waitForDone(10000);

    // Per site: the handshake order with the HTTP requests in between.
    QVector<progsim::Record> run_recs, op_recs;
    for (const SitePlan& p : plans) {
        const QString site = QString::fromLatin1(p.name);
        QStringList want{QStringLiteral("RCC R%1").arg(p.r), QStringLiteral("WCC R%1=0").arg(p.r + 4),
                         QStringLiteral("RCC R%1").arg(p.r + 2), QStringLiteral("run mask=%1").arg(p.mask),
                         QStringLiteral("status")};
        if (p.job_ms < 0)
            want << QStringLiteral("WCS R5.10=1") << QStringLiteral("WCS R5.10=0");
        want << QStringLiteral("opinfo") << QStringLiteral("WCC R%1=%2").arg(p.r + 4).arg(p.pass)
             << QStringLiteral("WCC R%1=%2").arg(p.r + 3).arg(p.mask);
        int polls = 0;
        EXPECT_EQ(rig::cycle_slice(timeline.site(p.r, site, &polls), p.r), want) << p.name;
        EXPECT_GE(polls, 1) << p.name;
        const auto rr = r.prog_sim.records(QStringLiteral("run"), site);
        const auto oo = r.prog_sim.records(QStringLiteral("opinfo"), site);
        ASSERT_EQ(rr.size(), 1) << p.name;
        ASSERT_EQ(oo.size(), 1) << p.name;
        EXPECT_EQ(rr[0].query, QStringLiteral("mask=%1").arg(p.mask));
        run_recs << rr[0];
        op_recs << oo[0];
    }
    // The four jobs ran at the same time.
    qint64 last_run = 0, first_opinfo = LLONG_MAX;
    for (const auto& x : run_recs)
        last_run = std::max(last_run, x.t_ms);
    for (const auto& x : op_recs)
        first_opinfo = std::min(first_opinfo, x.t_ms);
    EXPECT_LT(last_run, first_opinfo);

    // The alarm pulse of the time-out lasted about one (scaled) second.
    qint64 on = -1, off = -1;
    for (const rig::PlcOp& op : r.ops()) {
        if (op.command == "WCS" && op.first == 5 && op.bit == 10)
            (op.value ? on : off) = op.t_us;
    }
    ASSERT_GE(on, 0);
    ASSERT_GT(off, on);
    EXPECT_GE((off - on) / 1000, kSecond * 9 / 10);
    EXPECT_LE((off - on) / 1000, kSecond * 10);

    // The signals, site by site in cell order.
    EXPECT_EQ(runs.count(), 4);
    QMap<QString, QList<int>> got;
    for (const QList<QVariant>& a : results)
        got[a[0].toString()] << a[2].toInt();
    for (const SitePlan& p : plans)
        EXPECT_EQ(got.value(QString::fromLatin1(p.name)), p.results) << p.name;
    QStringList texts;
    for (const QList<QVariant>& a : errors)
        texts << a[0].toString();
    EXPECT_TRUE(texts.contains(QStringLiteral("B2 timeout (4)")));
    srv.uninit();
}

// ---- many cycles with faults at random ---------------------------------------

// What the programmer of site `s` reports for its job `job`: per socket a pass
// (0) or a code naming site, job and socket, and now and then no code at all.
QMap<int, int> job_codes(unsigned seed, int s, int job)
{
    std::mt19937 g(seed + 1000003u * unsigned(s) + 7919u * unsigned(job));
    QMap<int, int> codes;
    for (int k = 1; k <= 8; ++k) {
        const unsigned roll = g() % 100;
        if (roll < 15)
            continue;  // a gap
        codes.insert(k, roll < 55 ? 0 : (s + 1) * 100000 + job * 10 + k);
    }
    return codes;
}

QByteArray codes_body(const QMap<int, int>& codes)
{
    QJsonObject o;
    for (auto it = codes.cbegin(); it != codes.cend(); ++it)
        o.insert(QStringLiteral("S%1").arg(it.key()), it.value());
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Length of job `job` in ms at the scaled second; -1 (never ends) now and then.
int job_length(unsigned seed, int s, int job, int second_ms)
{
    std::mt19937 g(seed * 31u + 104729u * unsigned(s) + 13u * unsigned(job));
    if (g() % 10 == 0)
        return -1;
    return int(g() % unsigned(4 * second_ms));
}

quint16 zeros_of(const QMap<int, int>& codes)
{
    quint16 m = 0;
    for (auto it = codes.cbegin(); it != codes.cend(); ++it)
        if (it.value() == 0)
            m |= quint16(1u << (it.key() - 1));
    return m;
}

TEST(ProductionCycle, RandomFaultsNeverPassADeviceWithoutItsOwnZero)
{
    const unsigned seed = qEnvironmentVariableIsSet("E2E_SEED") ? qEnvironmentVariable("E2E_SEED").toUInt() : 20261231u;
    SCOPED_TRACE("seed " + std::to_string(seed) + " (E2E_SEED repeats a run)");
    constexpr int kSecond = 50;
    constexpr int kCycles = 10;  // per site
    constexpr int kLimit = 12;   // run_time_out, seconds
    rig::Rig r{kSecond};
    ASSERT_TRUE(r.ok());
    plcsim::MachineConfig mc;
    mc.manual = true;  // the test offers the masks
    plcsim::Machine* machine = r.plc_sim.enable_machine(mc);
    ASSERT_NE(machine, nullptr);
    db_set_g(QStringLiteral("CONF"), QStringLiteral("run_time_out"), QString::number(kLimit));

    const char* const sites[4] = {"A1", "A2", "B1", "B2"};
    for (int s = 0; s < 4; ++s) {
        progsim::SiteScript script;
        script.opinfo_for_job = [seed, s](int job) { return codes_body(job_codes(seed, s, job)); };
        script.job_ms_for_job = [seed, s](int job) { return job_length(seed, s, job, kSecond); };
        r.prog_sim.set_site(QString::fromLatin1(sites[s]), script);
    }
    // One request in five meets a fault; never more than two status polls of
    // a site in a row, so a job that ends in time is always seen to end.
    std::mt19937 fault_rng(seed);
    QHash<QString, int> status_faults_in_a_row;
    r.prog_sim.set_fault_picker([&](const progsim::Record& rec, progsim::FaultRule* f) {
        if (rec.endpoint != QLatin1String("run") && rec.endpoint != QLatin1String("status")
            && rec.endpoint != QLatin1String("opinfo"))
            return false;
        int& row = status_faults_in_a_row[rec.site];
        const bool status = rec.endpoint == QLatin1String("status");
        if (fault_rng() % 5 != 0 || (status && row >= 2)) {
            if (status)
                row = 0;
            return false;
        }
        if (status)
            ++row;
        static const char* const status_bodies[] = {"busy", "{}", "{\"status\":\"1\"}", "{\"status\":1.5}", "[1]"};
        static const char* const other_bodies[] = {"busy", "fail", "[1]", "{\"S1\":"};
        switch (fault_rng() % 4) {
        case 0:
            f->kind = progsim::FaultKind::HttpStatus;
            f->http_status = fault_rng() % 2 ? 500 : 503;
            break;
        case 1:
            f->kind = progsim::FaultKind::Body;
            f->body = status ? status_bodies[fault_rng() % 5] : other_bodies[fault_rng() % 4];
            break;
        case 2: f->kind = progsim::FaultKind::CloseNoAnswer; break;
        default: f->kind = progsim::FaultKind::ResetMidBody; break;
        }
        return true;
    });

    HmSrv srv;
    srv.init();
    QSignalSpy results(&srv, &HmSrv::resultFound);
    srv.start_srv();
    ASSERT_TRUE(testkit::wait_until([&] { return srv.active(); }, 5000));

    std::mt19937 mask_rng(seed ^ 0x5a5a5a5au);
    int offered[4] = {0, 0, 0, 0};
    const bool all_done = testkit::wait_until([&] {
        bool done = true;
        for (int s = 0; s < 4; ++s) {
            if (machine->cycles(s) == offered[s] && offered[s] < kCycles) {
                r.offer(10 + 10 * s, quint16(1 + mask_rng() % 255));
                ++offered[s];
            }
            done = done && machine->cycles(s) >= kCycles;
        }
        return done;
    }, 50000);
    srv.stop_srv();
    ASSERT_TRUE(testkit::wait_until([&] { return !srv.active(); }, 20000));
    QThreadPool::globalInstance()->waitForDone(10000);
    QCoreApplication::processEvents();
    srv.uninit();
    ASSERT_TRUE(all_done) << machine->actions().join(QLatin1Char('\n')).toStdString();

    // Per site: the machine's record of each cycle, the results in signal order.
    QMap<QString, QList<QMap<QString, int>>> signalled;
    for (const QList<QVariant>& a : results) {
        auto& cycles = signalled[a[0].toString()];
        if (a[1].toString() == QLatin1String("S1"))
            cycles.append(QMap<QString, int>());
        ASSERT_FALSE(cycles.isEmpty());
        cycles.last().insert(a[1].toString(), a[2].toInt());
    }
    static const QRegularExpression done_re(QStringLiteral("^(\\w\\d) done: mask 0x([0-9a-f]{4}) pass 0x([0-9a-f]{4})"));
    QMap<QString, QList<std::pair<quint16, quint16>>> handed_back;
    for (const QString& line : machine->actions()) {
        EXPECT_FALSE(line.contains(QLatin1String("echo"))) << line.toStdString();
        const auto m = done_re.match(line);
        if (m.hasMatch())
            handed_back[m.captured(1)].append({quint16(m.captured(2).toUInt(nullptr, 16)),
                                               quint16(m.captured(3).toUInt(nullptr, 16))});
    }

    int checked_own_codes = 0;
    for (int s = 0; s < 4; ++s) {
        const QString site = QString::fromLatin1(sites[s]);
        SCOPED_TRACE(sites[s]);
        const auto runs = r.prog_sim.records(QStringLiteral("run"), site);
        const auto opinfos = r.prog_sim.records(QStringLiteral("opinfo"), site);
        // One run and one opinfo per cycle, never a second try.
        ASSERT_GE(runs.size(), kCycles);
        ASSERT_EQ(opinfos.size(), runs.size());
        ASSERT_GE(handed_back[site].size(), kCycles);
        ASSERT_GE(signalled[site].size(), kCycles);
        for (int i = 0; i < kCycles; ++i) {
            SCOPED_TRACE("cycle " + std::to_string(i + 1));
            const auto [mask, pass] = handed_back[site][i];
            ASSERT_EQ(runs[i].mask, mask);
            const int job = runs[i].job;  // 0: the programmer started nothing
            const QMap<int, int> own = job ? job_codes(seed, s, job) : QMap<int, int>();
            // A pass only where this cycle's own job reported 0 on an offered socket.
            EXPECT_EQ(pass & ~(mask & zeros_of(own)), 0) << std::hex << "pass " << pass << " mask " << mask;
            const QMap<QString, int>& got = signalled[site][i];
            for (auto it = got.cbegin(); it != got.cend(); ++it) {
                if (it.value() != -1) {
                    const int k = it.key().mid(1).toInt();
                    EXPECT_TRUE(own.contains(k) && own.value(k) == it.value())
                        << it.key().toStdString() << "=" << it.value() << " is not this job's code";
                }
            }
            const bool ends = job && job_length(seed, s, job, kSecond) >= 0;
            if (job && !ends) {
                for (auto it = got.cbegin(); it != got.cend(); ++it)
                    EXPECT_EQ(it.value(), -1) << it.key().toStdString();
            }
            // A job that ended in time reports its own codes, unless opinfo itself failed.
            if (ends && opinfos[i].fault.isEmpty()) {
                EXPECT_EQ(opinfos[i].job, job) << "opinfo read before the job ended";
                QMap<QString, int> want;
                for (int k = 1; k <= 8; ++k)
                    want.insert(QStringLiteral("S%1").arg(k), own.value(k, -1));
                EXPECT_EQ(got, want);
                EXPECT_EQ(pass, mask & zeros_of(own));
                ++checked_own_codes;
            }
        }
    }
    // The faults left enough clean cycles to check against their own codes.
    EXPECT_GE(checked_own_codes, kCycles);
}

// The one run at the real one-second beat: poll spacing and the 1 s pulse.
TEST(ProductionCycle, RealTimingTimeout)
{
    rig::Rig r{1000};
    ASSERT_TRUE(r.ok());
    db_set_g(QStringLiteral("CONF"), QStringLiteral("run_time_out"), QStringLiteral("1"));
    progsim::SiteScript s;
    s.job_ms = -1;
    r.prog_sim.set_site(QStringLiteral("A1"), s);
    rig::SiteWorker w(QStringLiteral("A1"), 10, 32590);
    w.start();
    r.offer(10, 1);
    ASSERT_TRUE(testkit::wait_until([&] { return r.writes_to(13) >= 1; }, 15000));
    r.withdraw(10);
    ASSERT_TRUE(w.stop());

    const auto run = r.prog_sim.records(QStringLiteral("run"));
    const auto polls = r.prog_sim.records(QStringLiteral("status"));
    ASSERT_EQ(run.size(), 1);
    // run, 1 s, poll, 1 s: 2 s > 1 s, so the time-out comes at the first check.
    ASSERT_EQ(polls.size(), 1);
    EXPECT_GE(polls[0].t_ms - run[0].t_ms, 950);
    EXPECT_LE(polls[0].t_ms - run[0].t_ms, 1800);
    qint64 on = -1, off = -1;
    for (const rig::PlcOp& op : r.ops())
        if (op.command == "WCS" && op.first == 5 && op.bit == 10)
            (op.value ? on : off) = op.t_us;
    ASSERT_GE(on, 0);
    ASSERT_GT(off, on);
    EXPECT_GE((off - on) / 1000, 950);
    EXPECT_LE((off - on) / 1000, 1800);
    EXPECT_EQ(w.rec.with_prefix(QStringLiteral("error ")), QStringList{"A1 timeout (1)"});
}

}  // namespace
