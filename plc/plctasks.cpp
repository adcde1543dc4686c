/*
 * Moves register values between the image and the PLC on pool threads. do_sync and do_update queue
 * a task, which takes task_mutex, looks up plc_instance and puts start and stop signals around the
 * transfer. A push ends at its first failed write, with the stop signal still sent, while a pull
 * carries on past failures.
 */
#include "plctasks.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThreadPool>

#include "hmplc.h"
#include "plclists.h"
#include "plcmap.h"

QMutex task_mutex;

void HmPlc::sync()
{
    const PlcBatch batch;
    const QList<quint16> sync_list = plc_sync_list();
    const std::set<quint16> global_set = plc_global_set();
    const std::set<quint16> r_set = plc_r_set();
    // A double, so ++n / total is a fraction: item 5 of 50 reports 0.1. With empty lists the
    // division is never reached.
    const double total = double(sync_list.size() + int(global_set.size()) + int(r_set.size()));
    int n = 0;
    for (quint16 a : sync_list) {
        if (!set_DD(a, get_DD(a)))
            return;
        emit sync_progress(++n / total);
    }
    emit sync_progress(0.5);
    for (quint16 a : global_set) {
        if (!set_DD(a, get_DD(a)))
            return;
        emit sync_progress(++n / total);
    }
    for (quint16 w : r_set) {
        if (!set_CR(w, get_CR(w)))
            return;
        emit sync_progress(++n / total);
    }
    // Sockets outside the job's socket mode are never enabled, in the image either.
    const QString mode = plc_socket_mode();
    // This pass must follow the r list, whose default holds the same four words unmasked. In mode
    // S4 a word of 0x00F3 becomes 0x0003.
    const quint16 mask = socket_mode_mask(mode);
    for (quint16 w : plcmap::ENABLE_WORDS) {
        if (!set_CR(w, short(quint16(get_CR(w)) & mask)))
            return;
    }
}

void HmPlc::update()
{
    const PlcBatch batch;
    for (quint16 a : plc_sync_list())
        update_DD(a);
    for (quint16 a : plc_global_set())
        update_DD(a);
}

void HmPlc::do_sync() { QThreadPool::globalInstance()->start(new SyncTask, 0); }

void HmPlc::do_update() { QThreadPool::globalInstance()->start(new UpdateTask, 0); }

void SyncTask::run()
{
    QMutexLocker lock(&task_mutex);
    QElapsedTimer t;
    t.start();
    HmPlc* plc = plc_instance;
    if (!plc)
        return;
    emit plc->sync_start();
    plc->sync();
    emit plc->sync_stop();
    qDebug().noquote() << "sync used: " + QString::number(t.elapsed());
}

void UpdateTask::run()
{
    QMutexLocker lock(&task_mutex);
    HmPlc* plc = plc_instance;
    if (!plc)
        return;
    emit plc->update_start();
    plc->update();
    emit plc->update_stop();
}
