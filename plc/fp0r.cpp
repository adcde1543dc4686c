#include "fp0r.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QSerialPort>
#include <QThread>
#include <cerrno>
#include <exception>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "frames.h"
#include "hmlog.h"
#include "hmwitchdoctor.h"
#include "plcmap.h"

QMutex transport_mutex;
QWaitCondition reply_ready;
QByteArray last_reply;
bool last_ok = false;
std::atomic<bool> reply_done{false};

namespace {

constexpr int kSliceMs = 10;          // poll slice while a reply comes in
constexpr qint64 kQuietMs = 100;      // nothing useful at all by then: give up
constexpr qint64 kReplyMs = 1000;     // the whole reply by then
constexpr qint64 kReadLimit = 1024;
// After a failed exchange nothing is written until the failed request's reply
// could no longer be taken (its deadline, plus the slice that last looked).
constexpr qint64 kSettleMs = kReplyMs + kSliceMs;
// The probe reads relay words WR 0 .. n-1 with n from 2 to 27: the program
// reads relay words one at a time, so no other request has an answer of that
// shape, and successive probes differ, so an earlier probe's late answer is not
// taken for this one's. 27 words keep the answer within 118 characters.
constexpr quint16 kProbeMinWords = 2;
constexpr quint16 kProbeKinds = 26;

// Ends every exchange, whichever way it leaves _wr (exceptions included):
// the summary line, then the wake-up of the waiting caller, which finds the
// transport lock already free instead of waking only to wait for it.
struct ExchangeEnd {
    const QByteArray& frame;
    const QElapsedTimer& timer;  // started before the transport lock was taken
    QMutexLocker& lock;
    ExchangeEnd(const QByteArray& f, const QElapsedTimer& t, QMutexLocker& l) : frame(f), timer(t), lock(l) {}
    ~ExchangeEnd()
    {
        rw_logger->log(spdlog::source_loc{__FILE__, __LINE__, "_wr"}, spdlog::level::info, "RW {} -> {}, {}",
                       printable(frame.trimmed()), printable(last_reply.trimmed()), timer.elapsed());
        reply_done = true;
        lock.unlock();
        reply_ready.wakeAll();
    }
};

// QSerialPort's error code for a failed write, as it reports one itself.
int write_error_code(int err)
{
    return (err == EIO || err == EAGAIN || err == EBADF) ? int(QSerialPort::ResourceError)
                                                         : int(QSerialPort::WriteError);
}

int port_baud()
{
    return wd_instance ? wd_instance->serial_baud() : HmWitchDoctor().serial_baud();
}

}  // namespace

Fp0r::Fp0r(QObject* parent) : QObject(parent) {}

Fp0r::~Fp0r() = default;

Fp0rPortSettings Fp0r::port_settings() const
{
    QMutexLocker lock(&transport_mutex);
    Fp0rPortSettings s;
    if (!sp)
        return s;
    s.exists = true;
    s.open = sp->isOpen();
    s.name = sp->portName();
    s.baud_in = sp->baudRate(QSerialPort::Input);
    s.baud_out = sp->baudRate(QSerialPort::Output);
    s.parity = sp->parity();
    s.stop_bits = sp->stopBits();
    s.data_bits = sp->dataBits();
    s.flow = sp->flowControl();
    s.mode = sp->openMode();
    return s;
}

void Fp0r::OpenPort(QString port)
{
    SPDLOG_LOGGER_INFO(rw_logger, "Opening port {}.", port);
    tid_.store(int(::syscall(SYS_gettid)), std::memory_order_relaxed);
    QMutexLocker lock(&transport_mutex);
    if (sp && sp->isOpen()) {
        SPDLOG_LOGGER_ERROR(rw_logger, "Failed to open port {}.", port);
        emit errorFound(QStringLiteral("It's opened already."));
        return;
    }
    delete sp;  // the previous one is closed
    sp = new QSerialPort(this);
    sp->setPortName(port);
    sp->setBaudRate(port_baud(), QSerialPort::AllDirections);
    sp->setParity(QSerialPort::OddParity);
    sp->setStopBits(QSerialPort::OneStop);
    sp->setDataBits(QSerialPort::Data8);
    if (!sp->open(QIODevice::ReadWrite)) {
        SPDLOG_LOGGER_ERROR(rw_logger, "Open {} with error: {}", port, int(sp->error()));
        emit errorFound(QStringLiteral("Serial port open error: ") + QString::number(int(sp->error())));
        return;
    }
    SPDLOG_LOGGER_TRACE(rw_logger, "{}", std::string(55, '*'));
    emit portOpened();
}

void Fp0r::ClosePort()
{
    SPDLOG_LOGGER_INFO(rw_logger, "closing port.");
    QMutexLocker lock(&transport_mutex);
    if (sp && sp->isOpen()) {
        sp->close();
        emit portClosed();
        SPDLOG_LOGGER_TRACE(rw_logger, "{}", std::string(55, '-'));
    }
}

void Fp0r::Wr(QByteArray ba)
{
    try {
        _wr(ba);
    } catch (const std::exception& e) {
        SPDLOG_LOGGER_ERROR(rw_logger, "Caught standard exception: {}, while wr: {}", e.what(), printable(ba));
        emit errorFound(QStringLiteral("Caught standard exception: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        SPDLOG_LOGGER_ERROR(rw_logger, "Caught unknown exception, while wr: {}", printable(ba));
        emit errorFound(QStringLiteral("Caught unknown exception"));
    }
}

void Fp0r::close_on_fault()
{
    if (sp && sp->isOpen()) {
        sp->close();
        emit portClosed();
    }
}

qint64 Fp0r::write_frame(const QByteArray& ba, int* err)
{
    // Straight to the line. QSerialPort's write buffer would arm a write
    // notifier, which costs the transport thread one more pass of its event
    // loop on every exchange, for a frame that fits the line's buffer anyway.
    const int fd = int(sp->handle());
    const QDeadlineTimer give_up(kReplyMs);
    qint64 done = 0;
    while (done < ba.size()) {
        const ssize_t n = ::write(fd, ba.constData() + done, size_t(ba.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN && !give_up.hasExpired()) {
            pollfd pf{fd, POLLOUT, 0};
            ::poll(&pf, 1, kSliceMs);
            continue;
        }
        *err = n < 0 ? errno : EIO;
        break;
    }
    return done;
}

bool Fp0r::settle_line()
{
    if (!unsettled)
        return true;
    SPDLOG_LOGGER_DEBUG(rw_logger, "settling the line for {} ms", settled_at.remainingTime());
    QByteArray dropped;
    for (;;) {
        const qint64 left = settled_at.remainingTime();
        if (sp->waitForReadyRead(int(qBound<qint64>(0, left, kSliceMs))))
            dropped += sp->readAll();
        else if (left > 0 && sp->error() != QSerialPort::NoError && sp->error() != QSerialPort::TimeoutError)
            QThread::msleep(ulong(qMin<qint64>(left, kSliceMs)));  // a dead line answers at once; no spin
        if (left <= 0)
            break;
    }
    dropped += sp->readAll();
    if (!dropped.isEmpty())
        SPDLOG_LOGGER_WARN(rw_logger, "dropped a late reply: {}", printable(dropped));
    return probe_line();
}

bool Fp0r::probe_line()
{
    const quint16 words = quint16(kProbeMinWords + probes++ % kProbeKinds);
    const QByteArray probe = rcc_frame(plcmap::AREA_R, 0, quint16(words - 1));
    auto drop = [](const QByteArray& bytes) {
        if (!bytes.isEmpty())
            SPDLOG_LOGGER_WARN(rw_logger, "dropped before the probe's answer: {}", printable(bytes));
    };
    drop(sp->readAll());
    sp->clear(QSerialPort::AllDirections);
    sp->clearError();
    SPDLOG_LOGGER_DEBUG(rw_logger, "probing the line: {}", printable(probe));
    int write_errno = 0;
    const qint64 written = write_frame(probe, &write_errno);
    settled_at.setRemainingTime(kSettleMs);  // the probe's own answer cannot come later
    QElapsedTimer reply_timer;
    reply_timer.start();

    auto line_lost = [&]() {
        const auto e = sp->error();
        return e != QSerialPort::NoError && e != QSerialPort::TimeoutError;
    };
    auto line_fault = [&]() {
        const int code = write_errno ? write_error_code(write_errno) : int(sp->error());
        SPDLOG_LOGGER_ERROR(rw_logger, "read with error {}, error code: {}", reply_timer.elapsed(), code);
        close_on_fault();
        emit errorFound(QStringLiteral("Serial port read error, error code: ") + QString::number(code));
        return false;
    };
    if (written != probe.size() || line_lost())
        return line_fault();

    QByteArray buf;
    qint64 seen = 0;  // bytes since the write, dropped ones included: the line is not quiet
    for (;;) {
        if (!sp->waitForReadyRead(kSliceMs) && line_lost())
            return line_fault();
        const QByteArray chunk = sp->read(kReadLimit);
        const qint64 elapsed = reply_timer.elapsed();
        if ((seen < 4 && chunk.isEmpty() && elapsed > kQuietMs) || elapsed > kReplyMs) {
            drop(buf);
            const int code = int(sp->error());
            SPDLOG_LOGGER_ERROR(rw_logger, "probe {} not answered", printable(probe));
            SPDLOG_LOGGER_ERROR(rw_logger, "read with timeout {}, error code: {}", elapsed, code);
            close_on_fault();
            emit errorFound(QStringLiteral("Serial port read timeout ") + QString::number(elapsed) +
                            QStringLiteral(", error code: ") + QString::number(code));
            return false;
        }
        seen += chunk.size();
        buf += chunk;
        for (int cr; (cr = buf.indexOf('\r')) >= 0;) {
            QByteArray frame = buf.left(cr + 1);
            buf.remove(0, cr + 1);
            // A frame begins at its last "%": anything before it is a torn one.
            const int start = frame.lastIndexOf('%');
            if (start > 0) {
                drop(frame.left(start));
                frame.remove(0, start);
            }
            if (!frame.startsWith("%EE$") || !reply_answers(probe, frame) || !bcc_verify(frame)) {
                drop(frame);
                continue;
            }
            // Nothing may follow the answer: the PLC owes nothing more.
            if (!buf.isEmpty() || sp->bytesAvailable() > 0) {
                SPDLOG_LOGGER_ERROR(rw_logger, "as: {}", printable(buf + sp->readAll()));
                close_on_fault();
                emit errorFound(QStringLiteral("This should not happen;"));
                return false;
            }
            SPDLOG_LOGGER_DEBUG(rw_logger, "line in step after {} ms: {}", elapsed, printable(frame));
            unsettled = false;
            return true;
        }
    }
}

void Fp0r::_wr(const QByteArray& ba)
{
    QElapsedTimer exchange_timer;
    exchange_timer.start();
    SPDLOG_LOGGER_TRACE(rw_logger, "wr: {}.", printable(ba));
    QMutexLocker lock(&transport_mutex);
    ExchangeEnd end(ba, exchange_timer, lock);
    // A failure of any kind, thrown ones included, must not leave the last verdict.
    last_ok = false;
    SPDLOG_LOGGER_TRACE(rw_logger, "transferring: {}.", printable(ba));
    if (!sp) {
        SPDLOG_LOGGER_CRITICAL(rw_logger, "sp == nullptr");
        emit errorFound(QCoreApplication::translate("Fp0r", "sp == nullptr"));
        return;
    }
    if (!bcc_verify(ba)) {
        SPDLOG_LOGGER_ERROR(rw_logger, "!bcc_verify({})", printable(ba));
        close_on_fault();
        SPDLOG_LOGGER_CRITICAL(rw_logger, "send bad ba(bcc). it is a software bug");
        emit errorFound(QCoreApplication::translate("Fp0r", "send bad ba(bcc). it is a software bug"));
    }
    if (!sp->isOpen()) {
        SPDLOG_LOGGER_ERROR(rw_logger, "Closed");
        return;
    }

    if (!settle_line())
        return;
    sp->clear(QSerialPort::AllDirections);
    sp->clearError();
    int write_errno = 0;
    const qint64 written = write_frame(ba, &write_errno);
    // Cleared only by a good answer: every other way out leaves the line unsettled.
    unsettled = true;
    settled_at.setRemainingTime(kSettleMs);
    SPDLOG_LOGGER_TRACE(rw_logger, "transferred : {} [ {} ]", printable(ba), written);
    QElapsedTimer reply_timer;
    reply_timer.start();
    QByteArray buf;

    // A line that has gone away (hang-up, device removed) reports an error at
    // once and for good: that is a line fault, not something to wait out.
    auto line_fault = [&]() {
        const int code = write_errno ? write_error_code(write_errno) : int(sp->error());
        SPDLOG_LOGGER_ERROR(rw_logger, "read with error {}, error code: {}", reply_timer.elapsed(), code);
        close_on_fault();
        emit errorFound(QStringLiteral("Serial port read error, error code: ") + QString::number(code));
    };
    auto line_lost = [&]() {
        const auto e = sp->error();
        return e != QSerialPort::NoError && e != QSerialPort::TimeoutError;
    };
    if (written != ba.size() || line_lost()) {
        line_fault();
        return;
    }

    for (;;) {
        if (!sp->waitForReadyRead(kSliceMs)) {
            if (line_lost()) {
                line_fault();
                return;
            }
            SPDLOG_LOGGER_WARN(rw_logger, "log a timeout;");
        }
        const QByteArray chunk = sp->readLine(kReadLimit);
        const qint64 elapsed = reply_timer.elapsed();
        SPDLOG_LOGGER_TRACE(rw_logger, "received: [{}]{} -> [{}]{}; elapsed: {} ms", chunk.size(), printable(chunk),
                            buf.size(), printable(buf), elapsed);
        if ((buf.size() < 4 && chunk.isEmpty() && elapsed > kQuietMs) || elapsed > kReplyMs) {
            const int code = int(sp->error());
            SPDLOG_LOGGER_ERROR(rw_logger, "read with timeout {}, error code: {}", elapsed, code);
            close_on_fault();
            emit errorFound(QStringLiteral("Serial port read timeout ") + QString::number(elapsed) +
                            QStringLiteral(", error code: ") + QString::number(code));
            return;
        }
        const int cr = chunk.indexOf('\r');
        if (cr < 0) {
            if (chunk.isEmpty() && line_lost()) {
                line_fault();
                return;
            }
            buf += chunk;
            SPDLOG_LOGGER_TRACE(rw_logger, "more data: {}", printable(buf));
            continue;
        }
        buf += chunk.left(cr + 1);
        const QByteArray surplus = chunk.mid(cr + 1);
        SPDLOG_LOGGER_TRACE(rw_logger, "buf: {}", printable(buf));
        SPDLOG_LOGGER_TRACE(rw_logger, "appending: {}: {}", surplus.size(), printable(surplus));
        if (!surplus.isEmpty()) {
            SPDLOG_LOGGER_ERROR(rw_logger, "as: {}", printable(surplus));
            close_on_fault();
            emit errorFound(QStringLiteral("This should not happen;"));
            return;
        }
        if (!buf.startsWith("%EE$")) {
            SPDLOG_LOGGER_ERROR(rw_logger, "bad ack, not start with %EE$. {}", printable(buf));
            close_on_fault();
            emit errorFound(QStringLiteral("bad ack."));
            return;
        }
        if (!bcc_verify(buf)) {
            SPDLOG_LOGGER_ERROR(rw_logger, u8"ack\uff0c !bcc_verify({})", printable(buf));
            close_on_fault();
            emit errorFound(QStringLiteral("bad ack(bcc)."));
            return;
        }
        // Well formed is not enough: a late answer to an earlier request must
        // not pass for this one's.
        if (!reply_answers(ba, buf)) {
            SPDLOG_LOGGER_ERROR(rw_logger, "bad ack, not the answer to {}: {}", printable(ba), printable(buf));
            close_on_fault();
            emit errorFound(QStringLiteral("bad ack."));
            return;
        }
        unsettled = false;
        last_reply = buf;
        last_ok = true;
        SPDLOG_LOGGER_TRACE(rw_logger, "ack: {}", printable(buf));
        return;
    }
}
