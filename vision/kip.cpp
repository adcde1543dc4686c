#include "kip.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QPoint>
#include <QThread>
#include <QVariantList>
#include <cmath>
#include <utility>

#include "hmplc.h"
#include "hmvision.h"
#include "plcmap.h"

std::atomic<int> calc_stop_flag{0};

namespace {
const QString kFailure = QStringLiteral("Failure calc.");
const QString kAbnormal = QStringLiteral("Abnormal calc.");
const QString kDistance = QStringLiteral("Abnormal distance ( > 100).");
const QString kStop = QStringLiteral("User requested a stop");
const QString kEarlyStop = QStringLiteral("This is an early stop.");

constexpr double kConverged = 2.0;  // per axis; exactly 2.0 counts as converged
constexpr double kGrowth = 2.0;     // offset length growth between passes
constexpr double kDrift = 100.0;    // from where the cell started
constexpr unsigned long kPauseMs = 100;

// An integral JSON number, else 0; cut to 16 bits like the PLC word it becomes.
short code_of(const QJsonValue& v)
{
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // Beyond 2^53 a double is no exact integer any more (and would overflow the cast).
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9007199254740992.0)
        return 0;
    return short(quint16(quint64(qint64(d))));
}

// The move for one measured offset: -offset truncated toward zero. Anything that
// is not finite or does not fit a 16-bit move is no measurement.
bool to_step(double offset, short* step)
{
    const double s = std::trunc(-offset);
    if (!std::isfinite(s) || s < -32768.0 || s > 32767.0)
        return false;
    *step = short(s);
    return true;
}
}  // namespace

QList<Code> parse_cells(const QString& text)
{
    QList<Code> cells;
    const QJsonArray list = QJsonDocument::fromJson(text.toUtf8()).array();
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        qDebug() << o.value(QStringLiteral("name")) << o.value(QStringLiteral("code"));
        Code c;
        c.name = o.value(QStringLiteral("name")).toString().toUtf8();
        c.code = code_of(o.value(QStringLiteral("code")));
        cells.append(c);
    }
    return cells;
}

Kip::Kip(QObject* parent) : QObject(parent) {}

void Kip::retire()
{
    retired_ = true;
    calc_stop_flag.exchange(-1);
}

void Kip::f(QString c)
{
    if (retired_)
        return;
    if (busy_) {
        qDebug("a cell list waits for the running one.");
        waiting_.append(c);
        return;
    }
    // Also on an exception leaving a list: the next list must not wait for ever.
    struct Busy {
        Kip* k;
        explicit Busy(Kip* kip) : k(kip) { k->busy_ = true; }
        ~Busy()
        {
            k->busy_ = false;
            const QStringList left = std::exchange(k->waiting_, QStringList());
            if (k->retired_)
                return;
            for (const QString& w : left)
                QMetaObject::invokeMethod(k, "f", Qt::QueuedConnection, Q_ARG(QString, w));
        }
    } busy(this);
    run_list(c);
    while (!waiting_.isEmpty() && !retired_) {
        // A stop is meant for the alignment as a whole, not only the list it ended.
        if (calc_stop_flag.load() != 0) {
            qDebug("stop requested: %d waiting cell list(s) dropped.", int(waiting_.size()));
            waiting_.clear();
            break;
        }
        run_list(waiting_.takeFirst());
    }
}

void Kip::run_list(const QString& c)
{
    const QList<Code> cells = parse_cells(c);
    calc_stop_flag.exchange(0);
    for (const Code& cell : cells) {
        if (calc_stop_flag.load() != 0 || retired_) {
            emit errorFound(kStop);
            return;
        }
        emit vChanged(QString::fromUtf8(cell.name));
        if (_f_(cell) != kAligned) {
            emit errorFound(kEarlyStop);
            return;
        }
    }
    emit done();
}

AlignStatus Kip::plc_failed(const QString& what)
{
    const QString text = QStringLiteral("PLC command failed: ") + what;
    qWarning().noquote() << text;
    emit errorFound(text);
    return kPlcFailed;
}

AlignStatus Kip::_f_(const Code& cell)
{
    auto stopping = [this] { return calc_stop_flag.load() != 0 || retired_; };
    if (stopping()) {
        emit errorFound(kStop);
        return kStopped;
    }
    HmPlc* plc = plc_instance;
    if (!plc)
        return plc_failed(QStringLiteral("no PLC layer"));
    // ux()/uy() drop the read's result; a failed read would leave a stale position.
    auto read_position = [plc](QPoint* at, QString* failed) {
        if (!plc->update_DD(plcmap::DT_POS_X)) {
            *failed = QStringLiteral("ux");
            return false;
        }
        if (!plc->update_DD(plcmap::DT_POS_Y)) {
            *failed = QStringLiteral("uy");
            return false;
        }
        *at = QPoint(plc->x(), plc->y());
        return true;
    };

    double prev = -1.0;
    if (!plc->dt1(cell.code))
        return plc_failed(QStringLiteral("dt1(%1)").arg(cell.code));
    if (!plc->wait())
        return plc_failed(QStringLiteral("wait"));
    QPoint origin;
    QString failed;
    if (!read_position(&origin, &failed))
        return plc_failed(failed);
    qDebug() << "code: " << cell.code << "origin: " << origin;

    for (;;) {
        QThread::msleep(kPauseMs);
        HmVision* vision = vision_instance;
        const QVariantList r = vision ? vision->calc() : QVariantList();
        if (r.size() != 5) {
            emit errorFound(kFailure);
            return kNoResult;
        }
        const double dx = r[1].toDouble();
        const double dy = r[2].toDouble();
        const double angle = r[3].toDouble();
        const double quality = r[4].toDouble();
        const bool found = r[0].toBool();
        qDebug("%lf, %lf, %lf, %lf, %d", dx, dy, angle, quality, found ? 1 : 0);
        if (!found) {
            emit errorFound(kFailure);
            return kNotFound;
        }
        // NaN passes every comparison below: it must never become a move.
        short step_x = 0, step_y = 0;
        if (!to_step(dx, &step_x) || !to_step(dy, &step_y)) {
            qWarning("offset %lf, %lf is no usable measurement.", dx, dy);
            emit errorFound(kFailure);
            return kNoResult;
        }
        const double d = std::sqrt(dx * dx + dy * dy);
        if (prev < 0)
            prev = d;
        if (d - prev > kGrowth) {
            emit errorFound(kAbnormal);
            return kGrowing;
        }
        prev = d;

        plc->sx(step_x);
        if (!plc->wait())
            return plc_failed(QStringLiteral("wait"));
        plc->sy(step_y);
        if (!plc->wait())
            return plc_failed(QStringLiteral("wait"));

        QPoint present;
        if (!read_position(&present, &failed))
            return plc_failed(failed);
        qDebug() << "present: " << present;
        const double ox = double(present.x()) - double(origin.x());
        const double oy = double(present.y()) - double(origin.y());
        if (std::sqrt(ox * ox + oy * oy) > kDrift) {
            emit errorFound(kDistance);
            return kDrifted;
        }
        if (stopping()) {
            emit errorFound(kStop);
            return kStopped;
        }
        // The pass's own offsets decide; its correction has been made either way.
        if (std::fabs(dx) > kConverged || std::fabs(dy) > kConverged)
            continue;
        break;
    }

    if (!plc->dt1(plcmap::LOC_STORE_POSITION))
        return plc_failed(QStringLiteral("dt1(-3)"));
    // The interface shows the image: a register left stale would also be written
    // back over the stored position by the next synchronisation.
    const ushort reg_x = ushort(plcmap::DT_SOCKET_XY_FIRST + 2 * (cell.code - 1));
    const ushort reg_y = ushort(reg_x + 1);
    if (!plc->update_DD(reg_x))
        return plc_failed(QStringLiteral("update_DD(%1)").arg(reg_x));
    if (!plc->update_DD(reg_y))
        return plc_failed(QStringLiteral("update_DD(%1)").arg(reg_y));
    return kAligned;
}
