// The real program, headless, with its own data and temporary folders.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <csignal>

#include "testkit.h"

namespace {

// Gives each test a temporary root with its own "tmp" and "data" folders and runs the built
// program against them. A test normally calls launch(), waits with running(), ends the program
// with terminate() and then reads what it left behind: the daily log, the settings and standard
// error. Since the folders are reached through environment variables, two programs in one test
// share or separate their state just by the values passed to launch().
class Program : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        QDir(root_.path()).mkpath("tmp");
        QDir(root_.path()).mkpath("data");
    }
    // Runs even when a failed ASSERT has left the test early, so a program still up is killed
    // here. It happens before root_ is destroyed, which removes the folders the program works in.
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

    // The returned process belongs to the fixture: it is stored in procs_ before it starts and
    // deleted in TearDown, so a test must not delete it. Entries of extra_env have the form
    // NAME=value and are applied last, so they override the defaults set here.
    QProcess* launch(const QStringList& args = {}, const QStringList& extra_env = {})
    {
        auto* p = new QProcess;
        procs_.push_back(p);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", tmp());
        env.insert("BREVIX_DATA_DIR", root_.filePath("data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // A level set in the shell that runs the tests would change what the named loggers write.
        // Tests that want one pass it in extra_env, which is applied after this line.
        env.remove("SPDLOG_LEVEL");
        // Only the first '=' separates name from value: "SPDLOG_LEVEL=db=off,file_logger=trace"
        // sets SPDLOG_LEVEL to "db=off,file_logger=trace".
        for (const QString& kv : extra_env)
            env.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p->setProcessEnvironment(env);
        // Relative paths of the program resolve inside the test's root, which is where the tests
        // look for logs/basic-log.txt.
        p->setWorkingDirectory(root_.path());
        p->start(BREVIX_BIN, args);
        EXPECT_TRUE(p->waitForStarted(5000));
        return p;
    }

    QString tmp() const { return root_.filePath("tmp"); }
    QString log_path() const
    {
        // The folder may not exist yet while a test is polling; entryList then gives an empty
        // list, and log_path() and log() give empty strings instead of failing.
        const QStringList logs = QDir(tmp() + "/brevix-kv31").entryList({"*.log"}, QDir::Files);
        return logs.isEmpty() ? QString() : tmp() + "/brevix-kv31/" + logs.first();
    }
    QString log() const { return log_path().isEmpty() ? QString() : testkit::read_file(log_path()); }
    // Starts the next run's log afresh.
    void remove_log() const
    {
        // A log left from an earlier run already holds the line that running() waits for, so
        // running() would return before the new program is up.
        if (!log_path().isEmpty())
            QFile::remove(log_path());
    }
    QString global_ini() const { return testkit::read_file(root_.filePath("data/brevix-kv31/settings.ini")); }

    // Polls the daily log for the line that marks the end of start-up, for at most 15 s, and then
    // checks that the process is still alive. It reads the log under tmp() only, so it cannot
    // judge a program launched with another TMPDIR, and it needs remove_log() between runs in one
    // test.
    bool running(QProcess* p) { return testkit::wait_until([this] { return log().contains("event loop running."); }, 15000) && p->state() == QProcess::Running; }

    // SIGTERM and wait (bounded); the exit code, or -1 when it did not end.
    int terminate(QProcess* p)
    {
        p->terminate();
        if (!p->waitForFinished(15000))
            return -1;
        // A crash gives -2, so it cannot be mistaken for an exit code of the program. A process
        // already known to have ended gives -1 above, because waitForFinished returns false for
        // it.
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -2;
    }

    QTemporaryDir root_;
    std::vector<QProcess*> procs_;
};

// True when every needle stands in the text, in this order.
bool in_order(const QString& text, const QStringList& needles)
{
    // The search position moves past each find, so gaps are allowed but one piece of text cannot
    // serve two needles. With "Permission: " listed twice, the log must hold it twice, the second
    // one after the needles in between.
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
    // The data and temp folders must be those passed by launch(), and the lib folder the working
    // directory set there. The text is read after the program has ended, so the shut-down lines
    // are in it as well.
    EXPECT_TRUE(in_order(text, {"Inst dir: ", "data dir: " + root_.filePath("data"), "bin dir: ", "temp dir: " + tmp(),
                                "lib dir: " + root_.path(), "res dir: ", "Permission: ", "i18n/locale: ",
                                "using translation folder: ", "Permission: ", "Info, main.cpp", "qInfo;", "qWarning",
                                "qCritical", "event loop running.", "about to quit.", "Released properly."}));
    EXPECT_FALSE(text.contains("debug;"));  // the default filter silences debug lines
    EXPECT_FALSE(text.contains("Halted properly."));
    // MultilineOption lets ^ match at the start of a line inside the text and not only at the
    // start of the whole log.
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} Debug, main\\.cpp, \\d+, default -> Inst dir: ",
                                   QRegularExpression::MultilineOption).match(text).hasMatch());
    EXPECT_TRUE(global_ini().contains("serial_port=com1"));
    EXPECT_TRUE(QFile::exists(root_.filePath("logs/basic-log.txt")));
}

TEST_F(Program, SecondInstanceOnTheSameDataFolderIsRefusedAndTouchesNothing)
{
    // The lock belongs to the data folder: another temporary folder does not get round it.
    for (const char* second_tmp : {"tmp", "tmp2"}) {
        SCOPED_TRACE(second_tmp);
        remove_log();
        QProcess* first = launch();
        ASSERT_TRUE(running(first));
        // Snapshots taken while the first program sits in its event loop; comparing them after the
        // second has ended shows whether the second wrote to the shared files.
        const QString log_before = log();
        const QString ini_before = global_ini();

        // In the first pass both programs share a temporary folder, so a stray line would show up
        // in the first one's log. In the second pass they do not, and the check on tmp2 below
        // takes over.
        QDir(root_.path()).mkpath(second_tmp);
        QProcess* second = launch({}, {"TMPDIR=" + root_.filePath(second_tmp)});
        ASSERT_TRUE(second->waitForFinished(15000));
        EXPECT_NE(second->exitCode(), 0);
        EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);  // no abort, no core
        EXPECT_TRUE(second->readAllStandardError().contains("Critical: only one instance allowed."));
        EXPECT_EQ(log(), log_before);
        EXPECT_EQ(global_ini(), ini_before);
        // No daily log of its own either (the named loggers' files come before main runs).
        EXPECT_TRUE(QDir(root_.filePath("tmp2/brevix-kv31")).entryList({"*.log"}, QDir::Files).isEmpty());
        EXPECT_EQ(terminate(first), 0);
    }
}

TEST_F(Program, InstancesOnDifferentDataFoldersRunSideBySide)
{
    QProcess* first = launch();
    ASSERT_TRUE(running(first));
    QDir(root_.path()).mkpath("data2");
    QDir(root_.path()).mkpath("tmp2");
    QProcess* second = launch({}, {"BREVIX_DATA_DIR=" + root_.filePath("data2"), "TMPDIR=" + root_.filePath("tmp2")});
    // The second program logs under tmp2, where running() does not look, so its log is polled here
    // directly with the same line and time limit.
    EXPECT_TRUE(testkit::wait_until(
        [&] {
            const QStringList logs = QDir(root_.filePath("tmp2/brevix-kv31")).entryList({"*.log"}, QDir::Files);
            return !logs.isEmpty() &&
                   testkit::read_file(root_.filePath("tmp2/brevix-kv31/" + logs.first())).contains("event loop running.");
        },
        15000));
    EXPECT_EQ(terminate(second), 0);
    EXPECT_EQ(terminate(first), 0);
}

TEST_F(Program, StaleSettingsLocksAreRemovedBeforeTheStoresOpen)
{
    // Left by a process killed during a flush; a flush would wait about 30 s for them.
    const QString global_lock = root_.filePath("data/brevix-kv31/settings.ini.lock");
    const QString job_lock = root_.filePath("data/brevix-kv31/CopyCat/settings.ini.lock");
    for (const QString& lock : {global_lock, job_lock}) {
        QDir().mkpath(QFileInfo(lock).absolutePath());
        QFile f(lock);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QProcess* p = launch();
    ASSERT_TRUE(running(p)) << p->readAllStandardError().toStdString();
    // Checked while the program is up, so the locks must have gone during start-up and not merely
    // at shut-down.
    EXPECT_FALSE(QFile::exists(global_lock));
    EXPECT_FALSE(QFile::exists(job_lock));
    // Shut-down flushes both stores: the bound is well below the lock's wait.
    EXPECT_EQ(terminate(p), 0);
    const QString text = log();
    // The line end after each path makes the needle match the whole path. Both removals must come
    // before the first "Permission: " line, the global lock first.
    EXPECT_TRUE(in_order(text, {"data dir: ", "removed stale settings lock: " + global_lock + "\n",
                                "removed stale settings lock: " + job_lock + "\n", "Permission: ",
                                "event loop running.", "Released properly."}));
    EXPECT_TRUE(global_ini().contains("serial_port=com1"));
}

TEST_F(Program, UnreadableSettingsAreSetAsideWithOneBoxAndStartUpGoesOn)
{
    const QString global = root_.filePath("data/brevix-kv31/settings.ini");
    const QString job = root_.filePath("data/brevix-kv31/CopyCat/settings.ini");
    QByteArray binary(1500, '\0');
    // A fixed pattern, the same on each run: i = 0 gives 13 and i = 1 gives 7932 % 251 = 151. As
    // 251 is prime and does not divide 7919, any 251 steps in a row reach each value from 0 to
    // 250, zero bytes included.
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 7919 + 13) % 251);
    struct Row {
        const char* name;
        QByteArray global, job;          // written as they stand
        QStringList damaged;              // the files set aside
    };
    // The first row damages both files and still expects a single box. The other two show that an
    // empty file is judged by its place: an empty global file is set aside, an empty job file is
    // not.
    const Row rows[] = {
        {"junk and binary", "<html><body>not settings</body></html>\n", binary, {global, job}},
        {"empty global", "", "[PLC]\nCR011=ff00\n", {global}},
        // A job's file with nothing in it is a fresh start.
        {"empty job", "[CONF]\nMode=S4\n", "", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Clears the files set aside by the row before, which would otherwise be counted again,
        // and the defaults written at its shut-down.
        QDir(root_.filePath("data")).removeRecursively();
        remove_log();
        QDir().mkpath(QFileInfo(job).absolutePath());
        // Each QFile closes at the end of its turn, so the contents are on disk before the program
        // is launched.
        for (const auto& file : {std::make_pair(global, row.global), std::make_pair(job, row.job)}) {
            QFile f(file.first);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(file.second);
        }
        QProcess* p = launch();
        ASSERT_TRUE(running(p)) << p->readAllStandardError().toStdString();
        EXPECT_EQ(terminate(p), 0);
        // Reading drains the buffer, so the text is kept for the several checks below. The read in
        // the ASSERT above does not take it away, as a failure message is evaluated only on
        // failure.
        const QString err = QString::fromUtf8(p->readAllStandardError());
        const QString text = log();
        EXPECT_EQ(err.count("Damaged settings: "), row.damaged.isEmpty() ? 0 : 1) << err.toStdString();
        for (const QString& path : {global, job}) {
            const QFileInfo fi(path);
            // Both settings files have the same name, but the search covers one folder without its
            // subfolders, so the global search does not pick up the job's file.
            const QStringList aside = fi.dir().entryList({"settings.ini.damaged-*"}, QDir::Files);
            if (!row.damaged.contains(path)) {
                EXPECT_TRUE(aside.isEmpty()) << path.toStdString();
                continue;
            }
            ASSERT_EQ(aside.size(), 1) << path.toStdString();
            const QString kept = fi.dir().filePath(aside[0]);
            QFile f(kept);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            // The file set aside must hold the original bytes unchanged, so that nothing the
            // operator had is lost.
            EXPECT_EQ(f.readAll(), path == global ? row.global : row.job);
            // The box names both files, and so does the critical log line.
            EXPECT_TRUE(err.contains("The settings file " + path + " could not be read (")) << err.toStdString();
            EXPECT_TRUE(err.contains("set aside as " + kept + ";")) << err.toStdString();
            // Run once for each damaged file from the start of the log, so the order between the
            // two files is left open while both must come before the event loop.
            EXPECT_TRUE(in_order(text, {"Critical", "Settings file (" + path + ") could not be read (",
                                        "set aside as (" + kept + "), defaults are used.", "event loop running."}));
        }
        // Defaults from then on, written back at shut-down.
        EXPECT_TRUE(global_ini().contains("serial_port=com1"));
    }
}

TEST_F(Program, StartsAgainAfterTheFirstWasKilled)
{
    QProcess* first = launch();
    ASSERT_TRUE(running(first));
    ::kill(pid_t(first->processId()), SIGKILL);
    // SIGKILL cannot be caught, so the program has no chance to release anything itself. Waiting
    // for its end makes sure the kernel has closed its files, and with them the instance lock,
    // before the next start.
    ASSERT_TRUE(first->waitForFinished(5000));

    remove_log();
    QProcess* second = launch();
    ASSERT_TRUE(running(second)) << second->readAllStandardError().toStdString();
    EXPECT_EQ(terminate(second), 0);
    EXPECT_TRUE(log().contains("Released properly."));
}

TEST_F(Program, InstallationFolderFromTheCommandLine)
{
    for (const QString& opt : {QStringLiteral("-i"), QStringLiteral("--inst")}) {
        SCOPED_TRACE(opt.toStdString());
        remove_log();
        // Gives "inst-i" and "inst--inst", so each spelling of the option has its own folder and a
        // path left from the other run cannot satisfy the checks.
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
    // running() has already succeeded, so the message was given without holding up start-up.
    EXPECT_TRUE(p->readAllStandardError().contains("Critical: arguments parser failed."));
    EXPECT_EQ(terminate(p), 0);
}

TEST_F(Program, SettingsDriveLoggingAndFilters)
{
    QDir().mkpath(root_.filePath("data/brevix-kv31"));
    QFile ini(root_.filePath("data/brevix-kv31/settings.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // An empty log_filter differs from an absent one: without the key the default filter hides
    // debug lines, as the first-start test checks.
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
    // Switching the logger off does not keep its file from being created; the file is there and
    // stays empty.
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
    // The counterpart of the test with db=off: with no level set, the same logger records the
    // settings. The file is read after the program has ended, so nothing is still waiting in a
    // buffer.
    EXPECT_TRUE(text.contains("GLOBAL: [CONF]log_sync => 0")) << text.toStdString();
    EXPECT_TRUE(text.contains("GLOBAL: [CONF]serial_port => com1"));
    const QString probe = testkit::read_file(root_.filePath("logs/basic-log.txt"));
    // By default the probe logger drops trace lines but keeps critical ones; the test above gets
    // trace lines only by asking for them in SPDLOG_LEVEL.
    EXPECT_FALSE(probe.contains("[trace]"));
    EXPECT_TRUE(probe.contains("[critical] c"));
}

TEST_F(Program, UnwritableProbeFolderDoesNotStopStartUp)
{
    QFile blocker(root_.filePath("logs"));  // a file where the probe wants its folder
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // The probe's log goes to another folder than the daily log, so running() can still follow the
    // start.
    QProcess* p = launch();
    ASSERT_TRUE(running(p)) << p->readAllStandardError().toStdString();
    EXPECT_EQ(terminate(p), 0);
}

TEST_F(Program, UnopenableLogFileShowsItsBoxAndRunsWithoutLog)
{
    // With no log file to poll, running() would only time out in this test, so another sign of
    // progress is awaited below.
    QFile blocker(tmp() + "/brevix-kv31");  // a file where the log folder should be
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess* p = launch();
    // The job's folder appears when the local store opens, after the signal handler is in place.
    ASSERT_TRUE(testkit::wait_until([this] { return QDir(root_.filePath("data/brevix-kv31/CopyCat")).exists(); }, 15000));
    EXPECT_EQ(terminate(p), 0);
    const QString err = QString::fromUtf8(p->readAllStandardError());
    EXPECT_TRUE(QRegularExpression("Fail to open log file: Error code: \\d+\\.").match(err).hasMatch()) << err.toStdString();
    // The blocking file was created empty and must still be empty.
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
    // Only the db logger's file is required to exist. Files of the other two patterns are checked
    // for size if they are there, and their absence is no failure.
    EXPECT_TRUE(files.filter("db-").size() == 1) << files.join(' ').toStdString();
    for (const QString& f : files)
        EXPECT_EQ(QFileInfo(inner.filePath(f)).size(), 0) << f.toStdString();
    EXPECT_EQ(QFileInfo(root_.filePath("logs/basic-log.txt")).size(), 0);
}

TEST_F(Program, TerminationSignalsEndTheRunningProgramInOrder)
{
    // terminate() can send only SIGTERM, so the signals are sent with ::kill, and the exit state
    // is checked here by hand.
    for (int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig);
        remove_log();
        QProcess* p = launch();
        ASSERT_TRUE(running(p));
        ::kill(pid_t(p->processId()), sig);
        ASSERT_TRUE(p->waitForFinished(15000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
        EXPECT_TRUE(in_order(log(), {"event loop running.", "termination signal", "about to quit.", "Released properly."}));
    }
}

TEST_F(Program, SignalsDuringShutDownDoNotDisturbIt)
{
    QProcess* p = launch();
    ASSERT_TRUE(running(p));
    // Sends SIGTERM, SIGINT, SIGTERM, SIGINT, SIGTERM without a pause, so later ones can arrive
    // while shut-down is under way. Equal signals still pending may merge, so the program can see
    // fewer than five.
    for (int i = 0; i < 5; ++i)
        ::kill(pid_t(p->processId()), i % 2 ? SIGINT : SIGTERM);
    ASSERT_TRUE(p->waitForFinished(15000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 0);
    // Exactly one line means that the later signals neither cut shut-down short nor started it a
    // second time.
    EXPECT_EQ(log().count("Released properly."), 1);
}

#ifdef BREVIX_TEST_BUILD
TEST_F(Program, ExceptionsFromTheEventLoop)
{
    // A std::exception is caught where the event is delivered and the loop goes on;
    // any other kind leaves the loop: its box, shut-down in order and exit code 1.
    {
        QProcess* p = launch({}, {"BREVIX_TEST_THROW=std"});
        ASSERT_TRUE(running(p));
        // The fault is raised from the event loop, so its line may come after the one running()
        // waited for and needs a wait of its own.
        ASSERT_TRUE(testkit::wait_until([this] { return log().contains("critical std::exception: test fault"); }, 15000));
        EXPECT_EQ(p->state(), QProcess::Running);
        EXPECT_EQ(terminate(p), 0);
    }
    remove_log();
    QProcess* p = launch({}, {"BREVIX_TEST_THROW=other"});
    // This run ends by itself, so the test waits for the exit; running() could miss the short time
    // in which the process is alive.
    ASSERT_TRUE(p->waitForFinished(15000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p->exitCode(), 1);
    EXPECT_TRUE(p->readAllStandardError().contains("Caught unknown exception.: Unknown"));
    EXPECT_TRUE(in_order(log(), {"event loop running.", "Caught unknown exception", "Released properly."}));
}

TEST_F(Program, NoRootWindowShowsItsBoxAndEndsWithCode2)
{
    // A file that does not load, and one whose root object is no window.
    QFile item(root_.filePath("item.qml"));
    ASSERT_TRUE(item.open(QIODevice::WriteOnly));
    item.write("import QtQuick 2.15\nItem {}\n");
    item.close();
    for (const QString& url : {QUrl::fromLocalFile(root_.filePath("missing.qml")).toString(),
                               QUrl::fromLocalFile(item.fileName()).toString()}) {
        SCOPED_TRACE(url.toStdString());
        remove_log();
        QProcess* p = launch({}, {"BREVIX_TEST_QML=" + url});
        ASSERT_TRUE(p->waitForFinished(15000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        // Code 2 sets this case apart from code 1, which an unknown exception in the event loop
        // gives.
        EXPECT_EQ(p->exitCode(), 2);
        EXPECT_TRUE(p->readAllStandardError().contains("Critical: The operator interface could not be loaded."));
        const QString text = log();
        // The message must name the URL that was tried, and shut-down must still run to its end
        // although the event loop was never entered.
        EXPECT_TRUE(in_order(text, {"qCritical", "no root window was created from " + url, "Released properly."}));
        EXPECT_FALSE(text.contains("event loop running."));
    }
}
#endif

TEST_F(Program, MissingCameraLibraryShowsItsBoxAndStartUpGoesOn)
{
    struct Row {
        QString lib;
        bool box;
    };
    const QString box = "Missing DLL: Failed to load mercurius camera dll; You need to install camera software first.";
    // The folder "no" is never created, so the first library cannot load and the box is due. The
    // second row names a library that does load and expects no box.
    for (const Row& row : {Row{root_.filePath("no/libgxiapi.so"), true}, Row{CAMSIM_LIB, false}}) {
        SCOPED_TRACE(row.lib.toStdString());
        remove_log();
        QDir().mkpath(root_.filePath("data/brevix-kv31"));
        QFile ini(root_.filePath("data/brevix-kv31/settings.ini"));
        // WriteOnly truncates the file, so settings written back by the first row's program do not
        // reach the second row.
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(("[CONF]\ncam_lib=" + row.lib + "\n").toUtf8());
        ini.close();
        QProcess* p = launch();
        ASSERT_TRUE(running(p));
        const int code = terminate(p);
        // Read once, after the program has ended, because reading drains the buffer and the text
        // serves both the checks and their failure messages.
        const QByteArray err = p->readAllStandardError();
        EXPECT_EQ(code, 0) << err.toStdString();
        EXPECT_EQ(err.contains(box.toUtf8()), row.box) << err.toStdString();
    }
}

namespace {
// A private X display, for the boxes that only a real display shows.
class XDisplay {
public:
    // Tries display numbers from 140 to 199 and keeps the first on which a server comes up. With
    // lock files for 140 and 141 present, it starts at :142. If Xvfb cannot be started at all,
    // name_ stays empty, and the tests check for that before they go on.
    XDisplay()
    {
        for (int n = 140; n < 200 && name_.isEmpty(); ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            xvfb_.start("Xvfb", {QStringLiteral(":%1").arg(n), "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
            if (!xvfb_.waitForStarted(5000))
                return;
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            // The wait ends when the socket appears or the server quits, for instance because
            // another process took the number after the check above. Only a server still running
            // sets name_; after one that quit, the loop tries the next number.
            if (testkit::wait_until([&] { return QFile::exists(socket) || xvfb_.state() != QProcess::Running; }, 10000) &&
                xvfb_.state() == QProcess::Running)
                name_ = QStringLiteral(":%1").arg(n);
        }
    }
    // Asks first and kills only after 5 s, since a server that ends normally removes its lock
    // file; one left behind would make later searches skip the number. The display is a local of
    // each test, so it goes before TearDown kills programs still using it.
    ~XDisplay()
    {
        xvfb_.terminate();
        if (!xvfb_.waitForFinished(5000))
            xvfb_.kill();
        xvfb_.waitForFinished(5000);
    }
    QString name() const { return name_; }
    // Runs xdotool on this display; true when it succeeds (a search that finds a window).
    bool xdotool(const QStringList& args) const
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", name_);
        p.setProcessEnvironment(env);
        p.start("xdotool", args);
        // A timeout, a crash and a non-zero exit all count as false, so a caller cannot tell a
        // window that is not there from an xdotool that failed to run.
        return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    }
    // The anchors demand the whole title, so a window that merely contains the word does not
    // count. The title is used as a pattern, so special characters in it would need escaping.
    bool shows(const QString& title) const { return xdotool({"search", "--name", "^" + title + "$"}); }

private:
    QProcess xvfb_;
    QString name_;
};

// launch() applies these after its own "offscreen", so the real display platform wins. The
// software backend lets Qt Quick draw without a graphics card. Each test adds DISPLAY itself, as
// the number is known only at run time.
const QStringList kOnDisplay = {"QT_QPA_PLATFORM=xcb", "QT_QUICK_BACKEND=software"};
}  // namespace

TEST_F(Program, TerminationSignalClosesTheSecondInstancesBox)
{
    XDisplay x;
    ASSERT_FALSE(x.name().isEmpty()) << "no Xvfb display";
    // The first program runs offscreen, so a "Critical" window on the display can only come from
    // the second.
    QProcess* first = launch();
    ASSERT_TRUE(running(first));
    const QString log_before = log();
    QProcess* second = launch({}, kOnDisplay + QStringList{"DISPLAY=" + x.name()});
    ASSERT_TRUE(testkit::wait_until([&] { return x.shows("Critical"); }, 15000));
    ::kill(pid_t(second->processId()), SIGTERM);
    ASSERT_TRUE(second->waitForFinished(15000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    // Closing the box by signal does not turn the refusal into success: the code stays 1, whereas
    // a signal to an accepted program gives 0.
    EXPECT_EQ(second->exitCode(), 1);
    EXPECT_FALSE(x.shows("Critical"));
    EXPECT_EQ(log(), log_before);
    EXPECT_EQ(terminate(first), 0);
}

TEST_F(Program, TerminationSignalClosesAStartUpBoxAndEndsInOrder)
{
    XDisplay x;
    ASSERT_FALSE(x.name().isEmpty()) << "no Xvfb display";
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        remove_log();
        QProcess* p = launch({}, kOnDisplay + QStringList{"DISPLAY=" + x.name()});
        // No test library is named in the settings here, so the camera box appears and holds
        // start-up at a point before the job's store opens.
        ASSERT_TRUE(testkit::wait_until([&] { return x.shows("Missing DLL"); }, 15000));
        ::kill(pid_t(p->processId()), sig);
        ASSERT_TRUE(p->waitForFinished(15000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        // Ending at a start-up box is a normal end: code 0 and the closing log line, although the
        // event loop never ran.
        EXPECT_EQ(p->exitCode(), 0);
        EXPECT_FALSE(x.shows("Missing DLL"));
        const QString text = log();
        EXPECT_TRUE(in_order(text, {"Permission: ", "termination signal", "Released properly."}));
        EXPECT_FALSE(text.contains("event loop running."));
        // Nothing was started after the box: the job's store was never opened.
        EXPECT_FALSE(QDir(root_.filePath("data/brevix-kv31/CopyCat")).exists());
    }
}

TEST_F(Program, TheDamagedSettingsBoxWaitsForTheOperator)
{
    XDisplay x;
    ASSERT_FALSE(x.name().isEmpty()) << "no Xvfb display";
    // A readable global file (no "Missing DLL" box first), a job file of junk.
    QDir().mkpath(root_.filePath("data/brevix-kv31/CopyCat"));
    QFile ini(root_.filePath("data/brevix-kv31/settings.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QByteArray("[CONF]\ncam_lib=") + CAMSIM_LIB + "\n");
    ini.close();
    QFile job(root_.filePath("data/brevix-kv31/CopyCat/settings.ini"));
    ASSERT_TRUE(job.open(QIODevice::WriteOnly));
    // The length is given because the data holds zero bytes: 4 + 4 + 4 + 4 = 16. Taken as a C
    // string it would end at the first zero, after 8 bytes.
    job.write("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    job.close();
    QProcess* p = launch({}, kOnDisplay + QStringList{"DISPLAY=" + x.name()});
    ASSERT_TRUE(testkit::wait_until([&] { return x.shows("Damaged settings"); }, 15000));
    // With the box on screen the loop must not have started. Offscreen, the box does not hold up
    // start-up, so only a real display can show this.
    EXPECT_FALSE(log().contains("event loop running."));
    // One xdotool call finds the box, waits until it has the focus and then presses Return;
    // without --sync the key could be sent before the focus has moved.
    ASSERT_TRUE(x.xdotool({"search", "--name", "^Damaged settings$", "windowfocus", "--sync", "key", "Return"}));
    ASSERT_TRUE(running(p));
    EXPECT_EQ(terminate(p), 0);
    EXPECT_TRUE(in_order(log(), {"could not be read (it holds binary data); set aside as (", "event loop running.",
                                 "Released properly."}));
}

TEST_F(Program, AfterTheOperatorClosesABoxASignalStillEndsTheProgram)
{
    XDisplay x;
    ASSERT_FALSE(x.name().isEmpty()) << "no Xvfb display";
    QProcess* p = launch({}, kOnDisplay + QStringList{"DISPLAY=" + x.name()});
    ASSERT_TRUE(testkit::wait_until([&] { return x.shows("Missing DLL"); }, 15000));
    ASSERT_TRUE(x.xdotool({"search", "--name", "^Missing DLL$", "windowfocus", "--sync", "key", "Return"}));
    // Start-up must carry on once the box is closed. The signal then has to take the usual route
    // through the event loop, unlike the test in which it arrives while the box is open.
    ASSERT_TRUE(running(p));
    EXPECT_EQ(terminate(p), 0);
    EXPECT_TRUE(in_order(log(), {"event loop running.", "termination signal", "about to quit.", "Released properly."}));
}
