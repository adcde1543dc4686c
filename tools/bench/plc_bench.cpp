// PLC link benchmark: the program's exchanges (gate, transport thread,
// QSerialPort on a pseudo-terminal, simulated FP0R) against a bare client on
// the same line, in interleaved rounds, with the simulator pacing both
// directions at the line's speed. Single one-word writes and the default
// register push (sync) are timed. Not a test: it prints figures.
//
//   plc_bench [rounds] [exchanges_per_round] [baud]      (defaults 20, 100, 115200)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "dirs.h"
#include "hmplc.h"
#include "kv_db.h"
#include "plclists.h"
#include "plcsim.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point a) { return std::chrono::duration<double, std::milli>(Clock::now() - a).count(); }

bool wait_for(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

double wire_ms(qint64 bytes, int baud) { return baud > 0 ? bytes * 11.0 * 1000.0 / baud : 0.0; }

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread spread(std::vector<double> v)
{
    Spread s;
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    s.min = v.front();
    s.median = v[v.size() / 2];
    s.max = v.back();
    return s;
}

double median(std::vector<double> v) { return spread(std::move(v)).median; }

// The same frames from a bare client: raw pseudo-terminal, poll, no threads,
// no Qt. It shows what the line and the simulator cost without the program.
class Bare {
public:
    explicit Bare(const QString& port)
    {
        fd_ = ::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY);
        if (fd_ < 0)
            return;
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
    }
    ~Bare()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }

    bool exchange(const QByteArray& request)
    {
        if (::write(fd_, request.constData(), size_t(request.size())) != request.size())
            return false;
        QByteArray in;
        while (!in.contains('\r')) {
            pollfd pf{fd_, POLLIN, 0};
            if (::poll(&pf, 1, 1000) <= 0)
                return false;
            char buf[256];
            const ssize_t got = ::read(fd_, buf, sizeof buf);
            if (got <= 0)
                return false;
            in.append(buf, int(got));
        }
        return true;
    }

private:
    int fd_ = -1;
};

struct Run {
    std::vector<double> program_ms, bare_ms;   // single exchanges, every one
    std::vector<double> paired_us;             // per round: program median - bare median
    std::vector<double> sync_ms, bare_sync_ms; // one push per round
    int failures = 0;
};

class Bench {
public:
    Bench(plcsim::Simulator& sim, HmPlc& plc) : sim_(sim), plc_(plc) {}

    bool open()
    {
        plc_.openPlc(sim_.port());
        return wait_for([&] { return plc_.active(); }, 5000);
    }
    bool close()
    {
        plc_.closePlc();
        return wait_for([&] { return !plc_.active(); }, 5000);
    }

    // The frames of one default push, in order, as the simulator got them.
    QVector<QByteArray> push_frames()
    {
        sim_.clear_transcript();
        plc_.sync();
        QVector<QByteArray> out;
        for (const auto& e : sim_.take_transcript())
            out << e.request;
        return out;
    }

    // Rounds alternate which side goes first, so a drift of the machine
    // weighs on both alike. The program's port is closed during bare rounds:
    // an open port would read the bare client's replies.
    Run rounds(int count, int per_round, bool with_sync, const QVector<QByteArray>& push)
    {
        Run r;
        const QByteArray bare_frame("%EE#WDD3249632496E8032F\r");
        for (int round = 0; round < count; ++round) {
            std::vector<double> prog, bare;
            auto program_side = [&] {
                for (int i = 0; i < per_round; ++i) {
                    const auto a = Clock::now();
                    if (!plc_.wdd(32496, short(1000 + (i & 1))))
                        ++r.failures;
                    prog.push_back(ms_since(a));
                }
                if (with_sync) {
                    const auto a = Clock::now();
                    plc_.sync();
                    r.sync_ms.push_back(ms_since(a));
                }
            };
            auto bare_side = [&] {
                close();
                {
                    Bare b(sim_.port());
                    for (int i = 0; i < per_round; ++i) {
                        const auto a = Clock::now();
                        if (!b.ok() || !b.exchange(bare_frame))
                            ++r.failures;
                        bare.push_back(ms_since(a));
                    }
                    if (with_sync) {
                        const auto a = Clock::now();
                        for (const QByteArray& f : push)
                            if (!b.exchange(f))
                                ++r.failures;
                        r.bare_sync_ms.push_back(ms_since(a));
                    }
                }
                if (!open())
                    ++r.failures;
            };
            if (round % 2 == 0) {
                program_side();
                bare_side();
            } else {
                bare_side();
                program_side();
            }
            r.paired_us.push_back(1000.0 * (median(prog) - median(bare)));
            r.program_ms.insert(r.program_ms.end(), prog.begin(), prog.end());
            r.bare_ms.insert(r.bare_ms.end(), bare.begin(), bare.end());
        }
        return r;
    }

private:
    plcsim::Simulator& sim_;
    HmPlc& plc_;
};

void row(const char* what, const Spread& s)
{
    std::printf("  %-22s %9.3f %9.3f %9.3f\n", what, s.min, s.median, s.max);
}

void report(const char* title, const Run& r, int baud, qint64 exchange_bytes, int push_count, qint64 push_bytes)
{
    const Spread prog = spread(r.program_ms), bare = spread(r.bare_ms), paired = spread(r.paired_us);
    std::printf("%s\n", title);
    std::printf("  one-word WD exchange, %lld bytes on the wire: %.3f ms\n", static_cast<long long>(exchange_bytes),
                wire_ms(exchange_bytes, baud));
    std::printf("  %-22s %9s %9s %9s   (ms)\n", "", "min", "median", "max");
    row("bare client", bare);
    row("program", prog);
    std::printf("  program's share per exchange: %.0f us (median - median); per round %.0f / %.0f / %.0f us "
                "(min / median / max)\n",
                1000.0 * (prog.median - bare.median), paired.min, paired.median, paired.max);
    if (baud > 0)
        std::printf("  = %.1f %% of the exchange's wire time\n",
                    100.0 * (prog.median - bare.median) / wire_ms(exchange_bytes, baud));
    if (!r.sync_ms.empty()) {
        const Spread ps = spread(r.sync_ms), bs = spread(r.bare_sync_ms);
        std::printf("  default push (sync), %d exchanges, %lld bytes on the wire: %.1f ms\n", push_count,
                    static_cast<long long>(push_bytes), wire_ms(push_bytes, baud));
        row("bare client, push", bs);
        row("program, push", ps);
        std::printf("  program's share per exchange of the push: %.0f us (median - median, / %d)\n",
                    1000.0 * (ps.median - bs.median) / push_count, push_count);
    }
    std::printf("  failed exchanges: %d\n", r.failures);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(2, atoi(argv[1])) : 20;
    const int per_round = argc > 2 ? std::max(5, atoi(argv[2])) : 100;
    const int baud = argc > 3 ? std::max(1200, atoi(argv[3])) : 115200;

    QTemporaryDir dir;
    dir_data = QDir(dir.path());
    dir_temp = QDir(dir.path());
    load_global_setting();
    load_local_setting();
    load_plc_lists();

    plcsim::Simulator sim;
    if (!sim.start(dir.filePath("ttyPLC"))) {
        std::fprintf(stderr, "simulator did not start\n");
        return 1;
    }
    HmPlc plc;
    plc.init();
    Bench bench(sim, plc);
    if (!bench.open()) {
        std::fprintf(stderr, "port did not open\n");
        return 1;
    }

    // Warm-up: thread start, first allocations; the first push stores every
    // missing image entry ("0" -> "0000"), later ones are the steady state.
    const QVector<QByteArray> push = bench.push_frames();
    bench.rounds(2, 20, true, push);

    sim.clear_transcript();
    plc.wdd(32496, 1000);
    const auto one = sim.take_transcript();
    const qint64 exchange_bytes = one.isEmpty() ? 0 : one[0].request.size() + one[0].reply.size();
    sim.clear_transcript();
    plc.sync();
    qint64 push_bytes = 0;
    const auto t = sim.take_transcript();
    for (const auto& e : t)
        push_bytes += e.request.size() + e.reply.size();

    sim.set_baud(0);
    const Run instant = bench.rounds(std::max(2, rounds / 2), per_round, true, push);
    report("instant simulator (no pacing): what the program costs in CPU and wake-ups", instant, 0, exchange_bytes,
           t.size(), push_bytes);

    sim.set_baud(baud);
    sim.set_pace_requests(true);
    const Run paced = bench.rounds(rounds, per_round, true, push);
    char title[160];
    std::snprintf(title, sizeof title,
                  "line paced both ways at %d baud (11 bits a byte), %d interleaved rounds of %d exchanges and a push",
                  baud, rounds, per_round);
    report(title, paced, baud, exchange_bytes, t.size(), push_bytes);
    std::fflush(stdout);

    bench.close();
    plc.uninit();
    sim.stop();
    unload_local_setting();
    unload_global_setting();
    return 0;
}
