/*
 * Brings up the HmPlc layer against two simulators and turns the PLC simulator's raw transcript
 * into typed operations that tests can compare as text. decode() parses the request frames afresh
 * on each call, and site_ops() and writes_to() filter what it returns. Rig stores its settings and
 * starts both simulators before it creates HmPlc, since the port and the peer address come from
 * them. The destructor closes HmPlc first and stops the simulators after it.
 */
#include "plcrig.h"

#include <QThreadPool>

#include "kv_db.h"

namespace rig {

namespace {
int num(const QByteArray& s, int from, int n, bool* ok)
{
    return s.mid(from, n).toInt(ok, 10);
}
int word_value(const QByteArray& four)
{
    // Low byte first on the wire.
    bool ok = false;
    // Swaps the two hex pairs: "0500" becomes "0005" and gives 5. A four-digit hex word is 0 to
    // 65535, so -1 marks unreadable text.
    const int v = (four.mid(2, 2) + four.left(2)).toInt(&ok, 16);
    return ok ? v : -1;
}
}  // namespace

QString PlcOp::text() const
{
    const QString a = QString(QChar::fromLatin1(area));
    if (command == "RCS")
        return QStringLiteral("RCS %1%2.%3").arg(a).arg(first).arg(bit);
    if (command == "WCS")
        return QStringLiteral("WCS %1%2.%3=%4").arg(a).arg(first).arg(bit).arg(value);
    if (command == "RCC" || command == "RD") {
        if (first == last)
            return QStringLiteral("%1 %2%3").arg(QString::fromLatin1(command), a).arg(first);
        return QStringLiteral("%1 %2%3-%4").arg(QString::fromLatin1(command), a).arg(first).arg(last);
    }
    if (command == "WCC" || command == "WD")
        return QStringLiteral("%1 %2%3=%4").arg(QString::fromLatin1(command), a).arg(first).arg(value);
    return QStringLiteral("?");
}

QVector<PlcOp> decode(const QVector<plcsim::Exchange>& transcript)
{
    QVector<PlcOp> out;
    for (int i = 0; i < transcript.size(); ++i) {
        const QByteArray& f = transcript[i].request;
        if (!f.startsWith("%EE#"))
            continue;
        PlcOp op;
        // Position among all exchanges, so it still fits the transcript when other frames are
        // skipped.
        op.index = i;
        op.t_us = transcript[i].t_us;
        op.answered = transcript[i].reply.startsWith("%EE$");
        QByteArray body = f.mid(4);
        bool ok = true;
        for (const char* c : {"RCS", "WCS", "RCC", "WCC", "RD", "WD"}) {
            if (body.startsWith(c)) {
                op.command = c;
                break;
            }
        }
        if (op.command.isEmpty())
            continue;
        body = body.mid(op.command.size());
        op.area = body.isEmpty() ? 0 : body[0];
        body = body.mid(1);
        if (op.command == "RCS" || op.command == "WCS") {
            // After the area letter, "005A1" gives word 5, bit 10 from the hex digit A, and value
            // 1.
            op.first = op.last = num(body, 0, 3, &ok);
            op.bit = QByteArray(1, body.at(3)).toInt(&ok, 16);
            if (op.command == "WCS")
                op.value = body.mid(4, 1).toInt();
        } else if (op.command == "RCC" || op.command == "WCC") {
            op.first = num(body, 0, 4, &ok);
            op.last = num(body, 4, 4, &ok);
            // Only the first data word is kept: "002400240500" gives first 24, last 24 and value
            // 5.
            if (op.command == "WCC")
                op.value = word_value(body.mid(8, 4));
        } else {
            op.first = num(body, 0, 5, &ok);
            op.last = num(body, 5, 5, &ok);
            if (op.command == "WD")
                op.value = word_value(body.mid(10, 4));
        }
        out.append(op);
    }
    return out;
}

QStringList site_ops(const QVector<PlcOp>& ops, int r)
{
    QStringList out;
    for (const PlcOp& op : ops) {
        if (op.area != 'R')
            continue;
        const bool site_word = op.first >= r && op.first <= r + 4;
        // Writes to R5.10 are kept whatever r is.
        const bool alarm = op.command == "WCS" && op.first == 5 && op.bit == 10;
        if (site_word || alarm)
            out.append(op.text());
    }
    return out;
}

Rig::Rig(int second_ms)
{
    wd_instance = &wd;
    db_set_g(QStringLiteral("CONF"), QStringLiteral("test_second_ms"), QString::number(second_ms));
    // An early return leaves plc null and ok_ false; the destructor checks plc for this case.
    if (!plc_sim.start() || !prog_sim.start())
        return;
    db_set_g(QStringLiteral("CONF"), QStringLiteral("peer"), prog_sim.peer());
    plc.reset(new HmPlc);
    plc->init();
    plc->openPlc(plc_sim.port());
    ok_ = testkit::wait_until([this] { return plc->active(); }, 5000);
}

Rig::~Rig()
{
    // Pool tasks of the service may still be on their way out.
    QThreadPool::globalInstance()->waitForDone(30000);
    if (plc) {
        plc->closePlc();
        testkit::wait_until([this] { return !plc->active(); }, 3000);
        plc->uninit();
        plc.reset();
    }
    prog_sim.stop();
    plc_sim.stop();
    wd_instance = nullptr;
}

int Rig::writes_to(int word) const
{
    int n = 0;
    for (const PlcOp& op : ops())
        if (op.command == "WCC" && op.area == 'R' && op.first == word)
            ++n;
    return n;
}

void Rig::offer(int r, quint16 mask)
{
    plc_sim.set_word(plcsim::Area::WR, r + 2, mask);
    // The mask goes in before the request bit, so a reader that sees bit 2 of word r set already
    // finds the mask in word r + 2.
    plc_sim.set_bit(plcsim::Area::WR, r, 2, true);
}

// Clears only the request bit; the mask stays in word r + 2.
void Rig::withdraw(int r) { plc_sim.set_bit(plcsim::Area::WR, r, 2, false); }

}  // namespace rig
