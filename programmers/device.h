#pragma once
// The worker of one programming site: answers the PLC's start requests by
// running the job on the site's programmer and handing the results back.
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>

#include "requests.h"

class Device : public QObject {
    Q_OBJECT
public:
    // Failed status polls in a row after which a job is given up.
    static constexpr int kStatusFailuresInARow = 10;

    Device(QString name, std::function<void(bool)> busy, quint16 relay_base, quint16 dt_base);

    const QString name;
    const std::function<void(bool)> busy;
    const quint16 relay_base;
    const quint16 dt_base;
    QMutex device_mutex;

    // A stop holds until it is withdrawn: an srv() that arrives meanwhile
    // leaves at once. Any thread may call these.
    void request_stop() { stop_requested_.store(true); }
    void withdraw_stop() { stop_requested_.store(false); }
    bool stop_requested() const { return stop_requested_.load(); }

signals:
    void errorFound(QString text);
    void resultFound(QString device, QString cell, int code);
    void runFound(QString device);

public slots:
    void srv();
    void wit();

private:
    void loop();
    // The site's 16 counter registers, in one request.
    void read_counters();
    // One programming cycle; false when it was skipped on a failed PLC read.
    bool cycle();
    // The cycle's steps. Start the job (true when the programmer accepted it;
    // t0 is when the time limit starts) ...
    bool run_job(short mask, std::chrono::steady_clock::time_point* t0);
    // ... follow it until its status says it ended, its time limit passed
    // (after the alarm pulse) or its status failed kStatusFailuresInARow
    // times in a row; a job that was not started gets one poll ...
    enum class PollEnd { Ended, TimedOut, Unreachable, NotStarted };
    PollEnd poll_job(std::chrono::steady_clock::time_point t0, bool started);
    // ... read its codes (none unless `own_job`) and report one per cell.
    SocketCodes job_codes(bool own_job);
    void report(const SocketCodes& codes);
    void contact_failed();

    std::atomic<bool> stop_requested_{false};
};
