/*
 * Turns the simulated PLC's transcript into short op texts, builds the op sequences a cell is
 * expected to send, and runs cells and lists on a rig of real layers over simulated devices. A
 * test teaches positions into the simulator, runs a list, then compares the recorder's lines and
 * the transcript with those sequences. The rig publishes its objects through global instance
 * pointers and shares one global stop flag, so set-up and tear-down must keep their order.
 */
#include "alignkit.h"

#include "plctext.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThreadPool>
#include <atomic>

#include "kv_db.h"

namespace align {

// Only consecutive axis polls are merged; other equal requests in a row stay, so an unexpected
// second write still shows in a comparison.
QStringList ops(const QVector<plcsim::Exchange>& transcript)
{
    QStringList out;
    for (const plcsim::Exchange& e : transcript) {
        const QString t = testkit::op_text(e.request);
        if (t == QLatin1String("RCC X2") && !out.isEmpty() && out.last() == t)
            continue;
        out << t;
    }
    return out;
}

// The prefix includes the equals sign, so a write to D10 does not match. The store command -3 is
// listed like a location: one stored cell 2 gives 2, -3.
QList<int> locations(const QStringList& ops)
{
    QList<int> out;
    for (const QString& op : ops)
        if (op.startsWith(QLatin1String("WD D1=")))
            out << op.mid(6).toInt();
    return out;
}

QStringList cell_start(int code)
{
    return {QStringLiteral("WD D1=%1").arg(code), "RCC X2", "RD D100", "RD D102"};
}

// Each axis gets its distance without sign, then a direction in D0: 1 or 2 for X, 3 or 4 for Y.
// Steps (-5, 0) give D32496=5, D0=2, then D32497=0, D0=3: a zero step is still sent, as a positive
// one.
QStringList cell_pass(int step_x, int step_y)
{
    return {QStringLiteral("WD D32496=%1").arg(std::abs(step_x)), QStringLiteral("WD D0=%1").arg(step_x >= 0 ? 1 : 2),
            "RCC X2",
            QStringLiteral("WD D32497=%1").arg(std::abs(step_y)), QStringLiteral("WD D0=%1").arg(step_y >= 0 ? 3 : 4),
            "RCC X2", "RD D100", "RD D102"};
}

// The re-read pair follows from the code: 1 gives D32500 and D32501, 9 gives D32516 and D32517.
QStringList cell_store(int code)
{
    return {"WD D1=-3", QStringLiteral("RD D%1").arg(32498 + 2 * code), QStringLiteral("RD D%1").arg(32499 + 2 * code)};
}

QString cell_list(const QList<QPair<int, QString>>& cells)
{
    QJsonArray a;
    for (const auto& c : cells)
        a.append(QJsonObject{{"code", c.first}, {"name", c.second}});
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// The recorder is the context object of each connection, so a signal from another thread is queued
// to the recorder's thread and is recorded only when events are processed there.
CalcRecorder::CalcRecorder(HmCalc* calc)
{
    auto add = [this](const QString& s) {
        QMutexLocker l(&m);
        all << s;
    };
    connect(calc, &HmCalc::vChanged, this, [add](QString t) { add("v " + t); });
    connect(calc, &HmCalc::errorFound, this, [add](QString t) { add("error " + t); });
    connect(calc, &HmCalc::done, this, [add] { add("done"); });
}

QStringList CalcRecorder::lines() const
{
    QMutexLocker l(&m);
    return all;
}

void CalcRecorder::clear()
{
    QMutexLocker l(&m);
    all.clear();
}

plcsim::MachineConfig AlignRig::machine_config()
{
    plcsim::MachineConfig c;
    c.move_ms = 20;
    c.travel_ms = 30;
    c.probe_ms = 20;
    c.home_ms = 50;
    c.oneshot_ms = 20;
    c.manual = true;
    return c;
}

// A failed assertion returns at once and leaves the later members null, which is why the tear-down
// tests some pointers first.
void AlignRig::SetUp()
{
    env = std::make_unique<testkit::SettingsEnv>();
    wd_instance = &wd;
    plcsim::MachineConfig mc = machine_config();
    // The hook runs before the simulator starts, so a derived fixture's changes reach the machine
    // model.
    configure_machine(mc);
    ASSERT_TRUE(sim.start(env->root() + "/ttyPLC"));
    sim.enable_machine(mc);
    ASSERT_TRUE(service.start());
    // The port is known only once the service has started.
    db_set_g("CONF", "kvcv", QString("127.0.0.1:%1").arg(service.port()));

    plc = std::make_unique<HmPlc>();
    plc->init();
    plc->openPlc(sim.port());
    ASSERT_TRUE(testkit::wait_until([&] { return plc->active(); }, 5000));

    // Not started: snap gives the start-up image, which is enough for a scripted service.
    eye = std::make_unique<Eye>();
    eye_instance = eye.get();
    vision = std::make_unique<HmVision>();
    vision_instance = vision.get();
    calc = std::make_unique<HmCalc>();
    // Connected before the worker is started, so no signal of it is missed.
    rec = std::make_unique<CalcRecorder>(calc.get());
    calc->init();
    calc_stop_flag = 0;
    // Drops the traffic of opening the line, so that transcripts begin with the test's own
    // requests.
    sim.clear_transcript();
}

// Users go before what they use: the worker first, then vision and camera, then the PLC layer, and
// the simulators last.
void AlignRig::TearDown()
{
    if (calc)
        calc->uninit();
    rec.reset();
    calc.reset();
    vision_instance = nullptr;
    vision.reset();
    if (eye)
        eye->uninit();
    eye_instance = nullptr;
    eye.reset();
    // Tasks still in the global pool get up to 20 s to finish while the PLC layer and the service
    // still exist.
    QThreadPool::globalInstance()->waitForDone(20000);
    if (plc) {
        plc->closePlc();
        testkit::wait_until([&] { return !plc->active(); }, 3000);
        plc->uninit();
        plc.reset();
    }
    service.stop();
    sim.stop();
    wd_instance = nullptr;
    env.reset();
    calc_stop_flag = 0;
}

// Writes to the simulator directly, not through the PLC layer. Negative positions keep their bit
// pattern: -1200 is stored as 64336 and reads back as -1200 through the signed cast.
void AlignRig::teach(int code, qint16 x, qint16 y)
{
    sim.set_word(plcsim::Area::DT, 32500 + 2 * (code - 1), quint16(x));
    sim.set_word(plcsim::Area::DT, 32501 + 2 * (code - 1), quint16(y));
}

qint16 AlignRig::stored_x(int code) const { return qint16(sim.word(plcsim::Area::DT, 32500 + 2 * (code - 1))); }
qint16 AlignRig::stored_y(int code) const { return qint16(sim.word(plcsim::Area::DT, 32501 + 2 * (code - 1))); }

bool AlignRig::run_cell(short code, AlignStatus* status, int ms)
{
    // Shared ownership, because after a timeout this function returns while the queued call may
    // still run and write both values.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto result = std::make_shared<std::atomic<int>>(0);
    calc_stop_flag = 0;
    Kip* kip = calc->worker();
    const bool posted = QMetaObject::invokeMethod(
        kip,
        [kip, code, finished, result] {
            Code c;
            c.name = "cell";
            c.code = code;
            *result = kip->_f_(c);
            *finished = true;
        },
        Qt::QueuedConnection);
    // On false `status` is left untouched.
    if (!posted || !testkit::wait_until([&] { return finished->load(); }, ms))
        return false;
    // Signals queued before the end: deliver them.
    QCoreApplication::processEvents();
    *status = AlignStatus(result->load());
    return true;
}

bool AlignRig::run_list(const QString& list, int ms)
{
    // Lines already recorded are not taken for the end of this list: its end must come after them.
    const int before = rec->lines().size();
    calc->calc(list);
    // A list ends in "done", in "This is an early stop." or in a stop seen between cells.
    const bool ended = testkit::wait_until(
        [&] {
            const QStringList l = rec->lines();
            return l.size() > before &&
                   (l.last() == "done" || l.last() == "error This is an early stop." ||
                    l.last() == "error User requested a stop");
        },
        ms);
    if (!ended)
        return false;
    // Sent only now, so it runs after the list at the worker's top level: whatever
    // the list still emits arrives before the mark's "done".
    const int marks = int(rec->lines().count("done"));
    calc->calc("[]");
    // The mark needs one more "done" than counted before it was sent: a list that completed has
    // already added its own, so 1 must become 2.
    return testkit::wait_until([&] { return rec->lines().count("done") > marks && rec->lines().last() == "done"; },
                               ms);
}

// Only one "done" is removed, so a completed list still shows its own, while one that stopped
// early ends in its error line.
QStringList AlignRig::list_lines() const
{
    QStringList l = rec->lines();
    if (!l.isEmpty() && l.last() == "done")
        l.removeLast();
    return l;
}

}  // namespace align
