/*
 * Gives tests a private folder holding both settings stores, plus helpers that wait while Qt
 * events keep flowing. The stores are loaded global first and unloaded in reverse.
 */
#include "testkit.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>

#include "dirs.h"
#include "kv_db.h"

namespace testkit {

SettingsEnv::SettingsEnv()
{
    dir_data = QDir(dir_.path());
    dir_temp = QDir(dir_.path());
    load_global_setting();
    load_local_setting();
}

// This body runs before the dir_ member is destroyed, so the stores are closed before their folder
// is deleted.
SettingsEnv::~SettingsEnv()
{
    unload_local_setting();
    unload_global_setting();
    // Point the stores at nothing that outlives this folder.
    dir_data = QDir(QString());
}

QString SettingsEnv::globalFile() const { return global_settings_path(); }
QString SettingsEnv::localFile() const { return local_settings_path(); }

void SettingsEnv::reopen()
{
    unload_local_setting();
    unload_global_setting();
    load_global_setting();
    load_local_setting();
}

bool wait_until(const std::function<bool()>& pred, int timeout_ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        // One last check counts a condition that came true during the final sleep.
        if (t.elapsed() > timeout_ms)
            return pred();
        // Events are processed only on the application's own thread; elsewhere this loop just
        // polls.
        if (QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

void pause_ms(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
}

QString read_file(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}

}  // namespace testkit
