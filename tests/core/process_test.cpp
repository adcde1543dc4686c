// The real program, headless, with its own data and temporary folders.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>

#include "testkit.h"

namespace {

class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        QDir(root_.path()).mkpath("tmp");
        QDir(root_.path()).mkpath("data");
    }
    void TearDown() override
    {
        for (QProcess* p : procs_) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(5000);
            }
            delete p;
        }
    }

    QProcess* launch(const QStringList& args = {}, const QStringList& extra_env = {})
    {
        auto* p = new QProcess;
        procs_.push_back(p);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmp());
        env.insert("BREVIX_DATA_DIR", root_.filePath("data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.remove("SPDLOG_LEVEL");
        for (const QString& kv : extra_env)
            env.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(root_.path());
        p->start(BREVIX_BIN, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }

    QString tmp() const { return root_.filePath("tmp"); }
    QString log_path() const
    {
        const QStringList logs = QDir(tmp() + "/brevix-kv31").entryList({"*.log"}, QDir::Files);
        return logs.isEmpty() ? QString() : tmp() + "/brevix-kv31/" + logs.first();
    }
    QString log() const { return log_path().isEmpty() ? QString() : testkit::read_file(log_path()); }
    QString global_ini() const { return testkit::read_file(root_.filePath("data/brevix-kv31/settings.ini")); }

    bool running(QProcess* p) { return testkit::wait_until([this] { return log().contains("event loop running."); }, 15000) && p->state() == QProcess::Running; }

    // SIGTERM and wait (bounded); the exit code, or -1 when it did not end.
    int terminate(QProcess* p)
    {
        p->terminate();
        if (!p->waitForFinished(15000))
            return -1;
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -2;
    }

    QTemporaryDir root_;
    std::vector<QProcess*> procs_;
};

// True when every needle stands in the text, in this order.
bool in_order(const QString& text, const QStringList& needles)
{
    int at = 0;
    for (const QString& n : needles) {
        at = text.indexOf(n, at);
        if (at < 0) {
            ADD_FAILURE() << "missing or out of order: " << n.toStdString();
            return false;
        }
        at += n.size();
    }
    return true;
}

}  // namespace

TEST_F(Program, FirstStartLogsInOrderAndShutsDownOnSigterm)
{
    QProcess* p = launch();
    ASSERT_TRUE(running(p)) << p->readAllStandardError().toStdString();
    EXPECT_EQ(terminate(p), 0);
    const QString text = log();
    EXPECT_TRUE(in_order(text, {"Inst dir: ", "data dir: " + root_.filePath("data"), "bin dir: ", "temp dir: " + tmp(),
                                "lib dir: " + root_.path(), "res dir: ", "Permission: ", "i18n/locale: ",
                                "using translation folder: ", "Permission: ", "Info, main.cpp", "qInfo;", "qWarning",
                                "qCritical", "event loop running.", "about to quit.", "Released properly."}));
    EXPECT_FALSE(text.contains("debug;"));  // the default filter silences debug lines
    EXPECT_FALSE(text.contains("Halted properly."));
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} Debug, main\\.cpp, \\d+, default -> Inst dir: ",
                                   QRegularExpression::MultilineOption).match(text).hasMatch());
    EXPECT_TRUE(global_ini().contains("serial_port=com1"));
    EXPECT_TRUE(QFile::exists(root_.filePath("logs/basic-log.txt")));
}

TEST_F(Program, SecondInstanceIsRefusedAndTouchesNothing)
{
    QProcess* first = launch();
    ASSERT_TRUE(running(first));
    const QString log_before = log();
    const QString ini_before = global_ini();

    QProcess* second = launch();
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_NE(second->exitCode(), 0);
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);  // no abort, no core
    EXPECT_TRUE(second->readAllStandardError().contains("Critical: only one instance allowed."));
    EXPECT_EQ(log(), log_before);
    EXPECT_EQ(global_ini(), ini_before);
    EXPECT_EQ(terminate(first), 0);
}

TEST_F(Program, StartsAgainAfterTheFirstWasKilled)
{
    QProcess* first = launch();
    ASSERT_TRUE(running(first));
    ::kill(pid_t(first->processId()), SIGKILL);
    ASSERT_TRUE(first->waitForFinished(5000));

    QFile::remove(log_path());
    QProcess* second = launch();
    ASSERT_TRUE(running(second)) << second->readAllStandardError().toStdString();
    EXPECT_EQ(terminate(second), 0);
    EXPECT_TRUE(log().contains("Released properly."));
}

TEST_F(Program, InstallationFolderFromTheCommandLine)
{
    for (const QString& opt : {QStringLiteral("-i"), QStringLiteral("--inst")}) {
        SCOPED_TRACE(opt.toStdString());
        QFile::remove(log_path());
        const QString inst = root_.filePath("inst" + opt);
        QDir().mkpath(inst);
        QProcess* p = launch({opt, inst});
        ASSERT_TRUE(running(p));
        EXPECT_EQ(terminate(p), 0);
        const QString text = log();
        EXPECT_TRUE(in_order(text, {"Inst dir: " + inst + "\n", "bin dir: " + inst + "/bin\n", "res dir: " + inst + "/qml\n",
                                    "using translation folder: " + inst + "/translations\n"}));
    }
}

TEST_F(Program, UnknownOptionIsReportedAndStartUpGoesOn)
{
    QProcess* p = launch({"--bogus"});
    ASSERT_TRUE(running(p));
    EXPECT_TRUE(p->readAllStandardError().contains("Critical: arguments parser failed."));
    EXPECT_EQ(terminate(p), 0);
}

TEST_F(Program, SettingsDriveLoggingAndFilters)
{
    QDir().mkpath(root_.filePath("data/brevix-kv31"));
    QFile ini(root_.filePath("data/brevix-kv31/settings.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[CONF]\nlog_filter=\nlog_event=no\n");
    ini.close();
    QProcess* p = launch({}, {"SPDLOG_LEVEL=db=off,file_logger=trace"});
    ASSERT_TRUE(running(p));
    EXPECT_EQ(terminate(p), 0);
    const QString text = log();
    EXPECT_TRUE(text.contains("-> debug;"));                // empty rules let debug through
    EXPECT_TRUE(text.contains("-> notify, receiver: "));    // "no" counts as true
    QDir inner(tmp() + "/brevix-kv31/inner");
    const QStringList db = inner.entryList({"db-*.txt"}, QDir::Files);
    ASSERT_FALSE(db.isEmpty());
    EXPECT_TRUE(testkit::read_file(inner.filePath(db.first())).isEmpty());
    const QString probe = testkit::read_file(root_.filePath("logs/basic-log.txt"));
    EXPECT_TRUE(probe.contains("[trace] t"));
    EXPECT_TRUE(probe.contains("[debug] d"));
}

TEST_F(Program, DefaultLoggerLevelsWriteSettingsRecords)
{
    QProcess* p = launch();
    ASSERT_TRUE(running(p));
    EXPECT_EQ(terminate(p), 0);
    QDir inner(tmp() + "/brevix-kv31/inner");
    const QStringList db = inner.entryList({"db-*.txt"}, QDir::Files);
    ASSERT_FALSE(db.isEmpty());
    const QString text = testkit::read_file(inner.filePath(db.first()));
    EXPECT_TRUE(text.contains("GLOBAL: [CONF]log_sync => 0")) << text.toStdString();
    EXPECT_TRUE(text.contains("GLOBAL: [CONF]serial_port => com1"));
    const QString probe = testkit::read_file(root_.filePath("logs/basic-log.txt"));
    EXPECT_FALSE(probe.contains("[trace]"));
    EXPECT_TRUE(probe.contains("[critical] c"));
}

TEST_F(Program, UnwritableProbeFolderDoesNotStopStartUp)
{
    QFile blocker(root_.filePath("logs"));  // a file where the probe wants its folder
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess* p = launch();
    ASSERT_TRUE(running(p)) << p->readAllStandardError().toStdString();
    EXPECT_EQ(terminate(p), 0);
}

TEST_F(Program, UnopenableLogFileShowsItsBoxAndRunsWithoutLog)
{
    QFile blocker(tmp() + "/brevix-kv31");  // a file where the log folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess* p = launch();
    // The job's folder appears when the local store opens, after the signal handler is in place.
    ASSERT_TRUE(testkit::wait_until([this] { return QDir(root_.filePath("data/brevix-kv31/CopyCat")).exists(); }, 15000));
    EXPECT_EQ(terminate(p), 0);
    const QString err = QString::fromUtf8(p->readAllStandardError());
    EXPECT_TRUE(QRegularExpression("Fail to open log file: Error code: \\d+\\.").match(err).hasMatch()) << err.toStdString();
    EXPECT_EQ(QFileInfo(tmp() + "/brevix-kv31").size(), 0);  // no toolkit message went anywhere
    EXPECT_FALSE(err.contains("Released properly."));
    EXPECT_TRUE(global_ini().contains("serial_port=com1"));   // shut-down still closed the stores
}

TEST_F(Program, SpdlogLevelOffSilencesEveryNamedLogger)
{
    QProcess* p = launch({}, {"SPDLOG_LEVEL=off"});
    ASSERT_TRUE(running(p));
    EXPECT_EQ(terminate(p), 0);
    QDir inner(tmp() + "/brevix-kv31/inner");
    const QStringList files = inner.entryList({"db-*.txt", "plc-*.txt", "rw-*.txt"}, QDir::Files);
    EXPECT_TRUE(files.filter("db-").size() == 1) << files.join(' ').toStdString();
    for (const QString& f : files)
        EXPECT_EQ(QFileInfo(inner.filePath(f)).size(), 0) << f.toStdString();
    EXPECT_EQ(QFileInfo(root_.filePath("logs/basic-log.txt")).size(), 0);
}
