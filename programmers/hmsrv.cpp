/*
 * Places the site workers and the refresh loop in their threads and sets them going with queued
 * signals, so the long loops never run in the caller's thread. init() has to come before a start,
 * because start_task() returns while `fresh` is null. Start and stop are thread pool tasks that
 * take service_mutex, and uninit() takes the same mutex to raise its own stop before it ends the
 * threads.
 */
#include "hmsrv.h"

#include <QThread>
#include <QThreadPool>
#include <QtDebug>

#include "hmplc.h"

namespace {

void start_in(QThread* t) { t->start(QThread::InheritPriority); }

}  // namespace

void refresh_job()
{
    HmPlc* plc = plc_instance;
    if (!plc)
        return;
    for (quint16 dd : plcmap::DT_TRAY_REFRESH)
        plc->update_DD(dd);
    for (quint16 dd : {plcmap::DT_JOB_PASS, plcmap::DT_JOB_FAIL, plcmap::DT_JOB_TARGET})
        plc->update_DD(dd);
    plc->update_CR(plcmap::WR_CONTROL);
}

HmSrv::HmSrv(QObject* parent) : QObject(parent) {}

HmSrv::~HmSrv()
{
    // Threads still running would be destroyed under their feet.
    if (thread_a1 || thread_a2 || thread_b1 || thread_b2 || thread_fresh)
        uninit();
}

void HmSrv::init()
{
    thread_a1 = new QThread;
    thread_a2 = new QThread;
    thread_b1 = new QThread;
    thread_b2 = new QThread;
    thread_fresh = new QThread;

    QThread* threads[4] = {thread_a1, thread_a2, thread_b1, thread_b2};
    Device** workers[4] = {&a1, &a2, &b1, &b2};
    std::atomic<bool>* flags[4] = {&busy_a1, &busy_a2, &busy_b1, &busy_b2};
    void (HmSrv::*needs[4])() = {&HmSrv::need_a1, &HmSrv::need_a2, &HmSrv::need_b1, &HmSrv::need_b2};
    for (int i = 0; i < 4; ++i) {
        // The lambda keeps a pointer into this object and the worker calls it from its own thread,
        // which is why the flags are atomic.
        std::atomic<bool>* flag = flags[i];
        auto busy = [flag](bool b) { flag->store(b); };
        Device* d = new Device(QString::fromLatin1(device_sites[i].name), busy, device_sites[i].relay_base,
                               device_sites[i].dt_base);
        *workers[i] = d;
        d->moveToThread(threads[i]);
        start_in(threads[i]);
        // The connection type is settled at each emit: start_task() emits from a pool thread while
        // the worker belongs to threads[i], so srv() is queued and runs in the worker's event
        // loop.
        connect(this, needs[i], d, &Device::srv);
        connect(d, &Device::errorFound, this, &HmSrv::errorFound);
        connect(d, &Device::resultFound, this, &HmSrv::resultFound);
        connect(d, &Device::runFound, this, &HmSrv::runFound);
    }

    fresh = new Fresh(&refresh_job);
    fresh->moveToThread(thread_fresh);
    start_in(thread_fresh);
    connect(this, &HmSrv::need_refresh, fresh, &Fresh::fresh);
    connect(fresh, &Fresh::errorFound, this, &HmSrv::errorFound);
}

void HmSrv::post_guarded(void (HmSrv::*task)())
{
    // This only probes the mutex. It is released at once because a QMutex must be unlocked by the
    // thread that locked it, and the task locks it again in its pool thread. Two requests posted
    // before either task has begun both pass, and their tasks then take turns.
    if (!service_mutex.tryLock())
        return;
    service_mutex.unlock();
    QThreadPool::globalInstance()->start([this, task] { (this->*task)(); });
}

void HmSrv::start_srv() { post_guarded(&HmSrv::start_task); }

void HmSrv::stop_srv() { post_guarded(&HmSrv::stop_task); }

void HmSrv::start_task()
{
    QMutexLocker lock(&service_mutex);
    // After shut-down has begun nothing may withdraw its stop.
    if (shutting_down_ || !fresh)
        return;
    // The stops are withdrawn before the signals go out, otherwise a loop could still see the old
    // stop and leave at once.
    for (Device* d : devices())
        d->withdraw_stop();
    fresh->withdraw_stop();
    emit need_a1();
    emit need_a2();
    emit need_b1();
    emit need_b2();
    emit need_refresh();
    active_.store(true);
    emit activeChanged();
}

void HmSrv::stop_task()
{
    QMutexLocker lock(&service_mutex);
    if (fresh) {
        // Every site is told to stop before the first wait, so they wind down side by side. srv()
        // holds device_mutex for as long as its loop runs, so locking it below waits for the loop
        // to end.
        for (Device* d : devices())
            d->request_stop();
        // The refresh loop is asked but not waited for, so one more refresh may follow after
        // `active` has turned false.
        fresh->request_stop();
        // A site in the middle of a cycle finishes it first.
        for (Device* d : devices())
            QMutexLocker wait_loop(&d->device_mutex);
    }
    active_.store(false);
    emit activeChanged();
}

void HmSrv::get_status_async()
{
    QThreadPool::globalInstance()->start([] {
        if (HmPlc* plc = plc_instance) {
            plc->update_CR(plcmap::WR_ALARM);
            plc->update_CR(plcmap::WR_ACTION_ALARM);
        }
    });
}

void HmSrv::fresh_async(QList<int> vl)
{
    // The list is captured by value because the task runs after this call has returned.
    QThreadPool::globalInstance()->start([vl] {
        HmPlc* plc = plc_instance;
        if (!plc)
            return;
        plc->wait();
        plc->update_DD(plcmap::DT_POS_X);
        plc->update_DD(plcmap::DT_POS_Y);
        plc->update_DD(plcmap::DT_POS_Z);
        for (int v : vl)
            plc->update_DD(ushort(v));
    });
}

void HmSrv::uninit()
{
    // Set before the lock is taken, so a start task still queued for the mutex finds the flag and
    // returns.
    shutting_down_.store(true);
    {
        // Waits for a running start or stop task, so this stop is never dropped.
        QMutexLocker lock(&service_mutex);
        if (fresh) {
            for (Device* d : devices())
                d->request_stop();
            fresh->request_stop();
        }
    }
    for (QThread** t : {&thread_a1, &thread_a2, &thread_b1, &thread_b2, &thread_fresh}) {
        if (!*t)
            continue;
        (*t)->quit();
        // A QThread must not be destroyed while it runs, so this wait has no upper limit. quit()
        // only takes effect once the running slot has returned to the event loop, which the stop
        // above brings about.
        while (!(*t)->wait(1000))
            qDebug() << "waiting for a service thread to end";
        (*t)->deleteLater();
        *t = nullptr;
    }
}
