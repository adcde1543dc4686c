#pragma once
// Helpers shared by the test suites.
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>

namespace testkit {

// A temporary data folder with both settings stores opened on it, closed again
// at the end. The job is the global CONF/Meat (default "CopyCat").
class SettingsEnv {
public:
    SettingsEnv();
    ~SettingsEnv();
    QString root() const { return dir_.path(); }
    QString globalFile() const;
    QString localFile() const;
    // Closes and reopens both stores (as a restart would).
    void reopen();

private:
    QTemporaryDir dir_;
};

// Runs the event loop until pred() holds or the time is up; true when it held.
bool wait_until(const std::function<bool()>& pred, int timeout_ms);

// Runs the event loop for `ms` milliseconds.
void pause_ms(int ms);

// Text of a whole file ("" when missing).
QString read_file(const QString& path);

}  // namespace testkit
