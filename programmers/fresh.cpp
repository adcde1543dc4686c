/*
 * Each pass sleeps first and then runs the job, so a stop raised during the sleep still lets one
 * more job through.
 */
#include "fresh.h"

#include <QtDebug>

#include "pace.h"

Fresh::Fresh(std::function<void()> job_) : QObject(nullptr), job(std::move(job_))
{
    Q_ASSERT(job);
}

void Fresh::fresh()
{
    while (!stop_requested()) {
        sleep_loop_seconds(1);
        job();
        qDebug("freshed");
    }
    qDebug().noquote().nospace() << "leaving: " << "freshing loop.";
}
