/*
 * Runs one Device in a thread of its own, records what it emits, and turns the traffic seen by the
 * simulators into text lists that a test can compare. Worker signals go straight into the recorder
 * from the emitting thread. The timeline notes with each HTTP request how many PLC exchanges came
 * before it, and later merges the two streams by that count.
 */
#include "sitekit.h"

namespace rig {

namespace {
QMutex log_mutex;
QStringList log_lines;

void log_handler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    // Indexed by the QtMsgType value, where info comes last (4), after fatal (3).
    static const char* const level[] = {"debug", "warning", "critical", "fatal", "info"};
    QMutexLocker l(&log_mutex);
    log_lines.append(QString::fromLatin1(level[type]) + QStringLiteral(": ") + msg);
}
}  // namespace

LogLines::LogLines()
{
    // Held across the install too: a line logged by another thread meanwhile waits and lands in
    // the emptied list.
    QMutexLocker l(&log_mutex);
    log_lines.clear();
    previous_ = qInstallMessageHandler(&log_handler);
}

LogLines::~LogLines() { qInstallMessageHandler(previous_); }

QStringList LogLines::all() const
{
    QMutexLocker l(&log_mutex);
    return log_lines;
}

SiteWorker::SiteWorker(const QString& name, quint16 r, quint16 d)
{
    Recorder* rp = &rec;
    dev.reset(new Device(name, [rp](bool b) { rp->add(QStringLiteral("busy %1").arg(int(b))); }, r, d));
    // Direct connections run in the emitting thread, so entries stand in the order of the emits.
    QObject::connect(dev.get(), &Device::runFound, dev.get(), [rp](QString n) { rp->add(QStringLiteral("run ") + n); },
                     Qt::DirectConnection);
    QObject::connect(dev.get(), &Device::resultFound, dev.get(),
                     [rp](QString, QString cell, int code) { rp->add(QStringLiteral("result %1=%2").arg(cell).arg(code)); },
                     Qt::DirectConnection);
    QObject::connect(dev.get(), &Device::errorFound, dev.get(), [rp](QString t) { rp->add(QStringLiteral("error ") + t); },
                     Qt::DirectConnection);
    dev->moveToThread(&thread);
    thread.start();
}

SiteWorker::~SiteWorker()
{
    stop();
    thread.quit();
    thread.wait(5000);
}

void SiteWorker::start() { QMetaObject::invokeMethod(dev.get(), &Device::srv, Qt::QueuedConnection); }

bool SiteWorker::running() const
{
    // A queued srv() that has not begun does not hold the mutex and counts as not running; stop()
    // needs its marker for that case.
    if (!dev->device_mutex.tryLock())
        return true;
    dev->device_mutex.unlock();
    return false;
}

bool SiteWorker::stop(int timeout_ms)
{
    dev->request_stop();
    // A marker queued behind any srv() not yet begun: when it has run, every
    // earlier invocation has seen the stop and left.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    QMetaObject::invokeMethod(dev.get(), [drained] { drained->store(true); }, Qt::QueuedConnection);
    return testkit::wait_until([&] { return drained->load() && !running(); }, timeout_ms);
}

Timeline::Timeline(Rig& rig) : rig_(rig)
{
    rig_.prog_sim.set_request_hook([this](const progsim::Record& r) {
        // The worker waits for this answer, so its PLC ops so far are all in.
        const int n = rig_.plc_sim.transcript().size();
        QMutexLocker l(&m_);
        marks_.append(Mark{n, r});
    });
}

QStringList Timeline::site(int r, const QString& name, int* polls) const
{
    QVector<Mark> marks;
    {
        QMutexLocker l(&m_);
        // Copied before the ops are fetched, so the ops include those each mark has counted.
        marks = marks_;
    }
    const QVector<PlcOp> ops = rig_.ops();
    QStringList out;
    int m = 0;
    int n_polls = 0;
    auto http = [&](const progsim::Record& rec) {
        if (rec.site != name)
            return;
        QString t = rec.endpoint;
        if (rec.endpoint == QLatin1String("run"))
            t += QStringLiteral(" mask=%1").arg(rec.mask);
        if (rec.endpoint == QLatin1String("status"))
            ++n_polls;
        if (t == QLatin1String("status") && !out.isEmpty() && out.last() == t)
            return;
        out.append(t);
    };
    for (const PlcOp& op : ops) {
        // A mark taken after 3 exchanges goes in front of the op with index 3, behind 0 to 2.
        while (m < marks.size() && marks[m].plc_index <= op.index)
            http(marks[m++].rec);
        const QStringList one = site_ops(QVector<PlcOp>{op}, r);
        out += one;
    }
    while (m < marks.size())
        http(marks[m++].rec);
    if (polls)
        *polls = n_polls;
    return out;
}

QStringList cycle_slice(const QStringList& all, int r)
{
    // With r = 10 the slice runs from the entry before "WCC R14=0" to the first "WCC R13=" after
    // it. Clear at 5 and echo at 9 give mid(4, 6), entries 4 to 9.
    const int clear = all.indexOf(QStringLiteral("WCC R%1=0").arg(r + 4));
    if (clear < 1)
        return all;
    int end = clear;
    while (end < all.size() && !all[end].startsWith(QStringLiteral("WCC R%1=").arg(r + 3)))
        ++end;
    return all.mid(clear - 1, end - clear + 2);
}

}  // namespace rig
