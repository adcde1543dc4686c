// The assembly that main runs, on the real objects: the PLC layer on the PLC
// simulator, the programmer service and the job model against the programmer
// simulator, and a window loaded from QML. The objects are made once per
// process (as in the program), so the tests run in this file's order and the
// last one stops everything.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QQmlContext>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

#include "assembly.h"
#include "enhancedqmlapplicationengine.h"
#include "eye.h"
#include "hmcalc.h"
#include "hmmeat.h"
#include "hmplc.h"
#include "hmpolaris.h"
#include "hmsrv.h"
#include "hmtempl.h"
#include "hmvision.h"
#include "hmwitchdoctor.h"
#include "kv_db.h"
#include "plcsim.h"
#include "progsim.h"
#include "testkit.h"

namespace {

// Every toolkit message of the process, in order.
QMutex messages_mutex;
QStringList messages;
void keep_message(QtMsgType, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&messages_mutex);
    messages << text;
}
QStringList messages_so_far()
{
    QMutexLocker lock(&messages_mutex);
    return messages;
}

// True when a thread of this process carries the name (as the kernel shows it).
bool thread_named(const QString& name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (testkit::read_file(tasks.filePath(t + "/comm")).trimmed() == name)
            return true;
    return false;
}

struct World {
    testkit::SettingsEnv env;
    plcsim::Simulator plc_sim;
    progsim::Simulator prog_sim;
    Components c;
    EnhancedQmlApplicationEngine* engine = nullptr;
    QQuickWindow* window = nullptr;
    QThread* loader_thread = nullptr;  // learnt from the first Connect
    bool ok = false;
};
World* world = nullptr;

class Assembly : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        qInstallMessageHandler(keep_message);
        world = new World;
        World& w = *world;
        if (!w.plc_sim.start() || !w.prog_sim.start())
            return;
        db_set_g("CONF", "serial_port", w.plc_sim.port());
        db_set_g("CONF", "peer", w.prog_sim.peer());
        db_set_g("CONF", "test_second_ms", "40");
        progsim::SiteScript s;
        s.job_ms = 100;
        s.codes = {0, 0, 0, 0};
        for (const char* site : {"A1", "A2", "B1", "B2"})
            w.prog_sim.set_site(site, s);

        // The program's own steps, in its order.
        w.c = create_components();
        init_components(w.c);
        unload_local_setting();
        load_local_setting();
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        w.engine = new EnhancedQmlApplicationEngine();
        publish_engine(w.engine);
        publish_components(w.engine, w.c);
        const QString qml = w.env.root() + "/main.qml";
        QFile f(qml);
        if (!f.open(QIODevice::WriteOnly))
            return;
        f.write("import QtQuick 2.15\nimport QtQuick.Window 2.15\n"
                "Window { signal submitContact(); width: 200; height: 100\n"
                "  property bool sees_all: debug === true && polaris !== null && wd !== null && meat !== null &&\n"
                "    vision !== null && eye !== null && plc !== null && srv !== null && calc !== null &&\n"
                "    $QmlEngine.foo }\n");
        f.close();
        w.engine->deep_load(QUrl::fromLocalFile(qml));
        if (w.engine->rootObjects().isEmpty())
            return;
        w.window = qobject_cast<QQuickWindow*>(w.engine->rootObjects().first());
        if (!w.window)
            return;
        connect_components(qobject_cast<QGuiApplication*>(QCoreApplication::instance()), w.window, w.c);

        w.c.plc->openPlc(w.plc_sim.port());
        w.ok = testkit::wait_until([&] { return w.c.plc->active(); }, 5000);
    }

    void SetUp() override { ASSERT_TRUE(world && world->ok); }
    World& w() { return *world; }
};

TEST_F(Assembly, ContextPropertiesInTheirOrder)
{
    const Components& c = w().c;
    QStringList names;
    for (const ContextProperty& p : context_properties(c))
        names << p.name;
    EXPECT_EQ(names.join(' ').toStdString(), "debug polaris wd meat vision eye plc srv calc");

    QQmlContext* ctx = w().engine->rootContext();
    EXPECT_EQ(ctx->contextProperty("$QmlEngine").value<QObject*>(), w().engine);
    EXPECT_EQ(ctx->contextProperty("debug"), QVariant(true));
    const QList<std::pair<const char*, QObject*>> objects = {
        {"polaris", c.polaris}, {"wd", c.wd},   {"meat", c.meat}, {"vision", c.vision},
        {"eye", c.eye},         {"plc", c.plc}, {"srv", c.srv},   {"calc", c.calc}};
    for (const auto& [name, object] : objects)
        EXPECT_EQ(ctx->contextProperty(name).value<QObject*>(), object) << name;
    EXPECT_EQ(w().engine->imageProvider("templ"), c.templ);
    EXPECT_EQ(w().engine->imageProvider("capture"), c.capture);
    EXPECT_TRUE(w().window->property("sees_all").toBool());
    // The process-wide pointers of the first five.
    EXPECT_EQ(wd_instance, c.wd);
    EXPECT_EQ(meat_instance, c.meat);
    EXPECT_EQ(eye_instance, c.eye);
    EXPECT_EQ(vision_instance, c.vision);
    EXPECT_EQ(plc_instance, c.plc);
}

TEST_F(Assembly, WindowsSubmitContactReachesTheJobModel)
{
    HmMeat* meat = w().c.meat;
    QSignalSpy doing(meat, &HmMeat::doing);
    QSignalSpy reloaded(meat, &HmMeat::reloaded);
    // The loader pushes the register image from its own thread between these two.
    QThread* loader_thread = nullptr;
    QMutex m;
    const auto c = QObject::connect(w().c.plc, &HmPlc::sync_start, w().c.plc, [&] {
        QMutexLocker lock(&m);
        loader_thread = QThread::currentThread();
    }, Qt::DirectConnection);
    ASSERT_TRUE(QMetaObject::invokeMethod(w().window, "submitContact"));
    ASSERT_TRUE(testkit::wait_until([&] { return reloaded.count() == 1; }, 20000));
    QObject::disconnect(c);
    QStringList texts;
    for (const QList<QVariant>& args : doing)
        texts << args.at(0).toString();
    EXPECT_EQ(texts.join(' ').toStdString(), "Contacting programmers; Saving configurations; Syncing PLC; Reloading;");
    QMutexLocker lock(&m);
    ASSERT_NE(loader_thread, nullptr);
    EXPECT_NE(loader_thread, QThread::currentThread());
    w().loader_thread = loader_thread;
}

TEST_F(Assembly, ClosingTheWindowLogsBothLinesAndEndsTheLoop)
{
    const int from = messages_so_far().size();
    w().window->show();
    ASSERT_TRUE(testkit::wait_until([&] { return w().window->isExposed(); }, 5000));
    // As in the program: the operator closes the last window while the loop runs.
    QTimer::singleShot(0, w().window, [&] { w().window->close(); });
    bool ended_by_itself = true;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [&] {
        ended_by_itself = false;
        QCoreApplication::quit();
    });
    guard.start(10000);
    qApp->exec();
    guard.stop();
    EXPECT_TRUE(ended_by_itself);
    const QStringList lines = messages_so_far().mid(from);
    EXPECT_EQ(lines.count("lastWindowClosed"), 1);
    EXPECT_EQ(lines.count("about to quit."), 1);
    EXPECT_LT(lines.indexOf("lastWindowClosed"), lines.indexOf("about to quit."));
}

TEST_F(Assembly, PlcFaultStopsTheRunningService)
{
    HmSrv* srv = w().c.srv;
    srv->start_srv();
    ASSERT_TRUE(testkit::wait_until([&] { return srv->active(); }, 10000));
    // A real fault on the wire: the PLC layer reports it, the assembly's connection stops the service.
    QSignalSpy errors(w().c.plc, &HmPlc::errorFound);
    plcsim::FaultRule f;
    f.kind = plcsim::FaultKind::ErrorReply;
    f.command = "RCC";
    f.error_code = 61;
    w().plc_sim.add_fault(f);
    ASSERT_TRUE(testkit::wait_until([&] { return errors.count() > 0; }, 10000));
    EXPECT_TRUE(testkit::wait_until([&] { return !srv->active(); }, 10000));
    QThreadPool::globalInstance()->waitForDone(10000);

    // The fault closed the port; the stop test needs the link back.
    w().c.plc->openPlc(w().plc_sim.port());
    ASSERT_TRUE(testkit::wait_until([&] { return w().c.plc->active(); }, 5000));
}

TEST_F(Assembly, StopOrderOnTheRealObjects)
{
    const Components& c = w().c;
    ASSERT_NE(w().loader_thread, nullptr) << "needs the Connect test before it";
    c.srv->start_srv();
    ASSERT_TRUE(testkit::wait_until([&] { return c.srv->active(); }, 10000));
    ASSERT_TRUE(thread_named("plc-transport"));

    // At each thread's end: which stop it was, and what still stood then.
    struct Step {
        QString what;
        bool eye_up, srv_up, job_from_model, plc_link;
    };
    QMutex m;
    QVector<Step> steps;
    // The job model is the store's source of the job name until it is stopped:
    // make the global setting differ from the model's name to see the switch.
    const QString job = c.meat->getMeat();
    db_set_g("CONF", "Meat", job + "-global");
    ASSERT_EQ(current_job_name(), job);
    auto watch = [&](QThread* t, const QString& what) {
        ASSERT_NE(t, nullptr) << what.toStdString();
        QObject::connect(t, &QThread::finished, t, [&, what] {
            // Runs in the ending thread while main waits for it: read, never wait on main.
            Step s{what, c.eye->thread_of_worker() != nullptr, c.srv->thread_a1 != nullptr,
                   current_job_name() == job, thread_named("plc-transport")};
            QMutexLocker lock(&m);
            steps << s;
        }, Qt::DirectConnection);
    };
    watch(c.calc->thread_of_worker(), "calc");
    watch(c.eye->thread_of_worker(), "eye");
    for (QThread* t : {c.srv->thread_a1, c.srv->thread_a2, c.srv->thread_b1, c.srv->thread_b2, c.srv->thread_fresh})
        watch(t, "srv");
    watch(w().loader_thread, "meat");

    delete w().engine;  // as main does first; the window goes with it
    w().engine = nullptr;
    stop_components(c);

    QMutexLocker lock(&m);
    QStringList order;
    for (const Step& s : steps)
        order << s.what;
    EXPECT_EQ(order.join(' ').toStdString(), "calc eye srv srv srv srv srv meat");
    // Each stop lets go of its thread once that thread has ended, so a step
    // still sees its own object up; the job model lets go of the job name first.
    const bool eye_up[] = {true, true, false, false, false, false, false, false};
    const bool srv_up[] = {true, true, true, false, false, false, false, false};
    for (int i = 0; i < steps.size() && i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].eye_up, eye_up[i]);
        EXPECT_EQ(steps[i].srv_up, srv_up[i]);
        EXPECT_EQ(steps[i].job_from_model, steps[i].what != "meat");
        EXPECT_TRUE(steps[i].plc_link);  // the PLC layer stops last
    }
    // After the stop: the service was told to stop (its uninit alone leaves it marked active),
    // the job name comes from the global store again, and the PLC's thread is gone.
    EXPECT_TRUE(testkit::wait_until([&] { return !c.srv->active(); }, 10000));
    EXPECT_EQ(current_job_name(), job + "-global");
    // The kernel drops the thread a moment after QThread::wait has returned.
    EXPECT_TRUE(testkit::wait_until([] { return !thread_named("plc-transport"); }, 5000));
}

}  // namespace
