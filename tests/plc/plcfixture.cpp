#include "plcfixture.h"

#include <QThreadPool>
#include <algorithm>

namespace plctest {

Recorder::Recorder(HmPlc* plc)
{
    const auto dc = Qt::DirectConnection;
    connect(plc, &HmPlc::errorFound, this, [this](QString t) { add("error " + t); }, dc);
    connect(plc, &HmPlc::crChanged, this, [this](ushort a, short v) { add(QString("cr %1 %2").arg(a).arg(v)); }, dc);
    connect(plc, &HmPlc::cxChanged, this, [this](ushort a, short v) { add(QString("cx %1 %2").arg(a).arg(v)); }, dc);
    connect(plc, &HmPlc::cyChanged, this, [this](ushort a, short v) { add(QString("cy %1 %2").arg(a).arg(v)); }, dc);
    connect(plc, &HmPlc::ddChanged, this, [this](ushort a, short v) { add(QString("dd %1 %2").arg(a).arg(v)); }, dc);
    connect(plc, &HmPlc::srChanged, this,
            [this](ushort a, uchar b, bool v) { add(QString("sr %1 %2 %3").arg(a).arg(b).arg(v)); }, dc);
    connect(plc, &HmPlc::sxChanged, this,
            [this](ushort a, uchar b, bool v) { add(QString("sx %1 %2 %3").arg(a).arg(b).arg(v)); }, dc);
    connect(plc, &HmPlc::syChanged, this,
            [this](ushort a, uchar b, bool v) { add(QString("sy %1 %2 %3").arg(a).arg(b).arg(v)); }, dc);
    connect(plc, &HmPlc::sync_start, this, [this] { add("sync_start"); }, dc);
    connect(plc, &HmPlc::sync_stop, this, [this] { add("sync_stop"); }, dc);
    connect(plc, &HmPlc::sync_progress, this, [this](double p) { add(QString("progress %1").arg(p, 0, 'g', 10)); }, dc);
    connect(plc, &HmPlc::update_start, this, [this] { add("update_start"); }, dc);
    connect(plc, &HmPlc::update_stop, this, [this] { add("update_stop"); }, dc);
    connect(plc, &HmPlc::portOpened, this, [this] { add("portOpened"); }, dc);
    connect(plc, &HmPlc::portClosed, this, [this] { add("portClosed"); }, dc);
}

void Recorder::add(const QString& s)
{
    QMutexLocker l(&m);
    all << s;
}

QStringList Recorder::lines() const
{
    QMutexLocker l(&m);
    return all;
}

QStringList Recorder::take()
{
    QMutexLocker l(&m);
    QStringList out;
    out.swap(all);
    return out;
}

void Recorder::clear() { take(); }

QStringList Recorder::errors() const
{
    QStringList out;
    for (const QString& s : lines())
        if (s.startsWith("error "))
            out << s.mid(6);
    return out;
}

void PlcFixture::SetUp()
{
    env = std::make_unique<testkit::SettingsEnv>();
    ASSERT_TRUE(sim.start(env->root() + "/ttyPLC"));
    plc = std::make_unique<HmPlc>();
    rec = std::make_unique<Recorder>(plc.get());
    plc->init();
    ASSERT_TRUE(open());
    rec->clear();
}

void PlcFixture::TearDown()
{
    // Pool tasks of a test must not outlive its layer.
    QThreadPool::globalInstance()->waitForDone(20000);
    if (plc) {
        plc->uninit();
        drain(20);
    }
    rec.reset();
    plc.reset();
    sim.stop();
    env.reset();
}

bool PlcFixture::open()
{
    plc->openPlc(sim.port());
    return testkit::wait_until([&] { return plc->active(); }, 3000);
}

bool PlcFixture::close()
{
    plc->closePlc();
    return wait_inactive();
}

bool PlcFixture::wait_inactive(int ms)
{
    return testkit::wait_until([&] { return !plc->active(); }, ms);
}

void PlcFixture::drain(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

void PlcFixture::deliver_posted() { QCoreApplication::sendPostedEvents(); }

bool PlcFixture::wait_replies_sent(int ms)
{
    return testkit::wait_until(
        [&] {
            for (const plcsim::Exchange& e : sim.transcript())
                if (!e.reply.isEmpty() && e.reply_us < 0)
                    return false;
            return true;
        },
        ms);
}

bool PlcFixture::transport_idle()
{
    const int before = rec->errors().size();
    plc->openPlc(env->root() + "/no-such-tty");
    return testkit::wait_until([&] { return rec->errors().size() > before; }, 3000);
}

class LogCapture::Sink : public spdlog::sinks::base_sink<std::mutex> {
public:
    QStringList copy()
    {
        std::lock_guard<std::mutex> l(mutex_);
        return records;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override
    {
        const auto level = spdlog::level::to_string_view(msg.level);
        records << QString::fromStdString(fmt::format("{}|{}|{}|{}", fmt::string_view(msg.logger_name.data(), msg.logger_name.size()),
                                                      fmt::string_view(level.data(), level.size()),
                                                      msg.source.funcname ? msg.source.funcname : "",
                                                      fmt::string_view(msg.payload.data(), msg.payload.size())));
    }
    void flush_() override {}

private:
    QStringList records;
};

LogCapture::LogCapture() : sink(std::make_shared<Sink>())
{
    plc_level = plc_logger->level();
    rw_level = rw_logger->level();
    plc_logger->sinks().push_back(sink);
    rw_logger->sinks().push_back(sink);
    plc_logger->set_level(spdlog::level::trace);
    rw_logger->set_level(spdlog::level::trace);
}

LogCapture::~LogCapture()
{
    plc_logger->set_level(plc_level);
    rw_logger->set_level(rw_level);
    for (auto* l : {&plc_logger->sinks(), &rw_logger->sinks()})
        l->erase(std::remove(l->begin(), l->end(), std::shared_ptr<spdlog::sinks::sink>(sink)), l->end());
}

QStringList LogCapture::lines() const { return sink->copy(); }

QStringList LogCapture::texts(const char* logger) const
{
    QStringList out;
    const QString prefix = QString::fromLatin1(logger) + '|';
    for (const QString& l : lines())
        if (l.startsWith(prefix))
            out << l.section('|', 3);
    return out;
}

QStringList requests(const QVector<plcsim::Exchange>& t)
{
    QStringList out;
    for (const auto& e : t)
        out << QString::fromLatin1(e.request).remove('\r');
    return out;
}

}  // namespace plctest
