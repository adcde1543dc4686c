// The job model against real settings files, the PLC simulator and the programmer simulator.
#include <QMetaMethod>
#include <QMutex>
#include <QMetaProperty>
#include <QSettings>
#include <QSignalSpy>
#include <QStringList>
#include <memory>

#include "hmmeat.h"
#include "hmplc.h"
#include "kv_db.h"
#include "loader.h"
#include "plcsim.h"
#include "progsim.h"
#include "testkit.h"

namespace {

class MeatFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = std::make_unique<testkit::SettingsEnv>();
        ASSERT_TRUE(sim.start(env->root() + "/plc"));
        ASSERT_TRUE(prog.start());
        db_set_g("CONF", "peer", prog.peer());
        meat = std::make_unique<HmMeat>();
        meat_instance = meat.get();
        plc = std::make_unique<HmPlc>();
        plc_instance = plc.get();
        plc->init();
        meat->init();
        env->reopen();  // the job model now names the per-job file
        plc->openPlc(sim.port());
        ASSERT_TRUE(testkit::wait_until([&] { return plc->active(); }, 5000));
        (void)meat->getMeat();
        (void)meat->getMode();

        connect_spy(&HmMeat::doing, [this](const QString& t) { events << "doing:" + t; });
        connect_spy(&HmMeat::errorFound, [this](const QString& t) { events << "error:" + t; });
        connect_spy0(&HmMeat::modeChanged, "modeChanged");
        connect_spy0(&HmMeat::meatChanged, "meatChanged");
        connect_spy0(&HmMeat::confChanged, "confChanged");
        connect_spy0(&HmMeat::reloaded, "reloaded");
    }
    void TearDown() override
    {
        meat->uninit();
        plc->closePlc();
        testkit::wait_until([&] { return !plc->active(); }, 3000);
        plc->uninit();
        plc_instance = nullptr;
        meat_instance = nullptr;
        prog.stop();
        sim.stop();
    }

    template <typename F>
    void connect_spy(void (HmMeat::*sig)(QString), F f)
    {
        QObject::connect(meat.get(), sig, meat.get(), f);
    }
    void connect_spy0(void (HmMeat::*sig)(), const char* name)
    {
        QObject::connect(meat.get(), sig, meat.get(), [this, name] { events << QString::fromLatin1(name); });
    }

    // One Connect, waited for (bounded).
    bool connect_once(int ms = 15000)
    {
        const int before = events.count("reloaded");
        meat->handleContact();
        return testkit::wait_until([&] { return events.count("reloaded") > before; }, ms);
    }

    std::unique_ptr<testkit::SettingsEnv> env;
    plcsim::Simulator sim;
    progsim::Simulator prog;
    std::unique_ptr<HmMeat> meat;
    std::unique_ptr<HmPlc> plc;
    QStringList events;
};

const QStringList kSteps = {"doing:Contacting programmers;", "doing:Saving configurations;", "doing:Syncing PLC;",
                            "doing:Reloading;"};

QStringList only(const QStringList& all, const QString& prefix)
{
    QStringList out;
    for (const QString& s : all)
        if (s.startsWith(prefix))
            out << s;
    return out;
}

}  // namespace

TEST_F(MeatFixture, ConnectAppliesModeThenJobAndPushesTheNewJobsImage)
{
    // The new job's image enables all eight sockets of site A1; its mode S1 keeps one.
    {
        QSettings job_b(env->root() + "/brevix-kv31/JobB/settings.ini", QSettings::IniFormat);
        job_b.setValue("PLC/CR011", "ff00");
    }
    db_set("PLC", "CR011", "0000");  // pushing this job by mistake leaves WR 11 at 0
    db_set("P7", "stale", "gone");
    prog.set_conf_body(R"({"mode":"S1","name":"JobB","algo":"fast"})");

    ASSERT_TRUE(connect_once());
    EXPECT_EQ(only(events, "doing:"), kSteps);
    EXPECT_TRUE(only(events, "error:").isEmpty());
    // mode before name, configuration after both, the end last
    const int mode_at = events.indexOf("modeChanged"), meat_at = events.indexOf("meatChanged");
    ASSERT_GE(mode_at, 0);
    EXPECT_LT(mode_at, meat_at);
    EXPECT_LT(meat_at, events.indexOf("confChanged"));
    EXPECT_EQ(events.last(), "reloaded");

    EXPECT_EQ(meat->getMeat(), "JobB");
    EXPECT_EQ(meat->getMode(), "S1");
    EXPECT_EQ(db_get_g("CONF", "Meat", "").toString(), "JobB");
    EXPECT_TRUE(local_settings_path().endsWith("/brevix-kv31/JobB/settings.ini"));
    const QVariantMap conf = meat->getConf().toMap();
    EXPECT_EQ(conf.value("algo").toString(), "fast");
    EXPECT_FALSE(conf.contains("stale"));
    // The push used JobB's image, masked by S1.
    EXPECT_EQ(sim.word(plcsim::Area::WR, 11), 0x0001);
}

TEST_F(MeatFixture, ConnectWithTheProgrammersDownStillRunsToTheEnd)
{
    db_set("P7", "old", "1");
    prog.set_listening(false);
    ASSERT_TRUE(connect_once());
    EXPECT_EQ(only(events, "doing:"), kSteps);
    EXPECT_EQ(only(events, "error:"), QStringList{"error:Failed to contact programmers"});
    EXPECT_TRUE(db_keys("P7").isEmpty());
    EXPECT_TRUE(meat->getConf().toMap().isEmpty());
    EXPECT_EQ(events.count("confChanged"), 1);
    EXPECT_EQ(events.count("modeChanged") + events.count("meatChanged"), 0);
    EXPECT_EQ(meat->getMeat(), "CopyCat");
    EXPECT_EQ(events.last(), "reloaded");
}

TEST_F(MeatFixture, SameModeAndNameChangeNothingButTheConfiguration)
{
    prog.set_conf_body(R"({"mode":"S4","name":"CopyCat"})");
    ASSERT_TRUE(connect_once());
    EXPECT_EQ(events.count("modeChanged") + events.count("meatChanged"), 0);
    EXPECT_EQ(events.count("confChanged"), 1);
}

TEST_F(MeatFixture, RefusedNamesFromTheProgrammersChangeNothing)
{
    for (const char* body : {R"({"name":"../etc"})", R"({"name":""})", R"({"name":".."})", R"({"name":"a\\b"})",
                             R"({"name":"tab\there"})"}) {
        SCOPED_TRACE(body);
        events.clear();
        prog.set_conf_body(body);
        ASSERT_TRUE(connect_once());
        EXPECT_EQ(meat->getMeat(), "CopyCat");
        EXPECT_EQ(db_get_g("CONF", "Meat", "CopyCat").toString(), "CopyCat");
        EXPECT_EQ(events.count("meatChanged"), 0);
        EXPECT_EQ(events.count("confChanged"), 1);
        EXPECT_EQ(only(events, "error:").size(), 1);  // reported, not silent
    }
}

// What a configuration from the programmers changes, row by row.
struct ConfRow {
    const char* name;
    const char* body;
    const char* mode;  // the socket mode afterwards
    const char* meat;  // the job afterwards
    int mode_changed, meat_changed;
    QStringList errors;  // what the operator is told
};

void PrintTo(const ConfRow& c, std::ostream* os) { *os << c.name; }

class ConfRows : public MeatFixture, public ::testing::WithParamInterface<ConfRow> {};

TEST_P(ConfRows, Applied)
{
    const ConfRow c = GetParam();
    prog.set_conf_body(c.body);
    ASSERT_TRUE(connect_once());
    EXPECT_EQ(meat->getMode(), QString::fromLatin1(c.mode));
    EXPECT_EQ(meat->getMeat(), QString::fromLatin1(c.meat));
    EXPECT_EQ(events.count("modeChanged"), c.mode_changed);
    EXPECT_EQ(events.count("meatChanged"), c.meat_changed);
    EXPECT_EQ(events.count("confChanged"), 1);
    EXPECT_EQ(db_get_g("CONF", "Meat", "CopyCat").toString(), QString::fromLatin1(c.meat));
    EXPECT_EQ(db_get("CONF", "Mode", "S4").toString(), QString::fromLatin1(c.mode));
    // The configuration just received, whatever job is current now; the keys
    // themselves went to the file of the job that was current when they came.
    const QVariantMap conf = meat->getConf().toMap();
    EXPECT_EQ(conf.value("extra").toString(), "1");
    if (c.meat_changed == 0) {
        EXPECT_EQ(db_get("P7", "extra", "").toString(), "1");
    }
    EXPECT_EQ(only(events, "error:"), c.errors);
    EXPECT_EQ(events.last(), "reloaded");
}

const QString kModeNotText = "error:Socket mode refused: the programmers sent a mode that is not text";

INSTANTIATE_TEST_SUITE_P(Table, ConfRows, ::testing::Values(
    ConfRow{"neither_mode_nor_name", R"({"extra":"1"})", "S4", "CopyCat", 0, 0, {}},
    ConfRow{"mode_only", R"({"extra":"1","mode":"S8"})", "S8", "CopyCat", 1, 0, {}},
    // Applied as it came, but the operator learns that no socket will run.
    ConfRow{"odd_mode_kept_as_is", R"({"extra":"1","mode":"S3x"})", "S3x", "CopyCat", 1, 0,
            {"error:Socket mode \"S3x\" enables no socket"}},
    ConfRow{"empty_mode", R"({"extra":"1","mode":""})", "", "CopyCat", 1, 0, {"error:Socket mode \"\" enables no socket"}},
    // Not text at all: refused, the current mode stays.
    ConfRow{"mode_a_number", R"({"extra":"1","mode":4})", "S4", "CopyCat", 0, 0, {kModeNotText}},
    ConfRow{"mode_null", R"({"extra":"1","mode":null})", "S4", "CopyCat", 0, 0, {kModeNotText}},
    ConfRow{"name_only", R"({"extra":"1","name":"JobC"})", "S4", "JobC", 0, 1, {}},
    ConfRow{"name_not_text", R"({"extra":"1","name":7})", "S4", "CopyCat", 0, 0,
            {"error:Job name refused: the job name is empty"}}),
    [](const ::testing::TestParamInfo<ConfRow>& i) { return std::string(i.param.name); });

TEST_F(MeatFixture, ModeThatIsNotTextLeavesModeAndSocketsAsTheyWere)
{
    db_set("PLC", "CR011", "ffff");
    prog.set_conf_body(R"({"mode":8,"algo":"fast"})");
    ASSERT_TRUE(connect_once());
    EXPECT_EQ(meat->getMode(), "S4");
    EXPECT_FALSE(db_keys("P7").contains("mode"));
    EXPECT_EQ(db_get("P7", "algo", "").toString(), "fast");
    // The push kept the four sockets of S4, not none.
    EXPECT_EQ(sim.word(plcsim::Area::WR, 11), 0x000f);
    EXPECT_EQ(only(events, "error:"), QStringList{kModeNotText});
}

TEST_F(MeatFixture, KeysThatWouldBecomeSubgroupsAreSkipped)
{
    prog.set_conf_body(R"({"a/b":"1","c\\d":"2","":"3","ok":"4"})");
    ASSERT_TRUE(connect_once());
    EXPECT_EQ(db_keys("P7"), QStringList{"ok"});
    EXPECT_EQ(meat->getConf().toMap().keys(), QStringList{"ok"});
}

TEST_F(MeatFixture, SecondConnectWaitsBehindTheFirst)
{
    progsim::FaultRule slow;
    slow.kind = progsim::FaultKind::Delay;
    slow.endpoint = "conf";
    slow.delay_ms = 400;
    prog.add_fault(slow);
    meat->handleContact();
    meat->handleContact();
    ASSERT_TRUE(testkit::wait_until([&] { return events.count("reloaded") == 2; }, 20000));
    EXPECT_EQ(only(events, "doing:"), kSteps + kSteps);
}

TEST_F(MeatFixture, SetModeMasksTheNextSynchronisation)
{
    struct Case {
        const char* mode;
        quint16 expect;
    };
    db_set("PLC", "CR011", "ffff");  // 0xffff: every socket bit and more
    for (const Case c : {Case{"S1", 0x0001}, Case{"S4", 0x000f}, Case{"S8", 0x00ff}, Case{"S2", 0x0000}}) {
        SCOPED_TRACE(c.mode);
        meat->setMode(c.mode);
        EXPECT_EQ(db_get("CONF", "Mode", "").toString(), c.mode);
        db_set("PLC", "CR011", "ffff");
        plc->sync();
        EXPECT_EQ(sim.word(plcsim::Area::WR, 11), c.expect);
    }
}

TEST_F(MeatFixture, JobNamesFromTheOperator)
{
    struct Case {
        QString name;
        bool ok;
    };
    const Case cases[] = {{"Job-2", true}, {"", false}, {"...", false}, {"a/b", false}, {"a:b", false},
                          {QString("x") + QChar(0), false}, {QString(256, 'n'), false}, {"Back", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const QString before = meat->getMeat();
        events.clear();
        meat->setMeat(c.name);
        if (c.ok) {
            EXPECT_EQ(meat->getMeat(), c.name);
            EXPECT_EQ(events, QStringList{"meatChanged"});
            EXPECT_TRUE(local_settings_path().endsWith("/" + c.name + "/settings.ini"));
        } else {
            EXPECT_EQ(meat->getMeat(), before);
            EXPECT_EQ(db_get_g("CONF", "Meat", "").toString(), before);
            EXPECT_EQ(only(events, "error:").size(), 1);
        }
    }
    events.clear();
    meat->setMeat("Back");  // the current job: nothing happens
    EXPECT_TRUE(events.isEmpty());
}

namespace {
QMutex log_mutex;
QStringList log_lines;
void log_handler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    if (type != QtDebugMsg)
        return;
    QMutexLocker l(&log_mutex);
    log_lines << msg;
}
QStringList logged()
{
    QMutexLocker l(&log_mutex);
    return log_lines;
}
}  // namespace

TEST_F(MeatFixture, DebugLinesOfConnectAndTheSetters)
{
    {
        QMutexLocker l(&log_mutex);
        log_lines.clear();
    }
    const QtMessageHandler previous = qInstallMessageHandler(&log_handler);
    prog.set_conf_body(R"({"mode":"S8","name":"JobD"})");
    const bool done = connect_once();
    meat->handleSubmitTextField("abc");
    qInstallMessageHandler(previous);
    ASSERT_TRUE(done);
    const QStringList lines = logged();
    const int contact = lines.indexOf("emit contact()");
    const int fetch = lines.indexOf("f(), fetaching ...");
    const int mode = lines.indexOf("Mode = S8");
    const int name = lines.indexOf("meat = JobD");
    ASSERT_GE(contact, 0) << lines.join('\n').toStdString();
    EXPECT_GT(fetch, contact);
    EXPECT_GT(mode, fetch);
    EXPECT_GT(name, mode);
    EXPECT_TRUE(lines.contains("c++: HandleTextField::handleSubmitTextField:abc"));
}

TEST_F(MeatFixture, SubmittedTextComesBackInUpperCase)
{
    QSignalSpy spy(meat.get(), &HmMeat::setTextField);
    meat->handleSubmitTextField("abc");
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).value<QVariant>().toString(), "ABC");
}

TEST(Meat, DefaultsWithoutKeys)
{
    testkit::SettingsEnv env;
    HmMeat meat;
    EXPECT_EQ(meat.getMeat(), "CopyCat");
    EXPECT_EQ(meat.getMode(), "S4");
    EXPECT_TRUE(meat.getConf().toMap().isEmpty());
}

namespace {

struct MetaRow {
    const char* signature;
    QMetaMethod::MethodType type;
};

void expect_methods(const QMetaObject& mo, std::initializer_list<MetaRow> rows)
{
    QStringList got, want;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        got << QStringLiteral("%1 %2").arg(int(mo.method(i).methodType())).arg(QString::fromLatin1(mo.method(i).methodSignature()));
    for (const MetaRow& r : rows)
        want << QStringLiteral("%1 %2").arg(int(r.type)).arg(QString::fromLatin1(r.signature));
    EXPECT_EQ(got, want);
}

}  // namespace

// QML and the loader's queued connections find these by name and index.
TEST(Meat, MetaObjectOrder)
{
    const auto S = QMetaMethod::Signal, L = QMetaMethod::Slot;
    expect_methods(HmMeat::staticMetaObject,
                   {{"meatChanged()", S}, {"confChanged()", S}, {"modeChanged()", S}, {"errorFound(QString)", S},
                    {"contact()", S}, {"setTextField(QVariant)", S}, {"reloaded()", S}, {"doing(QString)", S},
                    {"getMeat()", L}, {"setMeat(QString)", L}, {"getMode()", L}, {"setMode(QString)", L},
                    {"handleSubmitTextField(QString)", L}, {"handleContact()", L}, {"conf_changed()", L}});
    const QMetaObject& mo = HmMeat::staticMetaObject;
    EXPECT_STREQ(mo.method(mo.methodOffset() + 8).typeName(), "QString");
    EXPECT_STREQ(mo.method(mo.methodOffset() + 10).typeName(), "QString");
    ASSERT_EQ(mo.propertyCount() - mo.propertyOffset(), 3);
    struct Prop {
        const char* name;
        const char* type;
        bool writable;
        const char* notify;
    };
    const Prop props[] = {{"meat", "QString", true, "meatChanged"},
                          {"conf", "QVariant", false, "confChanged"},
                          {"mode", "QString", true, "modeChanged"}};
    for (int i = 0; i < 3; ++i) {
        const QMetaProperty p = mo.property(mo.propertyOffset() + i);
        EXPECT_STREQ(p.name(), props[i].name);
        EXPECT_STREQ(p.typeName(), props[i].type);
        EXPECT_EQ(p.isWritable(), props[i].writable) << props[i].name;
        EXPECT_EQ(QByteArray(p.notifySignal().name()), QByteArray(props[i].notify));
    }

    expect_methods(Loader::staticMetaObject, {{"reloaded()", S}, {"written()", S}, {"doing(QString)", S},
                                              {"errorFound(QString)", S}, {"load()", L}});
}
