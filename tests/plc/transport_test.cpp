// The serial transport through the whole stack: gate, transport thread,
// pseudo-terminal, simulator, with faults injected on the far end.
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QFile>
#include <QMetaMethod>
#include <QDeadlineTimer>
#include <QThread>
#include <spdlog/sinks/rotating_file_sink.h>

#include "fp0r.h"
#include "hmlog.h"
#include "kv_db.h"
#include "plcfixture.h"
#include "plctexts.h"
#include "scriptedpeer.h"

using plcsim::FaultKind;
using plcsim::FaultRule;

namespace {

FaultRule rule(FaultKind kind, int bytes = 0, int delay_ms = 0, int error_code = 0)
{
    FaultRule r;
    r.kind = kind;
    r.command = "WD";
    r.bytes = bytes;
    r.delay_ms = delay_ms;
    r.error_code = error_code;
    return r;
}

struct FaultCase {
    const char* name;
    FaultRule rule;
    const char* bcc;           // CONF/BCC; null = not set
    bool result;
    bool stays_active;
    const char* error_prefix;  // null = no errorFound
    int min_ms, max_ms;        // band of the call's elapsed time
    QStringList rw_errors;     // starts of the "rw" records at error level and above, in order
};

class TransportFaults : public plctest::PlcFixture, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(TransportFaults, EndsAsTheDeadlinesSay)
{
    const FaultCase& c = GetParam();
    if (c.bcc)
        db_set_g("CONF", "BCC", c.bcc);
    sim.add_fault(c.rule);
    QStringList rw_errors;
    {
        plctest::LogCapture cap;
        QElapsedTimer t;
        t.start();
        const bool ok = plc->wdd(32496, 1000);
        const qint64 ms = t.elapsed();
        EXPECT_EQ(ok, c.result);
        EXPECT_GE(ms, c.min_ms);
        EXPECT_LE(ms, c.max_ms);
        if (c.stays_active) {
            // A later exchange on the same port: it would fail had the fault closed it.
            EXPECT_TRUE(plc->wdd(32497, 7));
            deliver_posted();
            EXPECT_TRUE(plc->active());
            EXPECT_FALSE(rec->lines().contains("portClosed"));
        } else {
            EXPECT_TRUE(wait_inactive());
            EXPECT_TRUE(rec->lines().contains("portClosed"));
        }
        for (const QString& l : cap.lines()) {
            const QString level = l.section('|', 1, 1);
            if (l.startsWith("rw|") && (level == "error" || level == "critical"))
                rw_errors << l.section('|', 3);
        }
    }
    ASSERT_EQ(rw_errors.size(), c.rw_errors.size()) << rw_errors.join(" | ").toStdString();
    for (int i = 0; i < rw_errors.size(); ++i)
        EXPECT_TRUE(rw_errors[i].startsWith(c.rw_errors[i])) << rw_errors[i].toStdString();
    if (c.rw_errors.value(0) == "read with timeout ") {
        EXPECT_TRUE(QRegularExpression("^read with timeout \\d+, error code: \\d+$").match(rw_errors[0]).hasMatch())
            << rw_errors[0].toStdString();
    }
    deliver_posted();
    const QStringList errors = rec->errors();
    if (c.error_prefix) {
        ASSERT_EQ(errors.size(), 1) << errors.join(" | ").toStdString();
        EXPECT_TRUE(errors[0].startsWith(c.error_prefix)) << errors[0].toStdString();
    } else {
        EXPECT_TRUE(errors.isEmpty()) << errors.join(" | ").toStdString();
    }
    // Whatever happened, the line can be opened again and works (once the far
    // end has sent what it still had).
    ASSERT_TRUE(wait_replies_sent(10000));
    if (!plc->active()) {
        ASSERT_TRUE(open());
    }
    sim.clear_faults();
    EXPECT_TRUE(plc->wdd(32497, 7));
    EXPECT_EQ(sim.word(plcsim::Area::DT, 32497), 7);
}

const char* kTimeout = "Serial port read timeout ";
const QString kTimeoutLog = "read with timeout ";
const QStringList kBadBccLog = {"bcc/raw: %EE$WD", QString::fromUtf8("ack\xEF\xBC\x8C !bcc_verify(%EE$WD")};

INSTANTIATE_TEST_SUITE_P(
    Table, TransportFaults,
    ::testing::Values(
        FaultCase{"quiet_line", rule(FaultKind::Silence), nullptr, false, false, kTimeout, 95, 700, {kTimeoutLog}},
        FaultCase{"three_bytes", rule(FaultKind::Partial, 3), nullptr, false, false, kTimeout, 95, 700, {kTimeoutLog}},
        FaultCase{"four_bytes_stall", rule(FaultKind::Partial, 4), nullptr, false, false, kTimeout, 995, 1700, {kTimeoutLog}},
        FaultCase{"cr_at_1001ms", rule(FaultKind::Pieces, 5, 1001), nullptr, false, false, kTimeout, 995, 1700, {kTimeoutLog}},
        FaultCase{"cr_at_600ms", rule(FaultKind::Pieces, 5, 600), nullptr, true, true, nullptr, 550, 1000, {}},
        FaultCase{"pieces_close", rule(FaultKind::Pieces, 3, 30), nullptr, true, true, nullptr, 0, 1000, {}},
        FaultCase{"three_then_gap", rule(FaultKind::Pieces, 3, 250), nullptr, false, false, kTimeout, 95, 240, {kTimeoutLog}},
        FaultCase{"four_then_gaps", rule(FaultKind::Pieces, 4, 250), nullptr, true, true, nullptr, 450, 1000, {}},
        FaultCase{"delay_50ms", rule(FaultKind::Delay, 0, 50), nullptr, true, true, nullptr, 40, 1000, {}},
        FaultCase{"delay_250ms", rule(FaultKind::Delay, 0, 250), nullptr, false, false, kTimeout, 95, 240, {kTimeoutLog}},
        FaultCase{"surplus", rule(FaultKind::DoubleReply), nullptr, false, false, "This should not happen;", 0, 500, {"as: %EE$WD12"}},
        FaultCase{"error_reply", rule(FaultKind::ErrorReply, 0, 0, 61), nullptr, false, false, "bad ack.", 0, 500, {"bad ack, not start with %EE$. %EE!61"}},
        FaultCase{"bad_bcc", rule(FaultKind::BadBcc), nullptr, false, false, "bad ack(bcc).", 0, 500, kBadBccLog},
        FaultCase{"bad_bcc_enforced", rule(FaultKind::BadBcc), "enforced", false, false, "bad ack(bcc).", 0, 500, kBadBccLog},
        FaultCase{"bad_bcc_off", rule(FaultKind::BadBcc), "off", true, true, nullptr, 0, 500, {}},
        FaultCase{"bad_bcc_capital", rule(FaultKind::BadBcc), "Enforced", true, true, nullptr, 0, 500, {}},
        FaultCase{"hang_up", rule(FaultKind::HangUp), nullptr, false, false, "Serial port read error", 0, 300, {"read with error "}}),
    [](const ::testing::TestParamInfo<FaultCase>& i) { return std::string(i.param.name); });

class Transport : public plctest::PlcFixture {};

TEST_F(Transport, GoodExchangeLeavesNothingBehind)
{
    EXPECT_TRUE(plc->wdd(32496, 1000));
    const auto t = sim.take_transcript();
    ASSERT_EQ(t.size(), 1);
    EXPECT_EQ(t[0].request, QByteArray("%EE#WDD3249632496E8032F\r"));
    EXPECT_EQ(t[0].reply, QByteArray("%EE$WD12\r"));
    EXPECT_TRUE(rec->errors().isEmpty());
    EXPECT_TRUE(plc->active());
}

TEST_F(Transport, GoodExchangeRecords)
{
    QStringList plc_lines, rw_lines;
    {
        plctest::LogCapture cap;
        EXPECT_TRUE(plc->wdd(32496, 1000));
        for (const QString& l : cap.lines()) {
            const QString rec_text = l.section('|', 1, 1) + '|' + l.section('|', 3);
            if (l.startsWith("plc|") && l.section('|', 2, 2) == "_rw_")
                plc_lines << rec_text;
            // The slices depend on timing; their own form is checked below.
            if (l.startsWith("rw|") && !l.contains("|received: ") && !l.contains("|log a timeout;") &&
                !l.contains("|more data: "))
                rw_lines << rec_text;
            if (l.startsWith("rw|info|") && l.section('|', 3).startsWith("RW ")) {
                EXPECT_EQ(l.section('|', 2, 2), "_wr");  // the summary is the exchange's own record
            }
            if (l.startsWith("rw|") && l.contains("|received: ")) {
                EXPECT_TRUE(QRegularExpression("\\|received: \\[\\d+\\].* -> \\[\\d+\\].*; elapsed: \\d+ ms$")
                                .match(l)
                                .hasMatch())
                    << l.toStdString();
            }
        }
    }
    const QString f = "%EE#WDD3249632496E8032F";
    EXPECT_EQ(plc_lines, QStringList({"debug|rw: " + f + "^R", "trace|rw: " + f + "^R", "trace|locked: " + f + "^R,",
                                      "trace|unlocked: " + f + "^R, %EE$WD12^R"}));
    ASSERT_EQ(rw_lines.size(), 7) << rw_lines.join("\n").toStdString();
    EXPECT_EQ(rw_lines.mid(0, 6),
              QStringList({"trace|wr: " + f + "^R.", "trace|transferring: " + f + "^R.",
                           "trace|transferred : " + f + "^R [ 24 ]", "trace|buf: %EE$WD12^R", "trace|appending: 0: ",
                           "trace|ack: %EE$WD12^R"}));
    EXPECT_TRUE(QRegularExpression("^info\\|RW %EE#WDD3249632496E8032F -> %EE\\$WD12, \\d+$").match(rw_lines[6]).hasMatch())
        << rw_lines[6].toStdString();
}

// A reply that comes after the transport gave up must not be taken by the next
// request: after an immediate reopen, the line is first left until the old
// one's reply could no longer come (what came meanwhile is dropped and logged),
// then proved in step by the probe before the request goes out.
TEST_F(Transport, LateReplyIsDroppedNotTakenByTheNextRequest)
{
    plcsim::FaultRule late = rule(FaultKind::Delay, 0, 400);
    sim.add_fault(late);
    sim.set_word(plcsim::Area::DT, 100, 0x1234);
    QStringList rw;
    {
        plctest::LogCapture cap;
        EXPECT_FALSE(plc->wdd(32496, 1000));
        ASSERT_TRUE(wait_inactive());
        ASSERT_TRUE(open());
        EXPECT_TRUE(plc->update_DD(100));
        rw = cap.texts("rw");
    }
    EXPECT_EQ(plc->get_DD(100), 0x1234);
    const auto t = sim.take_transcript();
    ASSERT_EQ(t.size(), 3);
    ASSERT_GE(t[0].reply_us, 0);
    EXPECT_EQ(plctest::requests(t).mid(1), QStringList({plctest::rcc('R', 0, 1), plctest::rd(100, 100)}));
    // Causal order on the line: the late answer was out before the probe came in.
    EXPECT_LT(t[0].reply_us, t[1].t_us);
    EXPECT_TRUE(rw.contains("dropped a late reply: %EE$WD12^R")) << rw.join("\n").toStdString();
    EXPECT_EQ(rec->errors().size(), 1);  // the time-out only
}

// After a failed exchange the reopened line is proved in step by a probe (a
// read of several relay words, which no request of the program makes) before
// any request goes out; whatever arrives before the probe's own answer is
// dropped. A probe left unanswered fails like any exchange, and the next open
// probes again, with another word count.
struct ProbeCase {
    const char* name;
    std::vector<FaultRule> rules;  // the first on the failing write, the rest on probes
    QString dropped;               // must show among the dropped bytes ("" = nothing required)
    int min_probes;
};

FaultRule on_probe(FaultRule r, int nth)
{
    r.command = "RCC";
    r.address = 0;
    r.nth = nth;
    return r;
}

class Probe : public plctest::PlcFixture, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(Probe, ComesFirstAndTakesOnlyItsOwnAnswer)
{
    const ProbeCase& c = GetParam();
    for (const FaultRule& r : c.rules)
        sim.add_fault(r);
    sim.set_word(plcsim::Area::DT, 100, 0x1234);
    QStringList rw;
    int attempts = 0;
    bool read = false;
    {
        plctest::LogCapture cap;
        EXPECT_FALSE(plc->wdd(32496, 1000));
        // The operator reopens at once after every failure.
        while (!read && attempts < 5) {
            if (!plc->active() && !open()) {
                ASSERT_TRUE(wait_inactive()) << "neither open nor closed";
                continue;
            }
            ++attempts;
            read = plc->update_DD(100);
            if (!read) {
                ASSERT_TRUE(wait_inactive());
            }
        }
        rw = cap.texts("rw");
    }
    ASSERT_TRUE(read) << rw.join("\n").toStdString();
    EXPECT_EQ(plc->get_DD(100), 0x1234);

    // On the wire: the failed write, only probes, then the read.
    const auto t = sim.take_transcript();
    const QStringList req = plctest::requests(t);
    ASSERT_GE(req.size(), 2 + c.min_probes) << req.join(" ").toStdString();
    EXPECT_EQ(req.first(), plctest::wd(32496, 1000));
    EXPECT_EQ(req.last(), plctest::rd(100, 100));
    const QStringList probes = req.mid(1, req.size() - 2);
    EXPECT_LE(probes.size(), attempts);
    for (int i = 0; i < probes.size(); ++i) {
        // Each probe asks for one more word than the one before.
        EXPECT_EQ(probes[i], plctest::rcc('R', 0, 1 + i)) << i;
    }
    // The read went out only after the probe's own answer had come.
    const plcsim::Exchange& last_probe = t[t.size() - 2];
    ASSERT_GE(last_probe.reply_us, 0);
    EXPECT_LT(last_probe.reply_us, t.last().t_us);
    if (!c.dropped.isEmpty()) {
        const QString dropped = rw.filter(QRegularExpression("^dropped ")).join("|");
        EXPECT_TRUE(dropped.contains(c.dropped)) << rw.join("\n").toStdString();
    }
    // Every failure was reported as the failure it was, none as success.
    for (const QString& e : rec->errors())
        EXPECT_TRUE(e.startsWith(kTimeout)) << e.toStdString();
}

const QString kWdAnswer = "%EE$WD12^R";

INSTANTIATE_TEST_SUITE_P(
    Table, Probe,
    ::testing::Values(
        // Late by less than its deadline: dropped before the probe goes out.
        ProbeCase{"late_within_the_deadline", {rule(FaultKind::Delay, 0, 400)}, kWdAnswer, 1},
        // Late by a little more: dropped while the probe waits for its answer.
        ProbeCase{"late_while_probing", {rule(FaultKind::Delay, 0, 1060)}, kWdAnswer, 1},
        // Later still: the first probe goes unanswered, the next one drops it.
        ProbeCase{"late_past_the_first_probe", {rule(FaultKind::Delay, 0, 1500)}, kWdAnswer, 2},
        // Its first bytes in time, the rest after the deadline: a torn frame.
        ProbeCase{"torn_late_reply", {rule(FaultKind::Pieces, 5, 1030)}, "D12^R", 1},
        ProbeCase{"probe_unanswered", {rule(FaultKind::Silence), on_probe(rule(FaultKind::Silence), 1)}, "", 2},
        // The first probe's answer comes during the second probe: another count, dropped.
        ProbeCase{"earlier_probe_answered_late",
                  {rule(FaultKind::Silence), on_probe(rule(FaultKind::Delay, 0, 1050), 1)},
                  "%EE$RC00000000",
                  2},
        ProbeCase{"probe_refused", {rule(FaultKind::Silence), on_probe(rule(FaultKind::ErrorReply, 0, 0, 42), 1)},
                  "%EE!42",
                  2}),
    [](const ::testing::TestParamInfo<ProbeCase>& i) { return std::string(i.param.name); });

// The probe is the only new traffic, and only after a failure: a good
// exchange, or a port closed and opened by the operator, needs none.
TEST_F(Transport, NoProbeWithoutAFailure)
{
    EXPECT_TRUE(plc->wdd(32496, 1000));
    ASSERT_TRUE(close());
    ASSERT_TRUE(open());
    EXPECT_TRUE(plc->update_DD(100));
    EXPECT_EQ(plctest::requests(sim.take_transcript()), QStringList({plctest::wd(32496, 1000), plctest::rd(100, 100)}));
}

// Not the answer of this request: the line is out of step, so it is closed.
TEST_F(Transport, ReplyOfAnotherShapeClosesTheLine)
{
    plctest::ScriptedPeer peer;
    ASSERT_TRUE(close());
    ASSERT_TRUE(peer.start(env->root() + "/ttyOther",
                           [](const QByteArray&) { return plctest::ScriptedPeer::reply("%EE$RD0F00"); }));
    plc->openPlc(peer.port());
    ASSERT_TRUE(testkit::wait_until([&] { return plc->active(); }, 3000));
    QStringList rw;
    {
        plctest::LogCapture cap;
        EXPECT_FALSE(plc->wdd(32496, 1000));
        rw = cap.texts("rw");
    }
    EXPECT_TRUE(wait_inactive());
    EXPECT_EQ(rec->errors(), QStringList{"bad ack."});
    const QString answer = QString::fromLatin1(plctest::ScriptedPeer::reply("%EE$RD0F00")).replace("\r", "^R");
    EXPECT_TRUE(rw.contains("bad ack, not the answer to %EE#WDD3249632496E8032F^R: " + answer))
        << rw.join("\n").toStdString();
}

TEST_F(Transport, PortRecords)
{
    QStringList rw;
    {
        plctest::LogCapture cap;
        ASSERT_TRUE(close());
        plc->closePlc();  // already closed: the first line only (the open after it shows)
        ASSERT_TRUE(open());
        plc->openPlc(sim.port());  // already open
        ASSERT_TRUE(testkit::wait_until([&] { return !rec->errors().isEmpty(); }, 3000));
        plc->closePlc();
        ASSERT_TRUE(wait_inactive());
        plc->openPlc(env->root() + "/no-such-tty");
        ASSERT_TRUE(testkit::wait_until([&] { return rec->errors().size() == 2; }, 3000));
        rw = cap.texts("rw");
    }
    const QString name = sim.port();
    const QString bad = env->root() + "/no-such-tty";
    ASSERT_EQ(rw.size(), 11) << rw.join("\n").toStdString();
    EXPECT_EQ(rw.mid(0, 10),
              QStringList({"closing port.", QString(55, '-'), "closing port.", "Opening port " + name + ".",
                           QString(55, '*'), "Opening port " + name + ".", "Failed to open port " + name + ".",
                           "closing port.", QString(55, '-'), "Opening port " + bad + "."}));
    EXPECT_TRUE(QRegularExpression("^Open " + QRegularExpression::escape(bad) + " with error: \\d+$").match(rw[10]).hasMatch())
        << rw[10].toStdString();
}

TEST(TransportMeta, MetaObjectInOrder)
{
    const QMetaObject& mo = Fp0r::staticMetaObject;
    const QList<QPair<QMetaMethod::MethodType, QByteArray>> expected = {
        {QMetaMethod::Signal, "portClosed()"}, {QMetaMethod::Signal, "portOpened()"},
        {QMetaMethod::Signal, "errorFound(QString)"}, {QMetaMethod::Slot, "Wr(QByteArray)"},
        {QMetaMethod::Slot, "OpenPort(QString)"}, {QMetaMethod::Slot, "ClosePort()"}};
    ASSERT_EQ(mo.methodCount() - mo.methodOffset(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QMetaMethod m = mo.method(mo.methodOffset() + i);
        EXPECT_EQ(m.methodType(), expected[i].first) << i;
        EXPECT_EQ(m.methodSignature(), expected[i].second) << i;
    }
    EXPECT_EQ(mo.method(mo.indexOfSignal("errorFound(QString)")).parameterNames(), QList<QByteArray>{"text"});
    EXPECT_EQ(mo.method(mo.indexOfSlot("Wr(QByteArray)")).parameterNames(), QList<QByteArray>{"ba"});
}

// The transport on its own, in a thread of its own as the layer runs it.
class TransportAlone : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = std::make_unique<testkit::SettingsEnv>();
        ASSERT_TRUE(sim.start(env->root() + "/ttyPLC"));
        fp0r = new Fp0r();
        fp0r->moveToThread(&thread);
        thread.start();
    }
    void TearDown() override
    {
        QMetaObject::invokeMethod(fp0r, "deleteLater", Qt::QueuedConnection);
        thread.quit();
        thread.wait(3000);
        sim.stop();
    }
    bool open_port(const QString& name)
    {
        QSignalSpy opened(fp0r, &Fp0r::portOpened);
        QMetaObject::invokeMethod(fp0r, "OpenPort", Qt::QueuedConnection, Q_ARG(QString, name));
        return opened.wait(3000);
    }
    std::unique_ptr<testkit::SettingsEnv> env;
    plcsim::Simulator sim;
    QThread thread;
    Fp0r* fp0r = nullptr;
};

TEST_F(TransportAlone, PortSettings)
{
    ASSERT_TRUE(open_port(sim.port()));
    Fp0rPortSettings s = fp0r->port_settings();
    EXPECT_TRUE(s.open);
    EXPECT_EQ(s.name, sim.port());
    EXPECT_EQ(s.baud_in, 115200);
    EXPECT_EQ(s.baud_out, 115200);
    EXPECT_EQ(s.parity, QSerialPort::OddParity);
    EXPECT_EQ(s.stop_bits, QSerialPort::OneStop);
    EXPECT_EQ(s.data_bits, QSerialPort::Data8);
    EXPECT_EQ(s.flow, QSerialPort::NoFlowControl);
    EXPECT_EQ(s.mode, QIODevice::ReadWrite);

    // The baud rate is read at every opening.
    QSignalSpy closed(fp0r, &Fp0r::portClosed);
    QMetaObject::invokeMethod(fp0r, "ClosePort", Qt::QueuedConnection);
    ASSERT_TRUE(closed.wait(3000));
    db_set_g("CONF", "serial_baud_rate", "9600");
    ASSERT_TRUE(open_port(sim.port()));
    s = fp0r->port_settings();
    EXPECT_EQ(s.baud_out, 9600);
    EXPECT_EQ(s.parity, QSerialPort::OddParity);
}

TEST_F(TransportAlone, ExchangeWithoutAPortObject)
{
    // The gate never allows this, but the transport must still wake its caller.
    QSignalSpy errors(fp0r, &Fp0r::errorFound);
    {
        QMutexLocker lock(&transport_mutex);
        reply_done = false;
        last_ok = true;
        QMetaObject::invokeMethod(fp0r, "Wr", Qt::QueuedConnection, Q_ARG(QByteArray, QByteArray("%EE#RDD0010000100\r")));
        QDeadlineTimer dl(3000);
        while (!reply_done && reply_ready.wait(&transport_mutex, dl)) {
        }
        EXPECT_TRUE(reply_done);
        EXPECT_FALSE(last_ok);
    }
    ASSERT_TRUE(testkit::wait_until([&] { return errors.size() > 0; }, 3000));
    EXPECT_EQ(errors.at(0).at(0).toString(), QString("sp == nullptr"));
}

TEST_F(TransportAlone, BadOutgoingChecksumClosesThePort)
{
    ASSERT_TRUE(open_port(sim.port()));
    QSignalSpy errors(fp0r, &Fp0r::errorFound);
    QSignalSpy closed(fp0r, &Fp0r::portClosed);
    {
        QMutexLocker lock(&transport_mutex);
        reply_done = false;
        QMetaObject::invokeMethod(fp0r, "Wr", Qt::QueuedConnection, Q_ARG(QByteArray, QByteArray("%EE#RDD001000010099\r")));
        QDeadlineTimer dl(3000);
        while (!reply_done && reply_ready.wait(&transport_mutex, dl)) {
        }
        EXPECT_TRUE(reply_done);
        EXPECT_FALSE(last_ok);
    }
    EXPECT_TRUE(testkit::wait_until([&] { return errors.size() > 0 && closed.size() > 0; }, 3000));
    EXPECT_EQ(errors.at(0).at(0).toString(), QString("send bad ba(bcc). it is a software bug"));
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(fp0r->port_settings().open);
    EXPECT_TRUE(sim.transcript().isEmpty());  // nothing went out
}

// Each step's signals are checked once a later step's have come: the
// transport takes the steps in order.
TEST_F(Transport, OpenTwiceAndCloseTwice)
{
    plc->openPlc(sim.port());
    ASSERT_TRUE(testkit::wait_until([&] { return !rec->errors().isEmpty(); }, 3000));
    EXPECT_TRUE(plc->active());
    ASSERT_TRUE(close());
    EXPECT_EQ(rec->errors(), QStringList{"It's opened already."});
    EXPECT_EQ(rec->lines().filter(QRegularExpression("^port")), QStringList{"portClosed"});

    plc->closePlc();
    EXPECT_FALSE(plc->active());
    ASSERT_TRUE(open());
    EXPECT_EQ(rec->lines().filter(QRegularExpression("^port")), QStringList({"portClosed", "portOpened"}));
    EXPECT_EQ(rec->errors(), QStringList{"It's opened already."});
}

TEST_F(Transport, OpenFailureReportsTheCode)
{
    ASSERT_TRUE(close());
    rec->clear();
    plc->openPlc(env->root() + "/no-such-tty");
    ASSERT_TRUE(testkit::wait_until([&] { return !rec->errors().isEmpty(); }, 3000));
    EXPECT_FALSE(plc->active());
    // The right name still opens; its signal is the only one about the port.
    EXPECT_TRUE(open());
    const QStringList e = rec->errors();
    ASSERT_EQ(e.size(), 1);
    EXPECT_TRUE(e[0].startsWith("Serial port open error: ")) << e[0].toStdString();
    EXPECT_EQ(rec->lines().filter(QRegularExpression("^port")), QStringList{"portOpened"});
}

TEST_F(Transport, PanicFrameWithoutAnswerClosesTheLine)
{
    plc->panic();
    EXPECT_TRUE(wait_inactive());
    const auto t = sim.take_transcript();
    ASSERT_EQ(t.size(), 1);
    EXPECT_EQ(t[0].request, QByteArray("%PANIC!51\r"));
    deliver_posted();
    ASSERT_EQ(rec->errors().size(), 1);
    EXPECT_TRUE(rec->errors()[0].startsWith(kTimeout));
}

TEST_F(Transport, BadChecksumLineIsUtf8)
{
    sim.add_fault(rule(FaultKind::BadBcc));
    EXPECT_FALSE(plc->wdd(1, 1));
    rw_logger->flush();
    auto sink = std::dynamic_pointer_cast<spdlog::sinks::rotating_file_sink_mt>(rw_logger->sinks().at(0));
    ASSERT_TRUE(sink);
    QFile f(QString::fromStdString(sink->filename()));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray log = f.readAll();
    const QByteArray expected = QByteArray("ack") + "\xEF\xBC\x8C" + " !bcc_verify(";
    EXPECT_TRUE(log.contains(expected));
    EXPECT_FALSE(log.contains(QByteArray("ack\xA3\xAC")));
    // The string is valid UTF-8 as a whole line.
    const int at = log.lastIndexOf(expected);
    const QByteArray line = log.mid(log.lastIndexOf('\n', at) + 1, log.indexOf('\n', at) - log.lastIndexOf('\n', at) - 1);
    EXPECT_EQ(QString::fromUtf8(line).toUtf8(), line);
}

}  // namespace
