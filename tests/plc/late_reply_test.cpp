// Late replies: the far end answers after the transport has given up, and the
// port is reopened at once. No answer may be taken for a later request's.
// BREVIX_LATE_SOAK_CALLS=N runs N calls per soak (more late replies with them).
#include <QHash>
#include <QSet>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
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

// One soak: which replies come late and by how much, and how many calls.
struct Soak {
    const char* name;
    std::vector<int> late_ms;  // fixed delays at scattered requests; empty: drawn from the range
    int range_min_ms, range_max_ms;
    int default_calls;
    int calls_per_late;        // with a range: one late reply per so many calls
};

int soak_calls(const Soak& s)
{
    const int n = qEnvironmentVariableIntValue("BREVIX_LATE_SOAK_CALLS");
    return n > 0 ? n : s.default_calls;
}

// The first late reply comes at the 97th request, the next ones 190 apart,
// or with a range as often as the soak asks (some calls fail, so a little more
// often than one per so many calls).
std::vector<plcsim::FaultRule> late_rules(const Soak& s)
{
    std::vector<int> delays = s.late_ms;
    int apart = 190;
    if (delays.empty()) {
        delays.assign(size_t(std::max(1, soak_calls(s) / s.calls_per_late)), -1);
        apart = s.calls_per_late * 2 / 3;
    }
    std::vector<plcsim::FaultRule> out;
    int nth = 97;
    for (int ms : delays) {
        plcsim::FaultRule f;
        f.kind = plcsim::FaultKind::Delay;
        f.delay_ms = ms >= 0 ? ms : s.range_min_ms;
        f.delay_max_ms = ms >= 0 ? 0 : s.range_max_ms;
        f.nth = nth;
        out.push_back(f);
        nth += apart;
    }
    return out;
}

class LateReplies : public plctest::PlcFixture, public ::testing::WithParamInterface<Soak> {};

TEST_P(LateReplies, NoAnswerIsTakenForAnotherRequest)
{
    const Soak& soak = GetParam();
    const int total_calls = soak_calls(soak);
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

    const std::vector<plcsim::FaultRule> rules = late_rules(soak);
    for (const plcsim::FaultRule& f : rules)
        sim.add_fault(f);
    // Paced replies: a stale answer reaches the program long before the
    // simulator could have sent the real one, which the write check below relies on.
    sim.set_baud(115200);

    // Reopened as soon as the layer learns of the fault.
    QObject guard;
    QObject::connect(plc.get(), &HmPlc::portClosed, &guard, [this] { plc->openPlc(sim.port()); });

    struct Done {
        int tag;
        quint16 value;
        qint64 from_us, at_us;  // the call's start and return
    };
    std::vector<Done> writes_done;
    std::mutex writes_m;
    std::atomic<int> wrong_tags{0}, calls{0}, answered{0};
    std::atomic<bool> stuck{false};

    // Each caller runs until half of the soak's calls have been answered; the
    // failed ones come on top.
    auto caller = [&](unsigned seed, int counter_base) {
        std::mt19937 rng(seed);
        int counter = counter_base;
        for (int mine = 0; mine < total_calls / 2 && !stuck;) {
            if (!plc->active() && !testkit::wait_until([&] { return plc->active(); }, 5000)) {
                stuck = true;
                break;
            }
            ++calls;
            const int pick = int(rng() % 8);
            const Reg& r = regs[int(rng() % 6)];  // one of DT 200-205
            bool ok = false;
            if (pick < 2) {
                const quint16 v = tagged(r.tag, ++counter);
                hold(r, v);
                const qint64 from = sim.now_us();
                ok = plc->wdd(r.address, short(v));
                if (ok) {
                    std::lock_guard<std::mutex> l(writes_m);
                    writes_done.push_back({r.tag, v, from, sim.now_us()});
                }
            } else if (pick < 4) {
                ok = plc->update_DD(r.address);
                if (ok && (quint16(plc->get_DD(r.address)) >> kTagShift) != r.tag)
                    ++wrong_tags;
            } else if (pick == 4) {
                ok = plc->update_DDS(210, 213);
            } else if (pick == 5) {
                const Reg& w = regs[10 + int(rng() % 4)];  // WR 60-63
                ok = plc->update_CR(w.address);
                if (ok && (quint16(plc->get_CR(w.address)) >> kTagShift) != w.tag)
                    ++wrong_tags;
            } else {
                ok = plc->update_SR(70, uchar(rng() % 16));
            }
            if (ok) {
                ++mine;
                ++answered;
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
    // A late reply holds the line for up to its delay and a probe's deadline.
    const int bound_ms = 60000 + total_calls * 20 + int(rules.size()) * (soak.range_max_ms + 2000);
    const bool ended = testkit::wait_until([&] { return answered.load() >= total_calls / 2 * 2 || stuck; }, bound_ms);
    running = false;
    a.join();
    b.join();
    changer.join();
    ASSERT_TRUE(ended);
    ASSERT_FALSE(stuck) << "the layer did not come back after a fault";

    const QVector<plcsim::Exchange> t = sim.transcript();
    EXPECT_GE(t.size(), total_calls / 2 * 2);
    // The faults fired, and the late replies closed the line.
    EXPECT_GE(rec->lines().count("portClosed"), int(rules.size()) * 5 / 7);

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
    // simulator answered that very request, which came in during the call,
    // before the call returned.
    QHash<QPair<int, quint16>, QVector<const plcsim::Exchange*>> wd_exchanges;  // (register, value)
    for (const plcsim::Exchange& e : t) {
        int address = 0;
        quint16 v = 0;
        if (wd_of(e.request, &address, &v))
            wd_exchanges[{address, v}].append(&e);
    }
    int early = 0;
    for (const Done& d : writes_done) {
        const ushort address = regs[d.tag - 1].address;
        bool own = false;
        for (const plcsim::Exchange* e : wd_exchanges.value({address, d.value}))
            own = own || (e->t_us >= d.from_us && !e->reply.isEmpty() && e->reply_us >= 0 && e->reply_us <= d.at_us);
        if (!own)
            ++early;
    }
    EXPECT_GT(writes_done.size(), size_t(total_calls / 9));
    EXPECT_EQ(early, 0) << "writes reported done on another request's answer";

    // The figures of the run.
    int late = 0, probes = 0;
    for (const plcsim::Exchange& e : t) {
        if (!e.reply.isEmpty() && e.reply_us - e.t_us >= 1000 * qMax(100, soak.range_min_ms))
            ++late;
        if (e.request.startsWith("%EE#RCCR0000"))
            ++probes;
    }
    int wrong_in_image = 0;
    for (const Reg& r : regs) {
        const quint16 v = quint16(r.area == Area::DT ? plc->get_DD(r.address) : plc->get_CR(r.address));
        wrong_in_image += held[r.tag].contains(v) ? 0 : 1;
    }
    std::printf("late-reply soak %s: %d calls (%d answered), %d exchanges, %d late replies (%d rules), %d probes, "
                "%d closes, %zu writes done; wrong values: %d read, %d in the image, %d writes on another answer\n",
                soak.name, calls.load(), answered.load(), int(t.size()), late, int(rules.size()), probes,
                int(rec->lines().count("portClosed")), writes_done.size(), wrong_tags.load(), wrong_in_image, early);

    // Once the line is quiet, a full read brings the image level with the PLC.
    sim.clear_faults();
    // Until the simulator has sent every reply it still owed.
    ASSERT_TRUE(testkit::wait_until(
        [&] {
            for (const plcsim::Exchange& e : sim.transcript())
                if (!e.reply.isEmpty() && e.reply_us < 0)
                    return false;
            return true;
        },
        soak.range_max_ms + 10000));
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

// Late by less than the full-reply deadline: some still inside the 100 ms quiet
// limit (only slow), the rest after the transport gave up. Late by just over
// the deadline, drawn at random: the late reply comes while the first request
// after the reopen waits for its own. Late by whole seconds, drawn at random:
// several probes go unanswered before the late reply comes.
INSTANTIATE_TEST_SUITE_P(
    Table, LateReplies,
    ::testing::Values(Soak{"within_the_deadline", {150, 990, 420, 60, 700, 250, 980, 850, 30, 560, 900, 120, 330, 990}, 0, 0,
                           2800, 0},
                      Soak{"just_past_the_deadline", {}, 1020, 1110, 2400, 60},
                      Soak{"one_to_five_seconds", {}, 1000, 5000, 3000, 250}),
    [](const ::testing::TestParamInfo<Soak>& i) { return std::string(i.param.name); });

}  // namespace
