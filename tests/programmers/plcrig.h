#pragma once
// The real PLC layer on the PLC simulator's pseudo-terminal, the programmer
// simulator on loopback, and a decoded view of the PLC transcript.
#include <QList>
#include <QString>
#include <QVector>
#include <memory>

#include "hmplc.h"
#include "hmwitchdoctor.h"
#include "plcsim.h"
#include "progsim.h"
#include "testkit.h"

namespace rig {

// One PLC request as the transcript shows it.
struct PlcOp {
    qint64 t_us = 0;
    int index = 0;          // position in the transcript
    QByteArray command;     // "RCS", "WCS", "RCC", "WCC", "RD", "WD"
    char area = 0;          // 'R', 'X', 'Y', 'D'
    int first = -1, last = -1;
    int bit = -1;           // RCS / WCS
    int value = -1;         // WCS bit value; WCC / WD first word
    bool answered = false;  // a reply came back
    // "RCC R20", "WCC R24=5", "WCS R5.10=1", "RD D32606-32621"
    QString text() const;
};

QVector<PlcOp> decode(const QVector<plcsim::Exchange>& transcript);

// The ops touching a site's handshake words r..r+4 and R 5.10, in order.
QStringList site_ops(const QVector<PlcOp>& ops, int relay_base);

class Rig {
public:
    // second_ms: the scaled loop second (1000 = real timing).
    explicit Rig(int second_ms = 40);
    ~Rig();
    bool ok() const { return ok_; }

    QVector<PlcOp> ops() const { return decode(plc_sim.transcript()); }
    // Writes made to relay word `word` so far.
    int writes_to(int word) const;
    // PLC start request with `mask` on the site at relay word r.
    void offer(int r, quint16 mask);
    void withdraw(int r);

    testkit::SettingsEnv env;
    HmWitchDoctor wd;
    plcsim::Simulator plc_sim;
    progsim::Simulator prog_sim;
    std::unique_ptr<HmPlc> plc;

private:
    bool ok_ = false;
};

}  // namespace rig
