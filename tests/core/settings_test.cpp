#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <functional>
#include <sstream>
#include <spdlog/sinks/ostream_sink.h>
#include <thread>
#include <vector>

#include "dirs.h"
#include "hmlog.h"
#include "kv_db.h"
#include "testkit.h"

namespace {

void write_ini(const QString& path, const QString& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

// Records that the "db" logger writes while it lives, one message per entry.
class DbRecords {
public:
    DbRecords() : sink_(std::make_shared<spdlog::sinks::ostream_sink_st>(out_)), level_(db_logger->level())
    {
        sink_->set_pattern("%v");
        db_logger->sinks().push_back(sink_);
        db_logger->set_level(spdlog::level::info);
    }
    ~DbRecords()
    {
        auto& sinks = db_logger->sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
        db_logger->set_level(level_);
    }
    QStringList take()
    {
        QStringList lines = QString::fromStdString(out_.str()).split('\n', Qt::SkipEmptyParts);
        out_.str(std::string());
        return lines;
    }

private:
    std::ostringstream out_;
    std::shared_ptr<spdlog::sinks::ostream_sink_st> sink_;
    spdlog::level::level_enum level_;
};

// Qt messages ("type|text") while it lives; nothing reaches the daily log.
class QtMessages {
public:
    QtMessages() { previous_ = qInstallMessageHandler(&QtMessages::handle); }
    ~QtMessages()
    {
        qInstallMessageHandler(previous_);
        lines().clear();
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& msg)
    {
        const char* word = type == QtDebugMsg ? "debug" : type == QtCriticalMsg ? "critical" : "other";
        lines() << QString::fromLatin1(word) + '|' + msg;
    }
    QtMessageHandler previous_ = nullptr;
};

}  // namespace

// Local reads fall back to the global file, then to the caller's default.
TEST(Settings, FallbackChain)
{
    struct Case {
        const char* name;
        const char* local;   // nullptr: key absent from the local file
        const char* global;  // nullptr: key absent from the global file
        QVariant def;
        QString expect;
    };
    const Case cases[] = {
        {"neither", nullptr, nullptr, QStringLiteral("S4"), "S4"},
        {"global only", nullptr, "S8", QStringLiteral("S4"), "S8"},
        {"local wins", "S1", "S8", QStringLiteral("S4"), "S1"},
        {"local empty beats global", "", "S8", QStringLiteral("S4"), ""},
        {"numeric default as text", nullptr, nullptr, 512, "512"},
        {"bool default as text", nullptr, nullptr, false, "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::SettingsEnv env;
        if (c.global)
            db_set_g("CONF", "Mode", QString::fromUtf8(c.global));
        if (c.local)
            db_set("CONF", "Mode", QString::fromUtf8(c.local));
        const QVariant v = db_get("CONF", "Mode", c.def);
        EXPECT_EQ(v.type(), QVariant::String);
        EXPECT_EQ(v.toString(), c.expect);
        EXPECT_EQ(db_get_g("CONF", "absent", c.def).toString(), c.def.toString());
    }
}

TEST(Settings, ValuesAreTextAndWritesReachTheDisk)
{
    testkit::SettingsEnv env;
    db_set("PLC", "DD00100", "3412");
    db_set_g("CONF", "peer", "127.0.0.1:8080, spare");  // a comma: the writer quotes it
    db_set("CONF", "flag", true);
    EXPECT_EQ(db_get("CONF", "flag", false).toString(), "true");
    EXPECT_FALSE(db_get("CONF", "nothing", false).toBool());

    // Written at once: a fresh reader of the files sees them.
    QSettings local(env.localFile(), QSettings::IniFormat);
    EXPECT_EQ(local.value("PLC/DD00100").toString(), "3412");
    QSettings global(env.globalFile(), QSettings::IniFormat);
    EXPECT_EQ(global.value("CONF/peer").toString(), "127.0.0.1:8080, spare");
    EXPECT_TRUE(env.localFile().endsWith("/brevix-kv31/CopyCat/settings.ini"));
    EXPECT_TRUE(env.globalFile().endsWith("/brevix-kv31/settings.ini"));
}

TEST(Settings, GetExWritesItsDefaultBackOnNextFlush)
{
    testkit::SettingsEnv env;
    EXPECT_EQ(db_get_g_ex("CONF", "serial_port", "com1").toString(), "com1");
    // Not flushed by itself...
    EXPECT_FALSE(testkit::read_file(env.globalFile()).contains("serial_port"));
    EXPECT_EQ(db_get_g("CONF", "serial_port", "other").toString(), "com1");
    // ...but with the next global write.
    db_set_g("CONF", "x", "1");
    EXPECT_TRUE(testkit::read_file(env.globalFile()).contains("serial_port=com1"));
    // A present key is never overwritten.
    db_set_g("CONF", "serial_port", "/dev/ttyS3");
    EXPECT_EQ(db_get_g_ex("CONF", "serial_port", "com1").toString(), "/dev/ttyS3");
}

TEST(Settings, RemoveAndKeys)
{
    testkit::SettingsEnv env;
    EXPECT_TRUE(db_keys("P7").isEmpty());
    db_set("P7", "b", "2");
    db_set("P7", "a", "1");
    EXPECT_EQ(db_keys("P7"), (QStringList{"a", "b"}));
    db_remove("P7", "missing");
    EXPECT_EQ(db_keys("P7").size(), 2);
    db_remove("P7", "");  // never the whole group
    EXPECT_EQ(db_keys("P7").size(), 2);
    db_remove("P7", "a");
    EXPECT_EQ(db_keys("P7"), QStringList{"b"});
    QSettings local(env.localFile(), QSettings::IniFormat);
    EXPECT_FALSE(local.contains("P7/a"));
}

TEST(Settings, HandWrittenListReadsAsJoinedText)
{
    testkit::SettingsEnv env;
    unload_global_setting();
    write_ini(env.globalFile(), "[P8]\nsync=1,2,3\nquoted=\"4,5\"\n");
    load_global_setting();
    EXPECT_EQ(db_get_g("P8", "sync", "").toString(), "1,2,3");
    EXPECT_EQ(db_get_g("P8", "quoted", "").toString(), "4,5");
    EXPECT_EQ(db_get("P8", "sync", "").toString(), "1,2,3");
}

namespace {
QByteArray noise(int n)
{
    QByteArray b(n, '\0');
    quint32 st = 2463534242u;
    for (char& c : b) {
        st ^= st << 13;
        st ^= st >> 17;
        st ^= st << 5;
        c = char(st & 0xff);
    }
    return b;
}

QByteArray read_bytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The files set aside beside `path`.
QStringList set_aside(const QString& path)
{
    const QFileInfo fi(path);
    QStringList names = fi.dir().entryList({fi.fileName() + ".damaged-*"}, QDir::Files, QDir::Name);
    for (QString& n : names)
        n = fi.dir().filePath(n);
    return names;
}
}  // namespace

// A file that cannot be read is kept beside the store under a name that says
// so, reported, and the store goes on with defaults; a file cut short keeps
// what survived the cut.
TEST(Settings, UnreadableFileIsSetAsideAndReported)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* why;       // "" = readable: nothing set aside
        QStringList kept;      // group/key=value read back when readable
    };
    const QByteArray good = "[CONF]\nserial_port=com7\nMode=S8\n[PLC]\nDD00100=3f00\n";
    const Case cases[] = {
        {"junk text", "This is no settings file.\nIt was written over = by mistake\n", "it holds no settings group", {}},
        {"binary", noise(4096), "it holds binary data", {}},
        {"zero-filled", QByteArray(2048, '\0'), "it holds binary data", {}},
        {"cut in a group header", good + "[VIS", "", {"CONF/serial_port=com7", "CONF/Mode=S8", "PLC/DD00100=3f00"}},
        {"cut in a key", good.left(good.size() - 3), "", {"CONF/serial_port=com7", "CONF/Mode=S8", "PLC/DD00100=3f"}},
        {"zero-filled tail", good + QByteArray(512, '\0'), "", {"CONF/serial_port=com7", "CONF/Mode=S8"}},
        {"junk after the groups", good + noise(300), "", {"CONF/serial_port=com7", "CONF/Mode=S8"}},
        {"group without keys", "[CONF]\n", "", {}},
        {"windows line ends", "[CONF]\r\nMode=S1\r\n", "", {"CONF/Mode=S1"}},
    };
    for (const bool global : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(global ? "global, " : "local, ") + c.name);
            testkit::SettingsEnv env;
            const QString path = global ? env.globalFile() : env.localFile();
            auto reopen = [&] {
                global ? unload_global_setting() : unload_local_setting();
                QDir().mkpath(QFileInfo(path).absolutePath());
                QFile f(path);
                ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
                f.write(c.bytes);
                f.close();
                global ? load_global_setting() : load_local_setting();
            };
            QtMessages m;
            reopen();
            const QString why = QString::fromLatin1(c.why);
            const QStringList aside = set_aside(path);
            const QStringList notices = take_settings_damage();
            QStringList critical = QtMessages::lines().filter(QRegularExpression("^critical\\|"));
            if (why.isEmpty()) {
                EXPECT_TRUE(aside.isEmpty()) << aside.join(' ').toStdString();
                EXPECT_TRUE(notices.isEmpty());
                EXPECT_TRUE(critical.isEmpty()) << critical.join('\n').toStdString();
                for (const QString& kv : c.kept) {
                    const QString group = kv.section('/', 0, 0), key = kv.section('/', 1).section('=', 0, 0);
                    const QString value = kv.section('=', 1);
                    const QString got = global ? db_get_g(group, key, "default").toString()
                                               : db_get(group, key, "default").toString();
                    EXPECT_EQ(got, value) << kv.toStdString();
                }
                continue;
            }
            ASSERT_EQ(aside.size(), 1);
            EXPECT_TRUE(QFileInfo(aside[0]).fileName().contains(
                QRegularExpression("^settings\\.ini\\.damaged-\\d{8}-\\d{6}$")))
                << aside[0].toStdString();
            EXPECT_EQ(read_bytes(aside[0]), c.bytes);  // kept as it was, byte for byte
            EXPECT_FALSE(QFileInfo::exists(path));
            EXPECT_EQ(critical, QStringList{"critical|Settings file (" + path + ") could not be read (" + why +
                                            "); set aside as (" + aside[0] + "), defaults are used."});
            ASSERT_EQ(notices.size(), 1);
            EXPECT_TRUE(notices[0].contains(path));
            EXPECT_TRUE(notices[0].contains(aside[0]));
            EXPECT_TRUE(notices[0].contains(why));
            // Defaults from here on, and the store writes a file of its own again.
            EXPECT_EQ(global ? db_get_g("CONF", "x", "default").toString() : db_get("CONF", "x", "default").toString(),
                      "default");
            if (global)
                db_set_g("CONF", "after", "1");
            else
                db_set("CONF", "after", "1");
            EXPECT_EQ(testkit::read_file(path), "[CONF]\nafter=1\n");
            // The same damage again keeps both copies.
            reopen();
            EXPECT_EQ(set_aside(path).size(), 2);
            EXPECT_EQ(take_settings_damage().size(), 1);
        }
    }
}

// Empty: the global file always holds keys once the program has run, so an
// empty one was lost; a job's file is empty by right once its last key is
// removed, and a fresh start otherwise.
TEST(Settings, EmptyFileIsDamageOnlyWhereKeysWereExpected)
{
    for (const QByteArray& bytes : {QByteArray(), QByteArray(" \n\r\n\t\n")}) {
        testkit::SettingsEnv env;
        db_set("P7", "only", "1");
        db_remove("P7", "only");
        ASSERT_EQ(QFileInfo(env.localFile()).size(), 0);  // the store itself leaves it so
        for (const QString& path : {env.globalFile(), env.localFile()}) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        QtMessages m;
        env.reopen();
        EXPECT_TRUE(set_aside(env.localFile()).isEmpty());
        ASSERT_EQ(set_aside(env.globalFile()).size(), 1);
        EXPECT_EQ(read_bytes(set_aside(env.globalFile())[0]), bytes);
        const QStringList notices = take_settings_damage();
        ASSERT_EQ(notices.size(), 1);
        EXPECT_TRUE(notices[0].contains(env.globalFile() + " could not be read (it is empty)"))
            << notices[0].toStdString();
        EXPECT_EQ(QtMessages::lines().filter(QRegularExpression("^critical\\|")).size(), 1);
    }
}

TEST(Settings, ByteArrayValueReadsAsUtf8Text)
{
    testkit::SettingsEnv env;
    db_set("VISION", "templ", QByteArray("aGVsbG8="));
    EXPECT_EQ(db_get("VISION", "templ", "").toString(), "aGVsbG8=");
}

TEST(Settings, JobNameRule)
{
    struct Case {
        QString name;
        bool ok;
    };
    const Case cases[] = {
        {"CopyCat", true},
        {"job 7 (rev.2)", true},
        {"..x", true},
        {QString::fromUtf8("Prüfung"), true},
        {QString(255, 'a'), true},
        {"", false},
        {".", false},
        {"..", false},
        {"...", false},
        {"a/b", false},
        {"a\\b", false},
        {"c:", false},
        {QString("a") + QChar(0) + "b", false},
        {"tab\there", false},
        {"line\n", false},
        {QString(256, 'a'), false},
        {QString(128, QChar(0xfc)), false},  // 256 bytes in UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(is_valid_job_name(c.name), c.ok);
        EXPECT_EQ(job_name_fault(c.name).isEmpty(), c.ok);
    }
}

TEST(Settings, BadStoredJobNameFallsBackWithoutRewriting)
{
    testkit::SettingsEnv env;
    for (const char* bad : {"../../etc", "..", "a/b", ""}) {
        SCOPED_TRACE(bad);
        db_set_g("CONF", "Meat", bad);
        EXPECT_EQ(current_job_name(), "CopyCat");
        EXPECT_TRUE(local_settings_path().endsWith("/brevix-kv31/CopyCat/settings.ini"));
        EXPECT_EQ(db_get_g("CONF", "Meat", "").toString(), bad);
    }
    db_set_g("CONF", "Meat", "Other");
    EXPECT_TRUE(local_settings_path().endsWith("/brevix-kv31/Other/settings.ini"));
}

TEST(Settings, JobSwitchOpensTheNewJobsFolder)
{
    testkit::SettingsEnv env;
    db_set("CONF", "Mode", "S8");
    db_set_g("CONF", "Meat", "Second");
    unload_local_setting();
    load_local_setting();
    EXPECT_TRUE(QDir(env.root() + "/brevix-kv31/Second").exists());
    EXPECT_EQ(db_get("CONF", "Mode", "S4").toString(), "S4");  // nothing copied over
    db_set("CONF", "Mode", "S1");
    db_set_g("CONF", "Meat", "CopyCat");
    unload_local_setting();
    load_local_setting();
    EXPECT_EQ(db_get("CONF", "Mode", "S4").toString(), "S8");
}

TEST(Settings, CloseGivesGroupReadWriteNeverOther)
{
    testkit::SettingsEnv env;
    db_set("CONF", "x", "1");
    QFile::setPermissions(env.localFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    unload_local_setting();
    const auto p = QFile::permissions(env.localFile());
    EXPECT_TRUE(p & QFileDevice::ReadGroup);
    EXPECT_TRUE(p & QFileDevice::WriteGroup);
    EXPECT_FALSE(p & QFileDevice::WriteOther);
    load_local_setting();
}

// Many threads mixing reads and writes across both stores: no deadlock, no lost key.
TEST(Settings, ConcurrentReadersAndWriters)
{
    testkit::SettingsEnv env;
    constexpr int kThreads = 8;
    constexpr int kKeys = 40;
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &mismatches] {
            for (int i = 0; i < kKeys; ++i) {
                const QString key = QStringLiteral("T%1K%2").arg(t).arg(i);
                if (i % 2)
                    db_set("PLC", key, QString::number(i));
                else
                    db_set_g("PLC", key, QString::number(i));
                if (db_get("PLC", key, "missing").toString() != QString::number(i))
                    ++mismatches;
                (void)db_get_g_ex("CONF", "serial_port", "com1");
                (void)db_keys("PLC");
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
    env.reopen();
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kKeys; ++i)
            EXPECT_EQ(db_get("PLC", QStringLiteral("T%1K%2").arg(t).arg(i), "lost").toString(), QString::number(i));
}

// Every store operation leaves its own record text on the "db" logger.
TEST(Settings, RecordsOnTheDbLogger)
{
    struct Case {
        const char* name;
        std::function<QString()> op;  // returns the value read ("" for writes)
        QString value;
        QStringList records;
    };
    testkit::SettingsEnv env;
    db_set_g("CONF", "Mode", "S8");
    const Case cases[] = {
        {"local read falls back to the global value", [] { return db_get("CONF", "Mode", "S4").toString(); }, "S8",
         {"GLOBAL: [CONF]Mode => S8", "[CONF] Mode => S4"}},
        {"key in neither file", [] { return db_get("CONF", "nokey", 512).toString(); }, "512",
         {"GLOBAL: [CONF]nokey => 512", "[CONF] nokey => 512"}},
        {"local write", [] { db_set("PLC", "CR010", "0100"); return QString(); }, "", {"[PLC]CR010 <= 0100"}},
        {"local value wins, record shows the default", [] { return db_get("PLC", "CR010", "0000").toString(); }, "0100",
         {"GLOBAL: [PLC]CR010 => 0000", "[PLC] CR010 => 0000"}},
        {"global write", [] { db_set_g("PLC", "CR010", "0200"); return QString(); }, "", {"GLOBAL: [PLC]CR010 <= 0200"}},
        {"global read", [] { return db_get_g("CONF", "flag", false).toString(); }, "false", {"GLOBAL: [CONF]flag => false"}},
        {"global read with write-back", [] { return db_get_g_ex("CONF", "serial_port", "com1").toString(); }, "com1",
         {"GLOBAL: [CONF]serial_port => com1"}},
        {"removal writes no record", [] { db_remove("PLC", "CR010"); return QString(); }, "", {}},
        {"key list writes no record", [] { return db_keys("PLC").join(','); }, "", {}},
    };
    DbRecords records;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.op(), c.value);
        EXPECT_EQ(records.take(), c.records);
    }
}

// Opening, removal and an unwritable file report through the Qt message log.
TEST(Settings, StoreMessages)
{
    testkit::SettingsEnv env;
    {
        QtMessages m;
        db_remove("P7", "missing");
        EXPECT_EQ(QtMessages::lines(), QStringList{"debug|killed: missing"});
    }
    {
        db_set("CONF", "x", "1");
        unload_local_setting();
        const QString perms = QString::number(int(QFile::permissions(env.localFile())), 16);
        QtMessages m;
        load_local_setting();
        EXPECT_EQ(QtMessages::lines(), QStringList{"debug|Permission: " + perms});
        EXPECT_NE(perms, "0");
    }
    {
        db_set_g("CONF", "Meat", "Fresh");
        unload_local_setting();
        QtMessages m;
        load_local_setting();  // a job whose file does not exist yet
        EXPECT_EQ(QtMessages::lines(), QStringList{"debug|Permission: 0"});
    }

    // A file where the store's folder should be: reported, and the store is used all the same.
    QTemporaryDir other;
    QFile blocker(other.filePath("brevix-kv31"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    unload_global_setting();
    dir_data = QDir(other.path());
    {
        QtMessages m;
        load_global_setting();
        EXPECT_EQ(QtMessages::lines(),
                  (QStringList{"debug|Permission: 0",
                               "critical|Couldn't open settings file (" + global_settings_path() + ") for writing."}));
    }
    db_set_g("CONF", "kept", "in memory");
    EXPECT_EQ(db_get_g("CONF", "kept", "").toString(), "in memory");
    unload_global_setting();
    EXPECT_EQ(QFileInfo(other.filePath("brevix-kv31")).size(), 0);
    dir_data = QDir(env.root());
    load_global_setting();
}

// The write-back waits for the store's own next flush, even while the event loop runs.
TEST(Settings, GetExWriteBackIsNotFlushedByTheEventLoop)
{
    testkit::SettingsEnv env;
    db_set_g("CONF", "x", "1");
    EXPECT_EQ(db_get_g_ex("CONF", "serial_port", "com1").toString(), "com1");
    db_set("CONF", "y", "2");
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(testkit::read_file(env.globalFile()).contains("serial_port"));
    unload_global_setting();
    EXPECT_TRUE(testkit::read_file(env.globalFile()).contains("serial_port=com1"));
    load_global_setting();
}
