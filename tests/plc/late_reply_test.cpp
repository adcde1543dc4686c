// Late replies: the far end answers after the transport has given up, and the
// port is reopened at once. No answer may be taken for a later request's.
#include <QHash>
#include <QSet>
#include <atomic>
#include <random>
#include <thread>

#include "kv_db.h"
#include "plcfixture.h"

using plcsim::Area;

namespace {

// Every value carries its register's tag in the top bits, so a value that
// lands in another register's image entry cannot go unnoticed.
constexpr int kTagShift = 10;
constexpr int kCounterMask = (1 << kTagShift) - 1;

struct Reg {
    Area area;
    ushort address;
    int tag;
};

// DT 200-205 read one by one and written (wdd, which leaves the image alone),
// DT 210-213 read as one range, WR 60-63 read as words; contacts of WR 70
// are read too, so replies of every shape are in flight.
QVector<Reg> registers()
{
    QVector<Reg> out;
    int tag = 1;
    for (ushort a = 200; a <= 205; ++a)
        out.append({Area::DT, a, tag++});
    for (ushort a = 210; a <= 213; ++a)
        out.append({Area::DT, a, tag++});
    for (ushort a = 60; a <= 63; ++a)
        out.append({Area::WR, a, tag++});
    return out;
}

quint16 tagged(int tag, int counter) { return quint16((tag << kTagShift) | (counter & kCounterMask)); }

// The value of a WD request as the simulator got it ("%EE#WDD" first last word).
bool wd_of(const QByteArray& request, int* address, quint16* value)
{
    if (!request.startsWith("%EE#WDD") || request.size() < 7 + 10 + 4)
        return false;
    *address = request.mid(7, 5).toInt();
    const QByteArray w = request.mid(17, 4);  // low byte first
    bool ok = false;
    *value = quint16((w.mid(2, 2) + w.left(2)).toUInt(&ok, 16));
    return ok;
}

class LateReplies : public plctest::PlcFixture {};

TEST_F(LateReplies, NoAnswerIsTakenForAnotherRequest)
{
    const QVector<Reg> regs = registers();
    QHash<int, QSet<quint16>> held;  // tag -> every value the simulator's memory held
    std::mutex held_m;
    auto hold = [&](const Reg& r, quint16 v) {
        std::lock_guard<std::mutex> l(held_m);
        held[r.tag].insert(v);
    };
    for (const Reg& r : regs) {
        hold(r, tagged(r.tag, 0));
        sim.set_word(r.area, r.address, tagged(r.tag, 0));
    }
    sim.set_word(Area::WR, 70, 0x00f0);

    // Late answers at scattered requests: some still inside the 100 ms quiet
    // limit (only slow), the rest after the transport gave up, up to just
    // under the full-reply deadline.
    const int late_ms[] = {150, 990, 420, 60, 700, 250, 980, 850, 30, 560, 900, 120, 330, 990};
    int nth = 97;
    for (int ms : late_ms) {
        plcsim::FaultRule f;
        f.kind = plcsim::FaultKind::Delay;
        f.delay_ms = ms;
        f.nth = nth;
        sim.add_fault(f);
        nth += 190;
    }
    // Paced replies: a stale answer reaches the program long before the
    // simulator could have sent the real one, which the write check below relies on.
    sim.set_baud(115200);

    // Reopened as soon as the layer learns of the fault.
    QObject guard;
    QObject::connect(plc.get(), &HmPlc::portClosed, &guard, [this] { plc->openPlc(sim.port()); });

    struct Done {
        int tag;
        quint16 value;
        qint64 at_us;
    };
    std::vector<Done> writes_done;
    std::mutex writes_m;
    std::atomic<int> wrong_tags{0}, calls{0};
    std::atomic<bool> stuck{false};

    auto caller = [&](unsigned seed, int counter_base) {
        std::mt19937 rng(seed);
        int counter = counter_base;
        for (int i = 0; i < 1400 && !stuck; ++i) {
            if (!plc->active() && !testkit::wait_until([&] { return plc->active(); }, 5000)) {
                stuck = true;
                break;
            }
            ++calls;
            const int pick = int(rng() % 8);
            const Reg& r = regs[int(rng() % 6)];  // one of DT 200-205
            if (pick < 2) {
                const quint16 v = tagged(r.tag, ++counter);
                hold(r, v);
                if (plc->wdd(r.address, short(v))) {
                    std::lock_guard<std::mutex> l(writes_m);
                    writes_done.push_back({r.tag, v, sim.now_us()});
                }
            } else if (pick < 4) {
                if (plc->update_DD(r.address) && (quint16(plc->get_DD(r.address)) >> kTagShift) != r.tag)
                    ++wrong_tags;
            } else if (pick == 4) {
                plc->update_DDS(210, 213);
            } else if (pick == 5) {
                const Reg& w = regs[10 + int(rng() % 4)];  // WR 60-63
                if (plc->update_CR(w.address) && (quint16(plc->get_CR(w.address)) >> kTagShift) != w.tag)
                    ++wrong_tags;
            } else {
                plc->update_SR(70, uchar(rng() % 16));
            }
        }
    };
    // Meanwhile the PLC's own memory changes under the readers.
    std::atomic<bool> running{true};
    std::thread changer([&] {
        int counter = 0;
        while (running) {
            for (int k = 6; k < regs.size(); ++k) {
                const quint16 v = tagged(regs[k].tag, ++counter);
                hold(regs[k], v);
                sim.set_word(regs[k].area, regs[k].address, v);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
    });
    std::thread a(caller, 1u, 0), b(caller, 2u, 512);
    const bool ended = testkit::wait_until([&] { return calls.load() >= 2800 || stuck; }, 90000);
    running = false;
    a.join();
    b.join();
    changer.join();
    ASSERT_TRUE(ended);
    ASSERT_FALSE(stuck) << "the layer did not come back after a fault";

    const QVector<plcsim::Exchange> t = sim.transcript();
    EXPECT_GE(t.size(), 2000);
    // Every fault fired, and the late ones closed the line.
    EXPECT_GE(rec->lines().count("portClosed"), 10);

    // The simulator applied every WD it got, whatever became of the reply.
    for (const plcsim::Exchange& e : t) {
        int address = 0;
        quint16 v = 0;
        if (wd_of(e.request, &address, &v))
            for (const Reg& r : regs)
                if (r.area == Area::DT && r.address == address)
                    hold(r, v);
    }

    // The image never holds a value the simulator's memory never held.
    EXPECT_EQ(wrong_tags.load(), 0);
    for (const Reg& r : regs) {
        const quint16 v = quint16(r.area == Area::DT ? plc->get_DD(r.address) : plc->get_CR(r.address));
        EXPECT_TRUE(held[r.tag].contains(v)) << "register " << r.address << " holds " << v;
    }

    // A write reported done had its own answer already on the line: the
    // simulator sent the reply to that very request before the call returned.
    QHash<QPair<int, quint16>, qint64> reply_at;  // (tag, value) -> when its WD was answered
    for (const plcsim::Exchange& e : t) {
        int address = 0;
        quint16 v = 0;
        if (wd_of(e.request, &address, &v) && !e.reply.isEmpty())
            reply_at.insert({address, v}, e.reply_us);
    }
    int early = 0;
    for (const Done& d : writes_done) {
        const ushort address = regs[d.tag - 1].address;
        const qint64 at = reply_at.value({address, d.value}, -1);
        if (at < 0 || at > d.at_us)
            ++early;
    }
    EXPECT_GT(writes_done.size(), 300u);
    EXPECT_EQ(early, 0) << "writes reported done on another request's answer";

    // Once the line is quiet, a full read brings the image level with the PLC.
    sim.clear_faults();
    drain(1200);  // a late answer still on its way, and the reopen after it
    ASSERT_TRUE(testkit::wait_until([&] { return plc->active(); }, 5000));
    for (const Reg& r : regs) {
        if (r.area == Area::DT) {
            ASSERT_TRUE(plc->update_DD(r.address));
            EXPECT_EQ(quint16(plc->get_DD(r.address)), sim.word(r.area, r.address));
        } else {
            ASSERT_TRUE(plc->update_CR(r.address));
            EXPECT_EQ(quint16(plc->get_CR(r.address)), sim.word(r.area, r.address));
        }
    }
}

}  // namespace
