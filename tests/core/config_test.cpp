/*
 * Checks the values that settings and process globals feed into the application's objects, as seen
 * through C++ getters, Qt's meta-object tables and QML expressions. A test that reads settings
 * creates its testkit::SettingsEnv first, then writes the keys it needs with db_set_g, and only
 * then builds the object it examines. The tests of property and method order read static tables
 * and need no settings. QML checks go through eval, which depends on the about type having been
 * registered beforehand.
 */
#include <QMetaProperty>
#include <QQmlComponent>
#include <QRegularExpression>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <iterator>
#include <memory>

#include "dirs.h"
#include "hmabout.h"
#include "hmpolaris.h"
#include "hmwitchdoctor.h"
#include "kv_db.h"
#include "testkit.h"

namespace {
// Evaluates a QML expression with wd and polaris in its context.
QVariant eval(QQmlEngine& engine, const QString& expr)
{
    QQmlComponent c(&engine);
    // The expression becomes the binding of v. Because the text imports about 1.0,
    // register_about_type must have run even when the expression does not use that module.
    c.setData(("import QtQuick 2.15\nimport about 1.0\nQtObject { property var v: " + expr + " }").toUtf8(), QUrl());
    std::unique_ptr<QObject> o(c.create());
    // create() gives null when the text does not compile. The failure is recorded here with QML's
    // own message, and the caller gets an invalid QVariant.
    if (!o) {
        ADD_FAILURE() << c.errorString().toStdString();
        return {};
    }
    return o->property("v");
}
}  // namespace

TEST(Config, DefaultsWithEmptyFilesAndOnlySerialPortWritten)
{
    testkit::SettingsEnv env;
    HmWitchDoctor wd;
    EXPECT_EQ(wd.serial_port(), "com1");
    EXPECT_EQ(wd.serial_baud(), 115200);
    EXPECT_EQ(wd.cam_width(), 512);
    EXPECT_EQ(wd.cam_height(), 512);
    EXPECT_EQ(wd.machine_port(), 1000);
    EXPECT_EQ(wd.machine_correct(), 3);
    EXPECT_EQ(wd.start_cell(), 0);
    EXPECT_EQ(wd.run_time_out(), 600);
    EXPECT_EQ(wd.peer(), "127.0.0.1:8080");
    EXPECT_EQ(wd.kvcv(), "localhost:9001");
    EXPECT_EQ(wd.bcc(), "enforced");
    env.reopen();  // closing flushes the written-back key
    QSettings global(env.globalFile(), QSettings::IniFormat);
    // Many defaults were read above, but only the serial port's may be written back; a further key
    // here means that another getter has begun to store its default.
    EXPECT_EQ(global.allKeys(), QStringList{"CONF/serial_port"});
    EXPECT_EQ(global.value("CONF/serial_port").toString(), "com1");
}

TEST(Config, NumberReadersTable)
{
    struct Case {
        const char* key;
        const char* text;
        // A pointer to the getter lets one loop drive different settings.
        int (HmWitchDoctor::*get)() const;
        int expect;
    };
    // A key that is present but not a whole number reads as 0, not as the default: "fast" and ""
    // give 0 where a missing baud rate gives 115200, and "1.5" gives 0, not 1 or 512.
    const Case cases[] = {
        {"serial_baud_rate", "fast", &HmWitchDoctor::serial_baud, 0},
        {"serial_baud_rate", "", &HmWitchDoctor::serial_baud, 0},
        {"serial_baud_rate", "9600", &HmWitchDoctor::serial_baud, 9600},
        {"run_time_out", "30", &HmWitchDoctor::run_time_out, 30},
        {"cam_width", "1.5", &HmWitchDoctor::cam_width, 0},
        {"auto_start_cell", "7", &HmWitchDoctor::start_cell, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + c.text);
        // A new environment for each case keeps one case's key out of the next.
        testkit::SettingsEnv env;
        db_set_g("CONF", c.key, c.text);
        HmWitchDoctor wd;
        EXPECT_EQ((wd.*c.get)(), c.expect);
    }
}

TEST(Config, QmlSeesRunTimeOutAsDecimalText)
{
    testkit::SettingsEnv env;
    db_set_g("CONF", "run_time_out", "30");
    HmWitchDoctor wd;
    HmPolaris polaris;
    register_about_type();
    QQmlEngine engine;
    engine.rootContext()->setContextProperty("wd", &wd);
    engine.rootContext()->setContextProperty("polaris", &polaris);
    // The C++ getter returns an int while the QML property is text, so typeof is checked along
    // with the value.
    EXPECT_EQ(eval(engine, "typeof wd.run_time_out + ':' + wd.run_time_out").toString(), "string:30");
    // Shows that the baud rate arrives as a number: 115200 + 1 is 115201, whereas text would be
    // joined to 1152001.
    EXPECT_EQ(eval(engine, "wd.serial_baud + 1").toInt(), 115201);
    EXPECT_EQ(eval(engine, "polaris.cell_start").toDouble(), 0.0);
}

TEST(Config, AboutAsQmlTypeTev)
{
    testkit::SettingsEnv env;
    db_set_g("CONF", "company", "ACME");
    db_set_g("CONF", "product", "");
    register_about_type();
    QQmlEngine engine;
    const QVariant v = eval(engine, "(function(){ var t = Qt.createQmlObject('import about 1.0; Tev {}', Qt.application);"
                                    " return [t.version, t.date, t.time, t.company, t.product, t.model, t.revision].join('|'); })()");
    const QStringList parts = v.toString().split('|');
    // Guards the indexing below. split keeps empty parts, so the empty product still counts as one
    // of the seven.
    ASSERT_EQ(parts.size(), 7);
    EXPECT_EQ(parts[0], "4.2.3.0");
    EXPECT_EQ(parts[1], "2022-01-18");
    EXPECT_EQ(parts[2], "12:40:29");
    EXPECT_EQ(parts[3], "ACME");
    EXPECT_EQ(parts[4], "");  // an empty value shows empty, not the default
    EXPECT_EQ(parts[5], "RZ-510");
    // Only the form is checked, a branch name and 40 hex digits, not a particular revision.
    EXPECT_TRUE(QRegularExpression("^refs/heads/master, [0-9a-f]{40}$").match(parts[6]).hasMatch()) << parts[6].toStdString();
}

TEST(Config, AboutMetaObjectOrder)
{
    const QMetaObject& mo = HmAbout::staticMetaObject;
    QStringList props;
    // Starting at the offset skips what is inherited from QObject, such as objectName.
    for (int i = mo.propertyOffset(); i < mo.propertyCount(); ++i)
        props << mo.property(i).name();
    EXPECT_EQ(props, (QStringList{"revision", "version", "date", "time", "company", "model", "product"}));
    QStringList methods;
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i)
        methods << mo.method(i).name();
    // The methods are declared in another order than the properties, so the two lists cannot be
    // shared.
    EXPECT_EQ(methods, (QStringList{"version", "revision", "date", "time", "company", "product", "model"}));
}

TEST(Config, WitchDoctorMetaObjectOrder)
{
    struct Prop {
        const char* name;
        const char* type;
    };
    const Prop expect[] = {
        {"dirBin", "QString"},      {"dirTemp", "QString"},     {"dirData", "QString"},   {"dirInst", "QString"},
        {"dirRes", "QString"},      {"serial_port", "QString"}, {"serial_baud", "int"},   {"machine_port", "int"},
        {"cam_width", "int"},       {"cam_height", "int"},      {"machine_correct", "int"}, {"start_cell", "int"},
        {"start_time", "QString"},  {"machine_id", "QString"},  {"run_time_out", "QString"},
    };
    const QMetaObject& mo = HmWitchDoctor::staticMetaObject;
    // Fatal on purpose: the loop below pairs both lists by index and must not run past the shorter
    // one.
    ASSERT_EQ(mo.propertyCount() - mo.propertyOffset(), int(std::size(expect)));
    for (int i = 0; i < int(std::size(expect)); ++i) {
        const QMetaProperty p = mo.property(mo.propertyOffset() + i);
        SCOPED_TRACE(expect[i].name);
        EXPECT_STREQ(p.name(), expect[i].name);
        EXPECT_STREQ(p.typeName(), expect[i].type);
        EXPECT_TRUE(p.isConstant());
        EXPECT_FALSE(p.isWritable());
        EXPECT_FALSE(p.hasNotifySignal());
    }
    // peer() and the other getters are plain methods: nothing invokable of its own.
    EXPECT_EQ(mo.methodCount(), mo.methodOffset());
}

TEST(Config, WitchDoctorPropertiesReadTheirSources)
{
    testkit::SettingsEnv env;
    // These directories are globals of the process, so copies are kept and put back at the end for
    // the tests that follow.
    const QDir saved[] = {dir_bin, dir_inst, dir_res};
    dir_bin = QDir("/opt/x/bin");
    dir_inst = QDir("/opt/x");
    dir_res = QDir("/opt/x/qml");
    app_machine_id = "host-7";
    db_set_g("CONF", "serial_port", "/dev/ttyUSB0");
    db_set_g("CONF", "machine_correct", "5");
    HmWitchDoctor wd;
    struct Case {
        const char* prop;
        QVariant value;
    };
    const Case cases[] = {
        {"dirBin", "/opt/x/bin"},     {"dirInst", "/opt/x"},     {"dirRes", "/opt/x/qml"},
        {"dirData", env.root()},      {"dirTemp", env.root()},   {"serial_port", "/dev/ttyUSB0"},
        {"machine_correct", 5},       {"machine_id", "host-7"},  {"run_time_out", "600"},
        {"start_time", app_start_time.toString(Qt::TextDate)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prop);
        // Reads by name through the meta-object, so a misspelt property gives an invalid QVariant
        // and fails. A mismatch does not leave the test, so the restoring lines below still run.
        EXPECT_EQ(wd.property(c.prop), c.value);
    }
    dir_bin = saved[0];
    dir_inst = saved[1];
    dir_res = saved[2];
    app_machine_id.clear();
}
