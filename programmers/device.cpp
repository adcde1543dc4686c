#include "device.h"

#include <QDateTime>
#include <QMap>
#include <QtDebug>
#include <chrono>
#include <exception>
#include <stdexcept>

#include "hmplc.h"
#include "hmwitchdoctor.h"
#include "pace.h"
#include "requests.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr uchar kStartBit = 2;
constexpr ushort kAlarmWord = 5;
constexpr uchar kTimeoutBit = 10;
const char* const kContactFailed = "Failed to contact Norvik";

int run_time_out()
{
    if (wd_instance)
        return wd_instance->run_time_out();
    return HmWitchDoctor().run_time_out();
}

}  // namespace

Device::Device(QString name_, std::function<void(bool)> busy_, quint16 relay_base_, quint16 dt_base_)
    : name(std::move(name_)), busy(std::move(busy_)), relay_base(relay_base_), dt_base(dt_base_)
{
    Q_ASSERT(busy);
}

void Device::srv()
{
    QMutexLocker lock(&device_mutex);
    try {
        loop();
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("Caught standard exception: ") + QString::fromLocal8Bit(e.what());
        qCritical().noquote() << text;
        emit errorFound(text);
    } catch (...) {
        const QString text = QStringLiteral("Caught unknown exception");
        qCritical().noquote() << text;
        emit errorFound(text);
    }
}

void Device::wit()
{
    QMutexLocker lock(&device_mutex);
}

void Device::contact_failed()
{
    qWarning() << kContactFailed;
    emit errorFound(QString::fromLatin1(kContactFailed));
}

void Device::loop()
{
    qDebug().noquote().nospace() << "starting: " << name;
    HmPlc* plc = plc_instance;
    if (!plc)
        throw std::runtime_error("no PLC layer");
    const ushort r = relay_base;
    while (!stop_requested()) {
        // A failed read leaves the old start bit in the image: no cycle on it.
        if (!plc->update_CR(r)) {
            qWarning().noquote().nospace() << name << ": start request not read, cycle skipped";
        } else if (plc->get_SR(r, kStartBit)) {
            if (cycle())
                sleep_loop_seconds(2);
        } else {
            plc->update_DDS(dt_base, ushort(dt_base + 15));
        }
        qDebug().noquote().nospace() << name << " sleep 1s ";
        sleep_loop_seconds(1);
    }
    qDebug().noquote().nospace() << "leaving: " << name;
}

bool Device::cycle()
{
    HmPlc* plc = plc_instance;
    const ushort r = relay_base;
    qDebug().noquote().nospace() << "now: " << name << " " << QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    busy(true);
    plc->set_CR(ushort(r + 4), 0);
    // A stale mask would start a real run on the previous cycle's sockets.
    if (!plc->update_CR(ushort(r + 2))) {
        qWarning().noquote().nospace() << name << ": socket mask not read, cycle skipped";
        busy(false);
        return false;
    }
    const short mask = plc->get_CR(ushort(r + 2));
    qDebug().noquote().nospace() << name << ", " << "mask: " << mask;

    if (mask != 0) {
        // Only a job that was accepted and seen to end has results of its own;
        // otherwise opinfo still describes an earlier job.
        bool job_confirmed = true;
        const RunResult run = device_run(name, mask);
        if (run.first != 0) {
            contact_failed();
            job_confirmed = false;
        } else if (!run.second) {
            qWarning().noquote().nospace() << name << ": run not acknowledged with pass";
            job_confirmed = false;
        }
        const auto t0 = steady::now();
        emit runFound(name);
        sleep_loop_seconds(1);
        for (;;) {
            const StatusResult st = device_status(name);
            if (st.first != 0) {
                contact_failed();
                job_confirmed = false;
                break;
            }
            if (st.second != 1)
                break;
            sleep_loop_seconds(1);
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - t0).count();
            const qint64 elapsed = ms / loop_second_ms();
            const int limit = run_time_out();
            if (elapsed <= limit)
                continue;
            plc->set_SR(kAlarmWord, kTimeoutBit, true);
            qWarning().noquote().nospace() << name << " timeout used: " << elapsed << " > " << limit;
            emit errorFound(QStringLiteral("%1 timeout (%2)").arg(name, QString::number(limit)));
            sleep_loop_seconds(1);
            plc->set_SR(kAlarmWord, kTimeoutBit, false);
            job_confirmed = false;
            break;
        }

        const OpinfoResult op = device_opinfo(name);
        if (op.first != 0)
            contact_failed();
        SocketCodes codes = op.second;
        if (!job_confirmed && codes) {
            qWarning().noquote().nospace() << name << ": job end not confirmed, reported codes ignored";
            codes.reset();
        }

        QMap<QString, int> cell_results;
        for (int i = 1; i <= 8; ++i)
            cell_results.insert(QStringLiteral("S%1").arg(i), -1);
        if (codes)
            for (int i = 0; i < codes->size(); ++i)
                cell_results.insert(QStringLiteral("S%1").arg(i + 1), codes->at(i));
        for (auto it = cell_results.cbegin(); it != cell_results.cend(); ++it)
            emit resultFound(name, it.key(), it.value());

        quint16 pass = 0;
        if (codes)
            for (int i = 0; i < codes->size() && i < 16; ++i)
                if (codes->at(i) == 0)
                    pass |= quint16(1u << i);
        plc->set_CR(ushort(r + 4), short(pass));
    }
    plc->set_CR(ushort(r + 3), mask);
    busy(false);
    return true;
}
