#include "device.h"

#include <QDateTime>
#include <QMap>
#include <QtDebug>
#include <chrono>
#include <exception>
#include <stdexcept>

#include "hmplc.h"
#include "hmwitchdoctor.h"
#include "plcmap.h"
#include "pace.h"
#include "requests.h"

namespace {

using steady = std::chrono::steady_clock;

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

void Device::read_counters()
{
    plc_instance->update_DDS(dt_base, ushort(dt_base + 15));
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
        } else if (plc->get_SR(r, plcmap::BIT_START_REQUEST)) {
            if (cycle()) {
                // The PLC counts on the done echo; a machine that raises the
                // next request at once leaves no idle pass to read them in.
                read_counters();
                sleep_loop_seconds(2);
            }
        } else {
            read_counters();
        }
        qDebug().noquote().nospace() << name << " sleep 1s ";
        sleep_loop_seconds(1);
    }
    qDebug().noquote().nospace() << "leaving: " << name;
}

namespace {
// Only sockets the PLC offered can pass, each by its own code.
quint16 pass_mask(const SocketCodes& codes, short mask)
{
    quint16 pass = 0;
    if (codes)
        for (auto it = codes->cbegin(); it != codes->cend(); ++it)
            if (it.key() <= 16 && it.value() == 0)
                pass |= quint16(1u << (it.key() - 1));
    return pass & quint16(mask);
}
}  // namespace

bool Device::cycle()
{
    HmPlc* plc = plc_instance;
    const ushort r = relay_base;
    const ushort pass_word = ushort(r + plcmap::SITE_PASS_MASK);
    const ushort mask_word = ushort(r + plcmap::SITE_SOCKET_MASK);
    qDebug().noquote().nospace() << "now: " << name << " " << QDateTime::currentDateTime().toString(Qt::ISODateWithMs);
    busy(true);
    plc->set_CR(pass_word, 0);
    // A stale mask would start a real run on the previous cycle's sockets.
    if (!plc->update_CR(mask_word)) {
        qWarning().noquote().nospace() << name << ": socket mask not read, cycle skipped";
        busy(false);
        return false;
    }
    const short mask = plc->get_CR(mask_word);
    qDebug().noquote().nospace() << name << ", " << "mask: " << mask;

    if (mask != 0) {
        steady::time_point t0;
        const bool started = run_job(mask, &t0);
        const PollEnd end = poll_job(t0, started);
        // Only a job that was accepted and seen to end has results of its own;
        // otherwise opinfo still describes an earlier job. A programmer that
        // stopped answering is not asked once more for codes that would be
        // thrown away.
        const SocketCodes codes =
            end == PollEnd::Unreachable ? SocketCodes() : job_codes(started && end == PollEnd::Ended);
        report(codes);
        plc->set_CR(pass_word, short(pass_mask(codes, mask)));
    }
    plc->set_CR(ushort(r + plcmap::SITE_DONE_ECHO), mask);
    busy(false);
    return true;
}

bool Device::run_job(short mask, steady::time_point* t0)
{
    bool accepted = true;
    QString body;
    const RunResult run = device_run(name, mask, &body);
    if (run.first != 0) {
        contact_failed();
        accepted = false;
    } else if (!run.second) {
        // Every socket of the site fails now: the operator must see why.
        const QString shown = body.left(kBodyShownChars);
        qWarning().noquote().nospace() << name << ": run not acknowledged with pass";
        emit errorFound(QStringLiteral("%1 run not accepted: %2").arg(name, shown));
        accepted = false;
    }
    *t0 = steady::now();
    emit runFound(name);
    sleep_loop_seconds(1);
    return accepted;
}

Device::PollEnd Device::poll_job(steady::time_point t0, bool started)
{
    HmPlc* plc = plc_instance;
    // A failed poll says nothing about the job: log it and ask again. The
    // operator hears of it once per cycle, not once a second.
    bool failure_shown = false;
    int failed_in_a_row = 0;
    for (;;) {
        const StatusResult st = device_status(name);
        if (st.first != 0) {
            qWarning() << kContactFailed;
            if (!failure_shown)
                emit errorFound(QString::fromLatin1(kContactFailed));
            failure_shown = true;
            // A programmer that never answers must not hold the site for the
            // whole time limit.
            if (++failed_in_a_row >= kStatusFailuresInARow) {
                const QString text = QStringLiteral("%1 status failed %2 times in a row").arg(name).arg(failed_in_a_row);
                qWarning().noquote() << text + QStringLiteral(", job given up");
                emit errorFound(text);
                return PollEnd::Unreachable;
            }
        } else if (st.second != 1) {
            return PollEnd::Ended;
        } else {
            failed_in_a_row = 0;
        }
        // No job of ours was started: the one poll is all, nothing to wait for.
        if (!started)
            return PollEnd::NotStarted;
        sleep_loop_seconds(1);
        // The alarm is for a job seen running past its limit; a failed poll saw
        // nothing, so the limit waits for the next answer.
        if (failed_in_a_row > 0)
            continue;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - t0).count();
        const qint64 elapsed = ms / loop_second_ms();
        const int limit = run_time_out();
        if (elapsed <= limit)
            continue;
        plc->set_SR(plcmap::WR_ACTION_ALARM, plcmap::BIT_JOB_TIMEOUT, true);
        qWarning().noquote().nospace() << name << " timeout used: " << elapsed << " > " << limit;
        emit errorFound(QStringLiteral("%1 timeout (%2)").arg(name, QString::number(limit)));
        sleep_loop_seconds(1);
        plc->set_SR(plcmap::WR_ACTION_ALARM, plcmap::BIT_JOB_TIMEOUT, false);
        return PollEnd::TimedOut;
    }
}

SocketCodes Device::job_codes(bool own_job)
{
    const OpinfoResult op = device_opinfo(name);
    if (op.first != 0)
        contact_failed();
    SocketCodes codes = op.second;
    if (!own_job && codes) {
        qWarning().noquote().nospace() << name << ": job end not confirmed, reported codes ignored";
        codes.reset();
    }
    return codes;
}

void Device::report(const SocketCodes& codes)
{
    QMap<QString, int> cell_results;
    for (int i = 1; i <= 8; ++i)
        cell_results.insert(QStringLiteral("S%1").arg(i), -1);
    if (codes)
        for (auto it = codes->cbegin(); it != codes->cend(); ++it)
            cell_results.insert(QStringLiteral("S%1").arg(it.key()), it.value());
    for (auto it = cell_results.cbegin(); it != cell_results.cend(); ++it)
        emit resultFound(name, it.key(), it.value());
}
