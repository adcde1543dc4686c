/*
 * Installs a static Qt message handler for the object's lifetime and puts the previous one back on
 * destruction. The captured lines sit in one process-wide list behind a mutex, since messages may
 * come from more than one thread, so constructing another instance empties what an earlier one
 * gathered.
 */
#pragma once
// Collects the Qt message logger's lines while a test runs, one entry per
// message: "level: text" ("debug: found camera: 1").
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

class LogCapture {
public:
    LogCapture()
    {
        QMutexLocker l(&mutex());
        lines().clear();
        previous_ = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    QStringList all()
    {
        QMutexLocker l(&mutex());
        return lines();
    }
    bool has(const QString& line) { return all().contains(line); }
    int count(const QString& line) { return all().count(line); }
    void clear()
    {
        QMutexLocker l(&mutex());
        lines().clear();
    }

private:
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& msg)
    {
        // Indexed by QtMsgType, whose values run debug 0, warning 1, critical 2, fatal 3, info 4.
        static const char* level[] = {"debug", "warning", "critical", "fatal", "info"};
        QMutexLocker l(&mutex());
        lines().append(QString::fromLatin1(level[type]) + ": " + msg);
    }
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static QStringList& lines()
    {
        static QStringList l;
        return l;
    }
    QtMessageHandler previous_ = nullptr;
};
