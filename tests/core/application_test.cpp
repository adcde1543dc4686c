// The application object itself: its own main, since QApplication is one per process.
#include <QEvent>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

#include "enhancedapplication.h"
#include "enhancedqmlapplicationengine.h"
#include "hmlog.h"
#include "testkit.h"

namespace {
// Throws from inside event delivery, and for QEvent::User alone, so other events Qt may send to
// the object behave normally.
class Thrower : public QObject {
public:
    bool event(QEvent* e) override
    {
        if (e->type() == QEvent::User)
            throw std::runtime_error("boom");
        return QObject::event(e);
    }
};

// Routes the message handler into a temporary file for one test.
class CapturedLog {
public:
    CapturedLog() : file_(dir_.filePath("log"))
    {
        // The stream gets its file before the handler is installed, so the first message already
        // has somewhere to go.
        file_.open(QIODevice::WriteOnly);
        log_stream.setDevice(&file_);
        previous_ = qInstallMessageHandler(message_handler);
    }
    ~CapturedLog() { stop(); }
    // Ends the capture as a side effect: the file is complete only after the stream is flushed and
    // closed, so later messages are not recorded.
    QString text()
    {
        stop();
        return testkit::read_file(dir_.filePath("log"));
    }

private:
    void stop()
    {
        // The open file doubles as the "still capturing" flag. The destructor runs this again
        // after text(), and the second call must not touch the handler or the stream.
        if (!file_.isOpen())
            return;
        // The handler goes first so that no message meets a stream without a device. Replacing the
        // device flushes the buffered text, so that must come before the close.
        qInstallMessageHandler(previous_);
        log_stream.setDevice(nullptr);
        file_.close();
    }
    // Declared before file_ because file_'s initialiser uses its path; destruction in reverse
    // order closes the file before the directory is removed.
    QTemporaryDir dir_;
    QFile file_;
    QtMessageHandler previous_ = nullptr;
};
}  // namespace

TEST(Application, StandardExceptionInDeliveryIsLoggedAndNotHandled)
{
    CapturedLog log;
    Thrower t;
    QEvent ev(QEvent::User);
    EXPECT_FALSE(QCoreApplication::sendEvent(&t, &ev));
    EXPECT_TRUE(log.text().contains("critical std::exception: boom"));
}

TEST(Application, EventTraceFollowsTheFlag)
{
    // The cast holds because main creates the application as an EnhancedApplication.
    auto* app = static_cast<EnhancedApplication*>(QCoreApplication::instance());
    CapturedLog log;
    QObject o;
    QEvent a(QEvent::User);
    app->log_event = true;
    QCoreApplication::sendEvent(&o, &a);
    app->log_event = false;
    QEvent b(QEvent::Type(QEvent::User + 1));
    QCoreApplication::sendEvent(&o, &b);
    const QString text = log.text();
    // The closing dot keeps the number from matching as the start of a longer one.
    EXPECT_TRUE(text.contains(QStringLiteral("notify, receiver: QObject, event: %1.").arg(int(QEvent::User))));
    EXPECT_FALSE(text.contains(QStringLiteral("event: %1.").arg(int(QEvent::User) + 1)));
}

TEST(Application, DeepLoadClosesEveryRootWindowFirst)
{
    EnhancedQmlApplicationEngine engine;
    const QByteArray qml = "import QtQuick 2.15\nimport QtQuick.Window 2.15\nWindow { visible: false }\n";
    QTemporaryDir dir;
    QFile f(dir.filePath("w.qml"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(qml);
    f.close();
    engine.deep_load(dir.filePath("w.qml"));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    // QPointer turns null when the window is deleted, where a raw pointer would dangle.
    QPointer<QObject> first = engine.rootObjects().first();
    engine.deep_load(QUrl::fromLocalFile(dir.filePath("w.qml")));
    // No event loop runs here, so deferred deletions have to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    EXPECT_TRUE(engine.foo());
}

TEST(Application, DeepLoadLeavesRootsThatAreNotWindowsAndLogsEachName)
{
    EnhancedQmlApplicationEngine engine;
    QTemporaryDir dir;
    const struct {
        const char* file;
        QByteArray qml;
    } files[] = {
        {"plain.qml", "import QtQml 2.15\nQtObject { objectName: \"plain\" }\n"},
        {"win.qml", "import QtQuick 2.15\nimport QtQuick.Window 2.15\nWindow { objectName: \"win\"; visible: false }\n"},
    };
    for (const auto& f : files) {
        QFile out(dir.filePath(f.file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(f.qml);
    }
    engine.deep_load(dir.filePath("plain.qml"));
    ASSERT_EQ(engine.rootObjects().size(), 1);
    QPointer<QObject> plain = engine.rootObjects().first();
    engine.deep_load(dir.filePath("win.qml"));
    QPointer<QObject> win = engine.rootObjects().last();
    // Capturing starts after two loads, so the log covers the third alone, which finds both roots
    // present.
    CapturedLog log;
    engine.deep_load(dir.filePath("win.qml"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(plain.isNull());  // not a window: left alone
    EXPECT_TRUE(win.isNull());
    const QString text = log.text();
    EXPECT_TRUE(text.contains("-> object name: plain\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("-> object name: win\n"));
}

int main(int argc, char** argv)
{
    // A platform chosen by the caller is kept. The variables must be set before the application is
    // constructed, since the platform plugin is loaded there.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_BACKEND", "software");
    EnhancedApplication app(argc, argv);
    app.log_event = false;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
