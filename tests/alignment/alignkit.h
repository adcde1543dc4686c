#pragma once
// The alignment on real parts: HmPlc over a pseudo-terminal to the PLC
// simulator with its handler model, HmVision posting to the vision-service
// stand-in on loopback, and HmCalc with its worker thread.
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVector>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

#include "eye.h"
#include "hmcalc.h"
#include "hmplc.h"
#include "hmvision.h"
#include "hmwitchdoctor.h"
#include "kip.h"
#include "plcsim.h"
#include "plcsim_machine.h"
#include "testkit.h"
#include "visionsim.h"

// Readable texts in test failures.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace align {

// The transcript's requests as op texts; repeated polls of the axes while
// they move ("RCC X2" in a row) count once.
QStringList ops(const QVector<plcsim::Exchange>& transcript);
// The location codes written to DT 1, in order.
QList<int> locations(const QStringList& ops);

// What one cell sends, built from the moves the loop is expected to make.
QStringList cell_start(int code);
QStringList cell_pass(int step_x, int step_y);
QStringList cell_store(int code);

// A cell list text for (code, name) pairs.
QString cell_list(const QList<QPair<int, QString>>& cells);

// HmCalc's signals in the order they reached the interface thread:
// "v NAME", "error TEXT", "done".
class CalcRecorder : public QObject {
public:
    explicit CalcRecorder(HmCalc* calc);
    QStringList lines() const;
    void clear();

private:
    mutable QMutex m;
    QStringList all;
};

class AlignRig : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Short machine timings; tests may change them before SetUp.
    plcsim::MachineConfig machine_config();
    virtual void configure_machine(plcsim::MachineConfig&) {}

    // Writes a socket's taught X/Y into the simulated PLC.
    void teach(int code, qint16 x, qint16 y);
    qint16 stored_x(int code) const;
    qint16 stored_y(int code) const;

    // Runs Kip::_f_ for one cell on the worker thread (stop flag cleared first)
    // and waits for it; false when it did not end within `ms`.
    bool run_cell(short code, AlignStatus* status, int ms = 30000);
    // Sends the list and waits for its end, then sends an empty list as an end
    // mark and waits for its "done": afterwards every signal of the list has arrived.
    bool run_list(const QString& list, int ms = 60000);
    // Recorder lines without the end mark's final "done".
    QStringList list_lines() const;

    std::unique_ptr<testkit::SettingsEnv> env;
    HmWitchDoctor wd;
    plcsim::Simulator sim;
    visionsim::Server service;
    std::unique_ptr<HmPlc> plc;
    std::unique_ptr<Eye> eye;
    std::unique_ptr<HmVision> vision;
    std::unique_ptr<HmCalc> calc;
    std::unique_ptr<CalcRecorder> rec;
};

}  // namespace align
