#pragma once
// The programmer service, published to QML as "srv": four site workers and
// the refresh loop, each in a thread of its own, started and stopped as one.
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>

#include "device.h"
#include "fresh.h"
#include "plcmap.h"
#include "requests.h"

class QThread;

struct DeviceSite {
    const char* name;
    quint16 relay_base;
    quint16 dt_base;
};

constexpr quint16 site_counters(int site)
{
    return quint16(plcmap::DT_SOCKET_COUNT_FIRST + site * plcmap::DT_SOCKET_COUNTS_PER_SITE);
}

constexpr DeviceSite device_sites[4] = {
    {"A1", plcmap::WR_SITE_A1, site_counters(0)},
    {"A2", plcmap::WR_SITE_A2, site_counters(1)},
    {"B1", plcmap::WR_SITE_B1, site_counters(2)},
    {"B2", plcmap::WR_SITE_B2, site_counters(3)},
};

// Tray positions, pass and fail totals and the job quantity, then WR 50.
void refresh_job();

class HmSrv : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
public:
    explicit HmSrv(QObject* parent = nullptr);
    ~HmSrv() override;

    void init();
    // Ends the five threads. Carries out a stop of its own first, so it ends
    // even when the last stop_srv() was dropped by the guard.
    void uninit();

    bool active() const { return active_.load(); }

    Device* a1 = nullptr;
    Device* a2 = nullptr;
    Device* b1 = nullptr;
    Device* b2 = nullptr;
    Fresh* fresh = nullptr;
    QThread* thread_a1 = nullptr;
    QThread* thread_a2 = nullptr;
    QThread* thread_b1 = nullptr;
    QThread* thread_b2 = nullptr;
    QThread* thread_fresh = nullptr;
    QMutex service_mutex;
    std::atomic<bool> busy_a1{false};
    std::atomic<bool> busy_a2{false};
    std::atomic<bool> busy_b1{false};
    std::atomic<bool> busy_b2{false};

signals:
    void need_refresh();
    void need_a1();
    void need_a2();
    void need_b1();
    void need_b2();
    void errorFound(QString text);
    void resultFound(QString device, QString cell, int code);
    void runFound(QString device);
    void started();
    void stopped();
    void activeChanged();

public slots:
    void start_srv();
    void stop_srv();
    void fresh_async(QList<int> vl);
    void get_status_async();

private:
    void start_task();
    void stop_task();
    // Posts a task unless a start or stop task holds service_mutex now.
    void post_guarded(void (HmSrv::*task)());
    QList<Device*> devices() const { return {a1, a2, b1, b2}; }

    std::atomic<bool> active_{false};
    std::atomic<bool> shutting_down_{false};
};
