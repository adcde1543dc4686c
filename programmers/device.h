#pragma once
// The worker of one programming site: answers the PLC's start requests by
// running the job on the site's programmer and handing the results back.
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>

class Device : public QObject {
    Q_OBJECT
public:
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
    // One programming cycle; false when it was skipped on a failed PLC read.
    bool cycle();
    void contact_failed();

    std::atomic<bool> stop_requested_{false};
};
