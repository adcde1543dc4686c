/*
 * Checks the text and destination of log lines by calling the logging functions in this process
 * rather than starting the program. format_log_line builds a line, and message_handler writes one
 * to the shared log_stream, which a test binds to a file and must unbind before that file goes
 * away. The last two tests turn to spdlog: one drives a rotating sink far past its size limit, the
 * other asks make_file_logger for a folder that cannot be made.
 */
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <spdlog/sinks/rotating_file_sink.h>

#include "hmlog.h"
#include "testkit.h"

TEST(Logging, LineFormat)
{
    struct Case {
        QtMsgType type;
        const char* file;
        int line;
        const char* category;
        const char* expect;  // after the time stamp
    };
    // A forward-slash path is cut to its last part and one with backslashes stays whole. A null
    // file or category becomes empty text, which leaves two spaces before the arrow in the fourth
    // row.
    const Case cases[] = {
        {QtDebugMsg, "/src/app/main.cpp", 12, "default", " Debug, main.cpp, 12, default -> hello"},
        {QtInfoMsg, "kv_db.cpp", 3, "default", " Info, kv_db.cpp, 3, default -> hello"},
        {QtWarningMsg, "C:\\x\\y.cpp", 1, "qml", " Warning, C:\\x\\y.cpp, 1, qml -> hello"},
        {QtCriticalMsg, nullptr, 0, nullptr, " Critical, , 0,  -> hello"},
        {QtFatalMsg, nullptr, 0, "default", " Fatal, , 0, default -> hello"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expect);
        QMessageLogContext ctx(c.file, c.line, nullptr, c.category);
        const QString line = format_log_line(c.type, ctx, "hello");
        ASSERT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d ").match(line).hasMatch()) << line.toStdString();
        // The stamp HH:MM:SS.mmm takes 12 characters, so mid(12) starts at the space before the
        // level.
        EXPECT_EQ(line.mid(12), QString::fromUtf8(c.expect));
    }
}

TEST(Logging, HandlerWritesOnlyWhileAFileIsOpen)
{
    QTemporaryDir dir;
    QFile f(dir.filePath("day.log"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Append));
    QMessageLogContext ctx("a.cpp", 7, nullptr, "default");
    message_handler(QtInfoMsg, ctx, "dropped");  // nothing bound yet
    log_stream.setDevice(&f);
    message_handler(QtInfoMsg, ctx, "kept");
    log_stream.setDevice(nullptr);
    message_handler(QtInfoMsg, ctx, "dropped too");
    f.close();
    const QString text = testkit::read_file(dir.filePath("day.log"));
    EXPECT_TRUE(text.endsWith(" Info, a.cpp, 7, default -> kept\n")) << text.toStdString();
    EXPECT_EQ(text.count('\n'), 1);
}

TEST(Logging, RotationKeepsThreeFiles)
{
    QTemporaryDir dir;
    auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(dir.filePath("r.txt").toStdString(), 4096,
                                                                        kLogRotatedFiles, false);
    spdlog::logger l("rot_probe", sink);
    const std::string line(200, 'x');
    for (int i = 0; i < 400; ++i)
        l.info(line);
    l.flush();
    // 400 lines of over 200 bytes make more than 80,000 bytes against 4096 per file, so the sink
    // rotates many times and must drop old files to stay at three.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 3);
}

TEST(Logging, UnwritableFolderGivesASinklessLogger)
{
    // A file where the folder should be: creation fails, the program goes on.
    QTemporaryDir dir;
    const QByteArray old = qgetenv("TMPDIR");
    qputenv("TMPDIR", dir.path().toUtf8());
    QFile blocker(dir.filePath("blocked"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto l = make_file_logger("unwritable_probe", "blocked/inner/x-%Y.txt");
    qputenv("TMPDIR", old);
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->sinks().empty());
    l->error("goes nowhere");
}
