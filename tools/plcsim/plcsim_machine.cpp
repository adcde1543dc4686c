/*
 * Plays the handler behind the registers: register writes start timed actions whose results go
 * back into the registers. Machine::written() looks the written words up in a table and runs the
 * matching behaviours, which act at once or queue later steps with after() for a worker thread.
 * One mutex guards this state and is held during behaviours and timer steps alike, so they never
 * overlap, and none of them may lock it again. Each of the four sites also cycles from Idle
 * through Placing to Requested and back, driven by place() and done_echo().
 */
#include "plcsim_machine.h"

#include "plcsim_registers.h"

#include <QFile>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unistd.h>

namespace plcsim {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLogLimit = 10000;  // actions kept for actions()

// A location the head can go to: X/Y registers and, where it has them, the
// left and right height registers a probe fills.
struct CellDef {
    int code;
    const char* name;
    int x, y, height_l, height_r;
};

// A resolved location: the register numbers to use, not the coordinates themselves. A height
// register of -1 means the location cannot be probed.
struct Cell {
    int code = 0;
    QString name;
    int x = 0, y = 0, height_l = -1, height_r = -1;
};

const CellDef kCells[] = {
    {41, "Tray UL", 32470, 32471, 32490, 32491},  {42, "Tray UR", 32472, 32473, 32490, 32491},
    {43, "Tray LR", 32474, 32475, 32490, 32491},  {44, "Reel In", 32476, 32477, 32490, 32491},
    {45, "Reel Out", 32478, 32479, 32494, 32495}, {46, "Ref.", 32460, 32461, -1, -1},
    {47, "Left Nozzle", 32462, 32463, -1, -1},    {48, "Right Nozzle", 32464, 32465, -1, -1},
    {49, "NG", 32480, 32481, 32494, 32495},       {50, "AncTray UL", 32670, 32671, -1, -1},
    {51, "AncTray UR", 32672, 32673, -1, -1},     {52, "AncTray LR", 32674, 32675, -1, -1},
    {53, "N/Diff", 32482, 32483, -1, -1},
};

// Codes 1 to 32 are computed, eight sockets to a site; the others come from the table. Code 10
// gives sites[9 / 8] = "A2" and socket 9 % 8 + 1 = 2, with X at kSocketXY + 18 and Y one above.
// Code 0 is never found, which is how "nothing selected" fails in location().
bool find_cell(int code, Cell* out)
{
    static const char* const sites[] = {"A1", "A2", "B1", "B2"};
    if (code >= 1 && code <= 32) {
        const int x = addr::kSocketXY + 2 * (code - 1);
        *out = {code,
                QString("%1 S%2").arg(sites[(code - 1) / 8]).arg((code - 1) % 8 + 1),
                x,
                x + 1,
                addr::kSocketHeightL,
                addr::kSocketHeightR};
        return true;
    }
    for (const CellDef& c : kCells) {
        if (c.code == code) {
            *out = {c.code, c.name, c.x, c.y, c.height_l, c.height_r};
            return true;
        }
    }
    return false;
}

const char* const kAxis[] = {"X", "Y", "Z"};
const char* const kSite[] = {"A1", "A2", "B1", "B2"};

}  // namespace

struct Machine::Impl {
    // Placing means a timer is due to raise the start request; Requested means the request is up
    // and waits for its echo. Only an Idle site can begin a new placement.
    enum class Site { Idle, Placing, Requested };

    // What the machine does when the program writes a word: for a bit >= 0,
    // when that bit is on after the write; for bit -1, on any write.
    struct Behaviour {
        Area area;
        int word;
        int bit;
        const char* name;
        void (Impl::*act)(const Behaviour&);
    };

    Registers& regs;
    mutable std::mutex m;  // everything below; taken before the register lock
    std::condition_variable cv;
    MachineConfig cfg;
    std::multimap<Clock::time_point, std::function<void()>> timers;
    std::thread worker;
    bool running = true;
    Clock::time_point t0 = Clock::now();
    QStringList log;

    bool automatic = false;
    int selected = 0;  // location code, 0 = none yet
    bool axis_busy[3] = {false, false, false};
    // An entry keeps a repeated write from starting the same action again while its bit is still
    // on. Bit 3 of word 50 has the key 50 * 16 + 3 = 803.
    std::set<int> pending_clear;  // one-shots waiting to be cleared (word * 16 + bit)
    Site site[4] = {Site::Idle, Site::Idle, Site::Idle, Site::Idle};
    int site_gen[4] = {0, 0, 0, 0};  // a newer number cancels a planned placement
    int cycles[4] = {0, 0, 0, 0};

    std::vector<Behaviour> table;

    Impl(Registers& r, const MachineConfig& c) : regs(r), cfg(c)
    {
        // Rows run in this order, and one write can match several: a write to kRunWord with the
        // home bit on starts the home search and then checks the automatic bit.
        table = {
            {Area::WR, 1, 3, "N/Diff", &Impl::one_shot},
            {Area::WR, 3, 0, "reel in step", &Impl::one_shot},
            {Area::WR, 3, 1, "reel in teeth", &Impl::one_shot},
            {Area::WR, 3, 6, "reel out step", &Impl::one_shot},
            {Area::WR, 3, 7, "reel out teeth", &Impl::one_shot},
            {Area::WR, 5, 10, "job time-out alarm", &Impl::one_shot},
            {Area::WR, 50, 2, "clean up", &Impl::one_shot},
            {Area::WR, 50, 3, "reset", &Impl::one_shot},
            {Area::WR, 50, 4, "counter reset", &Impl::counter_reset},
            {Area::WR, addr::kRunWord, addr::kHomeBit, "home search", &Impl::home},
            {Area::WR, addr::kRunWord, -1, "automatic", &Impl::run},
            {Area::DT, addr::kMotion, -1, "motion", &Impl::motion},
            {Area::DT, addr::kLocation, -1, "location", &Impl::location},
            {Area::DT, addr::kPosX, -1, "X", &Impl::position},
            {Area::DT, addr::kPosY, -1, "Y", &Impl::position},
            {Area::DT, addr::kPosZ, -1, "Z", &Impl::position},
        };
        for (int s = 0; s < 4; ++s) {
            table.push_back({Area::WR, addr::site_relay(s) + 1, -1, kSite[s], &Impl::socket_enable});
            table.push_back({Area::WR, addr::site_relay(s) + 3, -1, kSite[s], &Impl::done_echo});
        }
        write_scene();
        // Started last, since the new thread may use the members as soon as it holds the mutex.
        // Until then the constructor needs no lock.
        worker = std::thread([this] { timer_loop(); });
    }

    void say(const QString& what)
    {
        const double t = std::chrono::duration<double>(Clock::now() - t0).count();
        if (cfg.log_to_stderr)
            std::fprintf(stderr, "plcsim machine %9.3f  %s\n", t, qPrintable(what));
        log << what;
        if (log.size() > kLogLimit)
            log.removeFirst();
    }

    // The caller must hold `m`. The wake-up makes the worker work out its wait again, as the new
    // timer may be due before the one it is waiting for. Timers due at the same instant run in the
    // order they were added.
    void after(int ms, std::function<void()> f)
    {
        timers.emplace(Clock::now() + std::chrono::milliseconds(std::max(0, ms)), std::move(f));
        cv.notify_all();
    }

    void timer_loop()
    {
        std::unique_lock<std::mutex> l(m);
        while (running) {
            const auto cap = Clock::now() + std::chrono::milliseconds(100);
            // Waits for the earliest timer, but for 100 ms at most. An early wake-up does no harm,
            // because the loop below tests the due time again.
            const auto next = timers.empty() ? cap : std::min(cap, timers.begin()->first);
            cv.wait_until(l, next);
            while (running && !timers.empty() && timers.begin()->first <= Clock::now()) {
                // The step is moved out and erased before it runs, because it may add timers
                // itself. It runs with `m` held, so other threads that take `m` see the machine
                // before or after a whole step.
                auto f = std::move(timers.begin()->second);
                timers.erase(timers.begin());
                f();
            }
        }
    }

    // Positions are signed 16-bit values in registers two apart, one pair per axis: 0xFFFF reads
    // as -1.
    qint16 pos(int axis) const { return qint16(regs.get(Area::DT, addr::kPosX + 2 * axis)); }
    void set_pos(int axis, int v)
    {
        // Stops at the ends of the signed range instead of wrapping: 32760 plus a step of 100
        // gives 32767, not a large negative position.
        v = std::max(-32768, std::min(32767, v));
        regs.set(Area::DT, addr::kPosX + 2 * axis, quint16(qint16(v)));
    }
    void set_busy(int axis, bool on)
    {
        axis_busy[axis] = on;
        regs.set_bit(Area::WX, addr::kBusyWord, addr::kBusyBit + axis, on);
    }

    // The camera stand-in reads this file: replace it whole, never half-written.
    void write_scene()
    {
        if (cfg.scene_path.isEmpty())
            return;
        const QByteArray path = QFile::encodeName(cfg.scene_path);
        // The rename puts the finished file in place in one step, and a failed write leaves the
        // previous scene as it was. The fixed temporary name relies on calls coming one at a time,
        // which `m` ensures once the worker runs.
        const QByteArray tmp = path + ".tmp";
        const QByteArray line =
            QByteArray::number(pos(0)) + ' ' + QByteArray::number(pos(1)) + ' ' + QByteArray::number(pos(2)) + '\n';
        const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            return;
        const bool ok = ::write(fd, line.constData(), size_t(line.size())) == line.size();
        ::close(fd);
        if (!ok || ::rename(tmp.constData(), path.constData()) != 0)
            ::unlink(tmp.constData());
    }

    // --- behaviours -------------------------------------------------------

    void one_shot(const Behaviour& b)
    {
        // A write to any bit of the word gets here again while this bit is on. Only the first one
        // counts: later ones neither log nor put off the clearing.
        const int key = b.word * 16 + b.bit;
        if (pending_clear.count(key))
            return;
        pending_clear.insert(key);
        say(QString("R %1.%2 %3").arg(b.word).arg(b.bit).arg(b.name));
        after(cfg.oneshot_ms, [this, b, key] {
            regs.set_bit(Area::WR, b.word, b.bit, false);
            pending_clear.erase(key);
            say(QString("R %1.%2 cleared").arg(b.word).arg(b.bit));
        });
    }

    void counter_reset(const Behaviour& b)
    {
        // Tested here as well as in one_shot(), because the counters are zeroed before that call.
        // Without it, a second write while the bit is still on would wipe results counted since
        // the first.
        if (pending_clear.count(b.word * 16 + b.bit))
            return;
        regs.set(Area::DT, addr::kJobPass, 0);
        regs.set(Area::DT, addr::kJobFail, 0);
        one_shot(b);
    }

    // Like one_shot(), but the bit stays on until the search ends. The axes are at zero and the
    // scene is written before busy drops, and the bit goes off last, so a client waiting on either
    // finds the new position.
    void home(const Behaviour& b)
    {
        const int key = b.word * 16 + b.bit;
        if (pending_clear.count(key))
            return;
        pending_clear.insert(key);
        for (int a = 0; a < 3; ++a)
            set_busy(a, true);
        say("home search");
        after(cfg.home_ms, [this, b, key] {
            for (int a = 0; a < 3; ++a)
                set_pos(a, 0);
            write_scene();
            for (int a = 0; a < 3; ++a)
                set_busy(a, false);
            regs.set_bit(Area::WR, b.word, b.bit, false);
            pending_clear.erase(key);
            say("home found: 0 0 0");
        });
    }

    void run(const Behaviour&)
    {
        const bool on = regs.bit(Area::WR, addr::kRunWord, addr::kRunBit);
        // Any write to the word leads here, so only a change of the bit counts.
        if (on == automatic)
            return;
        automatic = on;
        say(on ? "automatic on" : "automatic off");
        for (int s = 0; s < 4; ++s) {
            if (on) {
                place(s, cfg.place_ms);
            } else if (site[s] == Site::Placing) {
                // Only a planned placement is called off. A request that is already up stays until
                // its echo comes, even with automatic off.
                site[s] = Site::Idle;
                ++site_gen[s];
            }
        }
    }

    // A position written from outside (operator, test) moves the drawn head too.
    void position(const Behaviour&) { write_scene(); }

    void motion(const Behaviour&)
    {
        const int code = qint16(regs.get(Area::DT, addr::kMotion));
        if (code == 0)
            return;
        if (code < 1 || code > 6) {
            say(QString("motion code %1 unknown").arg(code));
            regs.set(Area::DT, addr::kMotion, 0);
            return;
        }
        // Codes go in pairs, X, Y, Z, with odd for plus and even for minus: code 4 gives axis 3 /
        // 2 = 1 and sign -1, so Y moves down by one step.
        const int axis = (code - 1) / 2;
        const int sign = code % 2 ? 1 : -1;
        if (axis_busy[axis]) {
            say(QString("%1 busy, motion %2 ignored").arg(kAxis[axis]).arg(code));
            return;
        }
        // Read when the move starts, so a step size written during the move applies to the next
        // one. The register is taken as unsigned, 0 to 65535.
        const int step = regs.get(Area::DT, addr::kStepX + axis);
        set_busy(axis, true);
        after(cfg.move_ms, [this, axis, sign, step] {
            // Busy clears last: whoever waits on it finds everything else done.
            const int from = pos(axis);
            set_pos(axis, from + sign * step);
            write_scene();
            regs.set(Area::DT, addr::kMotion, 0);
            set_busy(axis, false);
            say(QString("%1%2 %3: %4 -> %5")
                    .arg(kAxis[axis])
                    .arg(sign > 0 ? "+" : "-")
                    .arg(step)
                    .arg(from)
                    .arg(pos(axis)));
        });
    }

    // Positive codes send the head to a location; -1 and -2 probe the left and right height there,
    // and -3 stores the current X/Y as its position. The negative codes work on the location last
    // selected, so one must have been chosen first. The register returns to 0 when the command is
    // finished.
    void location(const Behaviour&)
    {
        const int code = qint16(regs.get(Area::DT, addr::kLocation));
        if (code == 0)
            return;
        Cell cell;
        auto done = [this] { regs.set(Area::DT, addr::kLocation, 0); };
        if (code == -1 || code == -2) {
            const bool left = code == -1;
            // The order matters: `cell` is filled only when find_cell() succeeds, so the height is
            // looked at after that.
            if (!find_cell(selected, &cell) || (left ? cell.height_l : cell.height_r) < 0) {
                say(QString("probe %1: no height at the selected location").arg(left ? "left" : "right"));
                done();
                return;
            }
            const int reg = left ? cell.height_l : cell.height_r;
            // Stored at once: the program re-reads the register right after.
            regs.set(Area::DT, reg, quint16(cfg.probe_height));
            say(QString("probe %1 at %2: DT %3 = %4")
                    .arg(left ? "left" : "right")
                    .arg(cell.name)
                    .arg(reg)
                    .arg(cfg.probe_height));
            // The probe shows as Z busy for probe_ms, and the command register clears just before
            // busy drops. If Z is already busy, its flag belongs to another action, so the command
            // is finished at once and the flag is left alone.
            if (!axis_busy[2]) {
                set_busy(2, true);
                after(cfg.probe_ms, [this, done] {
                    done();
                    set_busy(2, false);
                });
            } else {
                done();
            }
            return;
        }
        if (code == -3) {
            if (!find_cell(selected, &cell)) {
                say("store: no location selected");
            } else {
                // The next trip to this location reads these registers, so it goes to the stored
                // point.
                regs.set(Area::DT, cell.x, quint16(pos(0)));
                regs.set(Area::DT, cell.y, quint16(pos(1)));
                say(QString("store %1: DT %2/%3 = %4 %5")
                        .arg(cell.name)
                        .arg(cell.x)
                        .arg(cell.y)
                        .arg(pos(0))
                        .arg(pos(1)));
            }
            done();
            return;
        }
        if (!find_cell(code, &cell)) {
            say(QString("location code %1 unknown").arg(code));
            done();
            return;
        }
        if (axis_busy[0] || axis_busy[1]) {
            say(QString("X/Y busy, location %1 ignored").arg(code));
            return;
        }
        // Selected on departure, not on arrival: a probe or store sent during the trip already
        // refers to the new location. The target is also read now, so changing its registers later
        // does not bend this trip.
        selected = code;
        const int x = qint16(regs.get(Area::DT, cell.x));
        const int y = qint16(regs.get(Area::DT, cell.y));
        set_busy(0, true);
        set_busy(1, true);
        say(QString("go to %1 (%2 %3)").arg(cell.name).arg(x).arg(y));
        after(cfg.travel_ms, [this, x, y, done] {
            set_pos(0, x);
            set_pos(1, y);
            write_scene();
            // The command register clears before the busy bits, so a client that waits for busy to
            // drop does not find the old code.
            done();
            set_busy(0, false);
            set_busy(1, false);
            say(QString("at %1 %2").arg(x).arg(y));
        });
    }

    // One bit per socket in the low byte; the high byte is dropped, so 0xFF03 enables sockets 1
    // and 2 only.
    quint16 enabled(int s) const { return regs.get(Area::WR, addr::site_relay(s) + 1) & 0x00FF; }

    // Seat devices in the enabled sockets, then raise the start request.
    void place(int s, int delay_ms)
    {
        // The Idle test keeps repeated writes of the enable word from stacking up requests while
        // one is planned or already up.
        if (cfg.manual || !automatic || site[s] != Site::Idle || enabled(s) == 0)
            return;
        site[s] = Site::Placing;
        const int gen = ++site_gen[s];
        after(delay_ms, [this, s, gen] {
            // The state alone is not enough. If automatic goes off and on again within the delay,
            // the site is Placing once more, but the number has moved from 1 to 3, so the old
            // timer does nothing and the new one keeps its full delay.
            if (site_gen[s] != gen || site[s] != Site::Placing)
                return;
            // Read again, so the request covers the sockets enabled now, not those at planning
            // time. If none is left, the site goes back to Idle and can be planned again.
            const quint16 mask = enabled(s);
            if (!automatic || cfg.manual || mask == 0) {
                site[s] = Site::Idle;
                return;
            }
            const int r = addr::site_relay(s);
            // The mask goes in before the start bit, so a client that sees the bit can read a
            // valid mask.
            regs.set(Area::WR, r + 2, mask);
            regs.set_bit(Area::WR, r, addr::kStartBit, true);
            site[s] = Site::Requested;
            say(QString("%1 start request, mask 0x%2").arg(kSite[s]).arg(mask, 4, 16, QChar('0')));
        });
    }

    // The words 11, 21, 31 and 41 give sites 0 to 3. This arithmetic, and the one in done_echo(),
    // must stay in step with addr::site_relay().
    void socket_enable(const Behaviour& b) { place((b.word - 11) / 10, cfg.place_ms); }

    // Ends a cycle when the program echoes the mask. It tests the start bit rather than site[s],
    // so a request raised by hand in manual mode is completed too. A wrong echo changes nothing
    // and the request stays up for another try.
    void done_echo(const Behaviour& b)
    {
        const int s = (b.word - 13) / 10;
        const int r = addr::site_relay(s);
        if (!regs.bit(Area::WR, r, addr::kStartBit)) {
            say(QString("%1 echo without a start request").arg(kSite[s]));
            return;
        }
        const quint16 mask = regs.get(Area::WR, r + 2);
        const quint16 echo = regs.get(Area::WR, r + 3);
        if (echo != mask) {
            say(QString("%1 echo 0x%2 is not the mask 0x%3")
                    .arg(kSite[s])
                    .arg(echo, 4, 16, QChar('0'))
                    .arg(mask, 4, 16, QChar('0')));
            return;
        }
        // Read when the echo arrives, so the pass bits must be written before the echo or in the
        // same range write.
        const quint16 pass = regs.get(Area::WR, r + 4);
        const int d = addr::site_counters(s);
        int passed = 0, failed = 0;
        for (int k = 0; k < 8; ++k) {
            if (!(mask & (1u << k)))
                continue;
            const bool ok = pass & (1u << k);
            // Each socket has a pass counter with its fail counter next to it. Mask 0x05 with pass
            // 0x01 adds one at d + 0 and one at d + 5. Pass bits outside the mask are not counted,
            // and a counter wraps from 65535 to 0.
            const int reg = d + 2 * k + (ok ? 0 : 1);
            regs.set(Area::DT, reg, quint16(regs.get(Area::DT, reg) + 1));
            ++(ok ? passed : failed);
        }
        regs.set(Area::DT, addr::kJobPass, quint16(regs.get(Area::DT, addr::kJobPass) + passed));
        regs.set(Area::DT, addr::kJobFail, quint16(regs.get(Area::DT, addr::kJobFail) + failed));
        // The start bit drops after the counters are updated, so a client that waits for it reads
        // the new totals.
        regs.set_bit(Area::WR, r, addr::kStartBit, false);
        ++cycles[s];
        site[s] = Site::Idle;
        say(QString("%1 done: mask 0x%2 pass 0x%3, %4 passed, %5 failed")
                .arg(kSite[s])
                .arg(mask, 4, 16, QChar('0'))
                .arg(pass, 4, 16, QChar('0'))
                .arg(passed)
                .arg(failed));
        // The site must be Idle by now, or place() would return at once. The sorting time is added
        // to the usual delay before the next request.
        place(s, cfg.sort_ms + cfg.place_ms);
    }

    // Bits are tested as they stand after the write, so a row with a bit also runs when that bit
    // was on before. A range write runs the rows of every word it covers, in table order.
    void written(Area area, int first, int last)
    {
        for (const Behaviour& b : table) {
            if (b.area != area || b.word < first || b.word > last)
                continue;
            if (b.bit >= 0 && !regs.bit(area, b.word, b.bit))
                continue;
            (this->*b.act)(b);
        }
    }
};

Machine::Machine(Registers& regs, const MachineConfig& config) : d(new Impl(regs, config)) {}

// The worker must be joined before the Impl goes: destroying a joinable std::thread ends the
// program.
Machine::~Machine() { stop(); }

MachineConfig Machine::config() const
{
    std::lock_guard<std::mutex> l(d->m);
    return d->cfg;
}

void Machine::set_manual(bool manual)
{
    std::lock_guard<std::mutex> l(d->m);
    if (d->cfg.manual == manual)
        return;
    d->cfg.manual = manual;
    d->say(manual ? "manual start requests" : "machine start requests");
    // Leaving manual mode writes no register that would start a placement, so the sites are asked
    // here. place() skips those that are not ready.
    if (!manual)
        for (int s = 0; s < 4; ++s)
            d->place(s, d->cfg.place_ms);
}

void Machine::set_alarms(quint16 wr4, quint16 wr5)
{
    std::lock_guard<std::mutex> l(d->m);
    d->regs.set(Area::WR, 4, wr4);
    d->regs.set(Area::WR, 5, wr5);
    d->say(QString("alarms WR 4 = 0x%1, WR 5 = 0x%2").arg(wr4, 4, 16, QChar('0')).arg(wr5, 4, 16, QChar('0')));
}

QStringList Machine::actions() const
{
    // Unshared, as the machine keeps appending to its own list.
    std::lock_guard<std::mutex> l(d->m);
    QStringList out;
    out.reserve(d->log.size());
    for (const QString& a : d->log)
        out.append(a);
    return out;
}

int Machine::cycles(int site) const
{
    std::lock_guard<std::mutex> l(d->m);
    return site >= 0 && site < 4 ? d->cycles[site] : 0;
}

void Machine::written(Area area, int first, int last)
{
    std::lock_guard<std::mutex> l(d->m);
    // After stop() no worker is left to run timers, so writes no longer start anything.
    if (d->running)
        d->written(area, first, last);
}

// Steps still queued are dropped, so one-shot bits and busy flags stay as they are. A second call
// finds nothing to join and returns.
void Machine::stop()
{
    {
        std::lock_guard<std::mutex> l(d->m);
        d->running = false;
        d->timers.clear();
    }
    // The lock is released before the join, because the worker needs it to leave its wait and see
    // `running` false.
    d->cv.notify_all();
    if (d->worker.joinable())
        d->worker.join();
}

}  // namespace plcsim
