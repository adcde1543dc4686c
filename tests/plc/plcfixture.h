#pragma once
// The PLC layer against the simulated FP0R on a real pseudo-terminal.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStringList>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <spdlog/sinks/base_sink.h>

#include "hmlog.h"
#include "hmplc.h"
#include "plcsim.h"
#include "testkit.h"

namespace plctest {

// Every signal of the layer as one line, in the order emitted (any thread).
class Recorder : public QObject {
public:
    explicit Recorder(HmPlc* plc);
    QStringList lines() const;
    QStringList take();
    void clear();
    QStringList errors() const;  // the errorFound texts only

private:
    void add(const QString& s);
    mutable QMutex m;
    QStringList all;
};

class PlcFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the layer's port on the simulator and waits until it is active.
    bool open();
    bool close();
    // Waits for the layer to turn inactive (after a fault) within `ms`.
    bool wait_inactive(int ms = 3000);
    // Runs `fn` on another thread and waits for it with the event loop running,
    // so queued signals (port state, errors) reach the layer meanwhile.
    template <typename T>
    bool run_off_thread(std::function<T()> fn, T* out, int ms = 10000)
    {
        auto fut = std::async(std::launch::async, std::move(fn));
        const bool done = testkit::wait_until(
            [&] { return fut.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, ms);
        if (!done)
            return false;
        *out = fut.get();
        return true;
    }
    void drain(int ms = 50);
    // Delivers what the transport has queued for the layer so far: every
    // signal it emitted before the last call into it returned.
    void deliver_posted();
    // Waits until the simulator has sent every reply it still owed.
    bool wait_replies_sent(int ms);
    // Waits until the transport has ended what it was doing: it takes its
    // requests in order, and an open of a port that does not exist ends with
    // an error (left in the recorder).
    bool transport_idle();

    std::unique_ptr<testkit::SettingsEnv> env;
    plcsim::Simulator sim;
    std::unique_ptr<HmPlc> plc;
    std::unique_ptr<Recorder> rec;
};

// Records of the "plc" and "rw" loggers as "level|function|text", trace
// included, while it lives. Attach it while no exchange is running.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    QStringList lines() const;
    // Texts only, of records from one logger ("plc" or "rw").
    QStringList texts(const char* logger) const;

private:
    class Sink;
    std::shared_ptr<Sink> sink;
    spdlog::level::level_enum plc_level, rw_level;
};

// Request texts of the transcript, CR removed.
QStringList requests(const QVector<plcsim::Exchange>& t);

}  // namespace plctest
