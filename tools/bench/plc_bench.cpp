// PLC link benchmark: the program's exchanges (gate, transport thread,
// QSerialPort on a pseudo-terminal, simulated FP0R) against a bare client on
// the same line. Not a test: it prints figures.
//
//   plc_bench [runs] [rounds] [exchanges_per_block] [baud]   (defaults 7, 4, 40, 115200)
//   plc_bench --cpu [exchanges] [pushes]                     (the unpaced probe alone, for perf)
//
// Two parts:
// - Unpaced simulator: CPU time and context switches per exchange of the
//   caller's thread and the transport thread (from /proc), the bare client's
//   for comparison, and where an exchange's time goes (the simulator's
//   transcript stamps the request's arrival and the reply's departure).
// - Line paced both ways: blocks of single one-word writes and one default
//   push. A round is B X B X ... B: B the bare client, the X in turn each
//   choice of the gate (its two threads kept on one CPU or not) and a second
//   bare client standing in the program's place (A, the A/A control), rotated
//   from round to round. Every
//   X is paired with the mean of its two B neighbours; a run gives the median
//   of those differences.
// The choices are interleaved in one process, each with a fresh transport
// thread; the unpaced part takes them in turn as well.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <sys/syscall.h>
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

double us_since(Clock::time_point a) { return std::chrono::duration<double, std::micro>(Clock::now() - a).count(); }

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

double wire_us(qint64 bytes, int baud) { return baud > 0 ? bytes * 11.0 * 1e6 / baud : 0.0; }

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
    const size_t n = v.size();
    s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    s.max = v.back();
    return s;
}

double median(std::vector<double> v) { return spread(std::move(v)).median; }

std::string load_average()
{
    char buf[128] = {0};
    FILE* f = std::fopen("/proc/loadavg", "r");
    if (!f)
        return "?";
    double a = 0, b = 0, c = 0;
    const int n = std::fscanf(f, "%lf %lf %lf", &a, &b, &c);
    std::fclose(f);
    if (n != 3)
        return "?";
    std::snprintf(buf, sizeof buf, "%.2f %.2f %.2f", a, b, c);
    return buf;
}

// --- per-thread CPU time and context switches, from /proc ---------------------

pid_t this_thread_id() { return pid_t(::syscall(SYS_gettid)); }

std::string read_text(const std::string& path)
{
    std::string out;
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return out;
    char buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    std::fclose(f);
    return out;
}

// The thread of this process whose name is `comm` (Qt names a QThread after
// its object name), other than `not_this`.
pid_t find_thread(const char* comm, pid_t not_this = 0)
{
    DIR* d = ::opendir("/proc/self/task");
    if (!d)
        return 0;
    pid_t found = 0;
    while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.')
            continue;
        std::string name = read_text(std::string("/proc/self/task/") + e->d_name + "/comm");
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r'))
            name.pop_back();
        if (name == comm && std::atoi(e->d_name) != not_this) {
            found = pid_t(std::atoi(e->d_name));
            break;
        }
    }
    ::closedir(d);
    return found;
}

struct ThreadStat {
    double cpu_ns = 0;    // time on a CPU
    double switches = 0;  // voluntary and involuntary context switches
};

ThreadStat thread_stat(pid_t tid)
{
    ThreadStat s;
    if (tid <= 0)
        return s;
    const std::string dir = "/proc/self/task/" + std::to_string(tid);
    const std::string sched = read_text(dir + "/schedstat");
    s.cpu_ns = std::strtod(sched.c_str(), nullptr);
    const std::string status = read_text(dir + "/status");
    for (const char* key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
        const size_t at = status.find(key);
        if (at != std::string::npos)
            s.switches += std::strtod(status.c_str() + at + std::strlen(key), nullptr);
    }
    return s;
}

// --- the bare client ----------------------------------------------------------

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
        if (fd_ < 0 || ::write(fd_, request.constData(), size_t(request.size())) != request.size())
            return false;
        char in[256];
        size_t have = 0;
        while (!std::memchr(in, '\r', have)) {
            pollfd pf{fd_, POLLIN, 0};
            if (::poll(&pf, 1, 1000) <= 0 || have == sizeof in)
                return false;
            const ssize_t got = ::read(fd_, in + have, sizeof in - have);
            if (got <= 0)
                return false;
            have += size_t(got);
        }
        return true;
    }

private:
    int fd_ = -1;
};

const QByteArray kBareFrame("%EE#WDD3249632496E8032F\r");  // what wdd(32496, 1000) sends

// --- the gate's choices under comparison -------------------------------------

struct Arm {
    const char* name;
    bool shared_cpu;  // a transaction's two threads on one CPU
};

const Arm kArms[] = {
    {"one CPU", true},
    {"any CPU", false},
};
constexpr int kArmCount = int(sizeof kArms / sizeof kArms[0]);

// --- the two sides ------------------------------------------------------------

struct Block {
    double single_us = 0;  // median of the block's single exchanges
    double push_us = 0;    // its one push
    // Medians of the simulator's view: a reply's departure to the next request's arrival.
    double turn_single_us = 0, turn_push_us = 0;
};

// The turnarounds of a block's transcript: the singles come first, then the push.
void fill_turns(Block& b, const QVector<plcsim::Exchange>& tr, int singles)
{
    std::vector<double> s, p;
    for (int k = 0; k + 1 < tr.size(); ++k) {
        if (tr[k].reply_us < 0)
            continue;
        const double t = double(tr[k + 1].t_us - tr[k].reply_us);
        if (k + 1 < singles)
            s.push_back(t);
        else if (k >= singles)
            p.push_back(t);
    }
    b.turn_single_us = median(s);
    b.turn_push_us = median(p);
}

class Bench {
public:
    Bench(plcsim::Simulator& sim, HmPlc& plc) : sim_(sim), plc_(plc) {}

    // A fresh transport thread for each switch: one that was moved to a CPU
    // stays there.
    bool select(int arm)
    {
        if (arm == arm_ && transport_ > 0)
            return true;
        if (plc_.active() && !close())
            ++failures;
        plc_.uninit();
        plc_shared_cpu = kArms[arm].shared_cpu;
        plc_.init();
        arm_ = arm;
        if (!open()) {
            ++failures;
            return false;
        }
        const pid_t old = transport_;
        wait_for([&] { return (transport_ = find_thread("plc-transport", old)) > 0; }, 2000);
        if (transport_ <= 0)
            std::fprintf(stderr, "transport thread not found: its CPU time is not counted\n");
        return true;
    }
    pid_t transport() const { return transport_; }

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
    QVector<QByteArray> record_push()
    {
        sim_.clear_transcript();
        plc_.sync();
        push_.clear();
        push_bytes_ = 0;
        for (const auto& e : sim_.take_transcript()) {
            push_ << e.request;
            push_bytes_ += e.request.size() + e.reply.size();
        }
        return push_;
    }
    int push_size() const { return push_.size(); }
    qint64 push_bytes() const { return push_bytes_; }

    // The program's port must be closed during bare blocks: an open port
    // would read the bare client's replies.
    Block program_block(int singles)
    {
        Block b;
        if (!plc_.active() && !open())
            ++failures;
        sim_.clear_transcript();
        std::vector<double> t;
        for (int i = 0; i < singles; ++i) {
            const auto a = Clock::now();
            if (!plc_.wdd(32496, 1000))
                ++failures;
            t.push_back(us_since(a));
        }
        b.single_us = median(t);
        const auto a = Clock::now();
        plc_.sync();
        b.push_us = us_since(a);
        fill_turns(b, sim_.take_transcript(), singles);
        return b;
    }

    Block bare_block(int singles)
    {
        Block b;
        if (plc_.active() && !close())
            ++failures;
        Bare bare(sim_.port());
        sim_.clear_transcript();
        std::vector<double> t;
        for (int i = 0; i < singles; ++i) {
            const auto a = Clock::now();
            if (!bare.exchange(kBareFrame))
                ++failures;
            t.push_back(us_since(a));
        }
        b.single_us = median(t);
        const auto a = Clock::now();
        for (const QByteArray& f : push_)
            if (!bare.exchange(f))
                ++failures;
        b.push_us = us_since(a);
        fill_turns(b, sim_.take_transcript(), singles);
        return b;
    }

    plcsim::Simulator& sim() { return sim_; }
    HmPlc& plc() { return plc_; }

    int failures = 0;

private:
    plcsim::Simulator& sim_;
    HmPlc& plc_;
    QVector<QByteArray> push_;
    qint64 push_bytes_ = 0;
    int arm_ = -1;
    pid_t transport_ = 0;
};

// --- unpaced: CPU and where the time goes ---------------------------------------

struct Probe {
    double caller_us = 0, transport_us = 0;         // CPU per exchange
    double caller_sw = 0, transport_sw = 0;         // context switches per exchange
    double latency_us = 0;                          // median call to return
    double out_us = 0;                              // median call to the request's arrival
    double back_us = 0;                             // median reply's departure to return
    double turn_us = 0;                             // median reply's departure to the next request's arrival
};

// The transcript's request arrival and reply departure against the caller's
// own stamps of each call (same clock).
void fill_legs(Probe& p, const std::vector<std::pair<qint64, qint64>>& calls, const QVector<plcsim::Exchange>& tr)
{
    std::vector<double> lat, out, back, turn;
    const int n = std::min(int(calls.size()), tr.size());
    for (int i = 0; i < n; ++i) {
        lat.push_back(double(calls[i].second - calls[i].first));
        out.push_back(double(tr[i].t_us - calls[i].first));
        if (tr[i].reply_us >= 0)
            back.push_back(double(calls[i].second - tr[i].reply_us));
        if (i + 1 < tr.size() && tr[i].reply_us >= 0)
            turn.push_back(double(tr[i + 1].t_us - tr[i].reply_us));
    }
    p.latency_us = median(lat);
    p.out_us = median(out);
    p.back_us = median(back);
    p.turn_us = median(turn);
}

Probe probe_program_singles(Bench& bench, pid_t transport, int n)
{
    HmPlc& plc = bench.plc();
    plcsim::Simulator& sim = bench.sim();
    if (!plc.active())
        bench.open();
    const pid_t me = this_thread_id();
    std::vector<std::pair<qint64, qint64>> calls;
    calls.reserve(size_t(n));
    sim.clear_transcript();
    const ThreadStat c0 = thread_stat(me), t0 = thread_stat(transport);
    for (int i = 0; i < n; ++i) {
        const qint64 a = sim.now_us();
        if (!plc.wdd(32496, 1000))
            ++bench.failures;
        calls.emplace_back(a, sim.now_us());
    }
    const ThreadStat c1 = thread_stat(me), t1 = thread_stat(transport);
    Probe p;
    p.caller_us = (c1.cpu_ns - c0.cpu_ns) / 1000.0 / n;
    p.transport_us = (t1.cpu_ns - t0.cpu_ns) / 1000.0 / n;
    p.caller_sw = (c1.switches - c0.switches) / n;
    p.transport_sw = (t1.switches - t0.switches) / n;
    fill_legs(p, calls, sim.take_transcript());
    return p;
}

Probe probe_program_pushes(Bench& bench, pid_t transport, int pushes)
{
    HmPlc& plc = bench.plc();
    plcsim::Simulator& sim = bench.sim();
    if (!plc.active())
        bench.open();
    const pid_t me = this_thread_id();
    std::vector<double> lat;
    std::vector<double> turn;
    const ThreadStat c0 = thread_stat(me), t0 = thread_stat(transport);
    for (int i = 0; i < pushes; ++i) {
        sim.clear_transcript();
        const auto a = Clock::now();
        plc.sync();
        lat.push_back(us_since(a) / bench.push_size());
        const auto tr = sim.take_transcript();
        for (int k = 0; k + 1 < tr.size(); ++k)
            turn.push_back(double(tr[k + 1].t_us - tr[k].reply_us));
    }
    const ThreadStat c1 = thread_stat(me), t1 = thread_stat(transport);
    const double n = double(pushes) * bench.push_size();
    Probe p;
    p.caller_us = (c1.cpu_ns - c0.cpu_ns) / 1000.0 / n;
    p.transport_us = (t1.cpu_ns - t0.cpu_ns) / 1000.0 / n;
    p.caller_sw = (c1.switches - c0.switches) / n;
    p.transport_sw = (t1.switches - t0.switches) / n;
    p.latency_us = median(lat);
    p.turn_us = median(turn);
    return p;
}

Probe probe_bare_singles(Bench& bench, int n)
{
    if (bench.plc().active())
        bench.close();
    plcsim::Simulator& sim = bench.sim();
    Bare bare(sim.port());
    const pid_t me = this_thread_id();
    std::vector<std::pair<qint64, qint64>> calls;
    calls.reserve(size_t(n));
    sim.clear_transcript();
    const ThreadStat c0 = thread_stat(me);
    for (int i = 0; i < n; ++i) {
        const qint64 a = sim.now_us();
        if (!bare.exchange(kBareFrame))
            ++bench.failures;
        calls.emplace_back(a, sim.now_us());
    }
    const ThreadStat c1 = thread_stat(me);
    Probe p;
    p.caller_us = (c1.cpu_ns - c0.cpu_ns) / 1000.0 / n;
    p.caller_sw = (c1.switches - c0.switches) / n;
    fill_legs(p, calls, sim.take_transcript());
    return p;
}

void print_probe_rows(const char* what, const std::vector<Probe>& ps, bool two_threads)
{
    auto col = [&](double Probe::*m) {
        std::vector<double> v;
        for (const Probe& p : ps)
            v.push_back(p.*m);
        return spread(v);
    };
    auto sum_col = [&](double Probe::*a, double Probe::*b) {
        std::vector<double> v;
        for (const Probe& p : ps)
            v.push_back(p.*a + p.*b);
        return spread(v);
    };
    auto line = [](const char* label, const Spread& s, const char* unit) {
        std::printf("    %-44s %8.1f %8.1f %8.1f %s\n", label, s.min, s.median, s.max, unit);
    };
    std::printf("  %s\n", what);
    if (two_threads) {
        line("CPU, both threads, per exchange", sum_col(&Probe::caller_us, &Probe::transport_us), "us");
        line("  caller's thread", col(&Probe::caller_us), "us");
        line("  transport thread", col(&Probe::transport_us), "us");
        line("context switches, both threads, per exchange", sum_col(&Probe::caller_sw, &Probe::transport_sw), "");
    } else {
        line("CPU per exchange", col(&Probe::caller_us), "us");
        line("context switches per exchange", col(&Probe::caller_sw), "");
    }
    line("time per exchange, median", col(&Probe::latency_us), "us");
    if (ps.front().out_us != 0) {
        line("  call to the request's arrival", col(&Probe::out_us), "us");
        line("  reply's departure to the return", col(&Probe::back_us), "us");
    }
    line("reply's departure to the next request", col(&Probe::turn_us), "us");
}

void run_cpu_probe(Bench& bench, int runs, int n, int pushes)
{
    std::vector<Probe> prog[kArmCount], push[kArmCount], bare;
    const std::string load_before = load_average();
    for (int r = 0; r < runs; ++r) {
        // Each run takes the choices and the bare client in another order.
        for (int k = 0; k <= kArmCount; ++k) {
            const int arm = (r + k) % (kArmCount + 1);
            if (arm == kArmCount) {
                bare.push_back(probe_bare_singles(bench, n));
                continue;
            }
            bench.select(arm);
            prog[arm].push_back(probe_program_singles(bench, bench.transport(), n));
            push[arm].push_back(probe_program_pushes(bench, bench.transport(), pushes));
        }
    }
    std::printf("unpaced simulator, %d runs of %d one-word writes and %d pushes (%d exchanges each) per choice, "
                "interleaved; load average %s before, %s after\n",
                runs, n, pushes, bench.push_size(), load_before.c_str(), load_average().c_str());
    std::printf("    %-44s %8s %8s %8s   (over the runs)\n", "", "min", "median", "max");
    for (int arm = 0; arm < kArmCount; ++arm) {
        const std::string w = std::string("program (") + kArms[arm].name + "), one-word write (wdd)";
        print_probe_rows(w.c_str(), prog[arm], true);
    }
    print_probe_rows("bare client, the same frame", bare, false);
    for (int arm = 0; arm < kArmCount; ++arm) {
        const std::string w = std::string("program (") + kArms[arm].name + "), default push (sync), per exchange";
        print_probe_rows(w.c_str(), push[arm], true);
    }
}

// --- paced: paired blocks with the A/A control ---------------------------------

// Differences of one middle block to the mean of its two bare neighbours.
struct Pairing {
    std::vector<double> single, push, ratio, turn_single, turn_push;  // one per round
};

struct RunFigures {
    Pairing arm[kArmCount + 1];  // the choices, then the bare stand-in (A)
    std::string load;
};

RunFigures paced_run(Bench& bench, int rounds, int singles, int run)
{
    // Per round B X1 B X2 B ... B, the X being every choice of the program and
    // the bare stand-in, in an order rotated from round to round: each sees
    // every position and is paired with its own two neighbours.
    RunFigures f;
    Block left = bench.bare_block(singles);
    const double n = bench.push_size();
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k <= kArmCount; ++k) {
            const int arm = (run * rounds + r + k) % (kArmCount + 1);
            Block mid;
            if (arm < kArmCount) {
                bench.select(arm);
                mid = bench.program_block(singles);
            } else {
                mid = bench.bare_block(singles);
            }
            const Block right = bench.bare_block(singles);
            Pairing& p = f.arm[arm];
            const double base_push = (left.push_us + right.push_us) / 2;
            p.single.push_back(mid.single_us - (left.single_us + right.single_us) / 2);
            p.push.push_back((mid.push_us - base_push) / n);
            p.ratio.push_back(mid.push_us / base_push);
            p.turn_single.push_back(mid.turn_single_us - (left.turn_single_us + right.turn_single_us) / 2);
            p.turn_push.push_back(mid.turn_push_us - (left.turn_push_us + right.turn_push_us) / 2);
            left = right;
        }
    }
    f.load = load_average();
    return f;
}

void run_paced(Bench& bench, int runs, int rounds, int singles, int baud, qint64 exchange_bytes)
{
    std::printf("\nline paced both ways at %d baud (11 bits a byte); %d runs of %d rounds; a round is\n"
                "B X B X ... B with X every choice of the program and a bare client in its place (A, the A/A\n"
                "control), rotated from round to round; each block is %d one-word writes and one push of %d\n"
                "exchanges; wire time %.0f us a write, %.1f ms a push\n",
                baud, runs, rounds, singles, bench.push_size(), wire_us(exchange_bytes, baud),
                wire_us(bench.push_bytes(), baud) / 1000.0);
    std::printf("  per run, medians over the rounds of the difference to the mean of the two neighbouring\n"
                "  bare blocks: one-word write (us) / per exchange of the push (us)\n");
    std::printf("  %-4s", "run");
    for (int arm = 0; arm < kArmCount; ++arm)
        std::printf(" | %-23s", kArms[arm].name);
    std::printf(" | %-15s | %s\n", "A/A control", "load average");
    // Over the runs: per choice, and each choice against each other one
    // (differences taken within each round, then the run's median).
    std::vector<double> s[kArmCount + 1], p[kArmCount + 1], q[kArmCount + 1], ts[kArmCount + 1], tp[kArmCount + 1];
    std::vector<double> ds[kArmCount][kArmCount], dp[kArmCount][kArmCount];
    for (int run = 0; run < runs; ++run) {
        const RunFigures f = paced_run(bench, rounds, singles, run);
        std::printf("  %-4d", run + 1);
        for (int arm = 0; arm <= kArmCount; ++arm) {
            const Pairing& pr = f.arm[arm];
            s[arm].push_back(median(pr.single));
            p[arm].push_back(median(pr.push));
            q[arm].push_back(median(pr.ratio));
            ts[arm].push_back(median(pr.turn_single));
            tp[arm].push_back(median(pr.turn_push));
            std::printf(arm < kArmCount ? " | %10.1f %10.1f  " : " | %6.1f %6.1f  ", s[arm].back(), p[arm].back());
            for (int other = arm + 1; arm < kArmCount && other < kArmCount; ++other) {
                const Pairing& po = f.arm[other];
                std::vector<double> a, b;
                for (size_t i = 0; i < pr.single.size(); ++i) {
                    a.push_back(pr.single[i] - po.single[i]);
                    b.push_back(pr.push[i] - po.push[i]);
                }
                ds[arm][other].push_back(median(a));
                dp[arm][other].push_back(median(b));
            }
        }
        std::printf(" | %s\n", f.load.c_str());
        std::fflush(stdout);
    }
    auto line = [](const std::string& label, const std::vector<double>& v, const char* fmt) {
        const Spread sp = spread(v);
        std::printf("  %-62s", label.c_str());
        std::printf(fmt, sp.min);
        std::printf(fmt, sp.median);
        std::printf(fmt, sp.max);
        std::printf("\n");
    };
    auto name = [](int arm) { return arm < kArmCount ? std::string(kArms[arm].name) : std::string("A/A control"); };
    std::printf("  over the %d runs: %-44s %9s %9s %9s\n", runs, "", "min", "median", "max");
    for (int arm = 0; arm <= kArmCount; ++arm) {
        line(name(arm) + ": added per one-word write (us)", s[arm], " %9.1f");
        line(name(arm) + ": added per exchange of the push (us)", p[arm], " %9.1f");
        line(name(arm) + ": push / bare client's push", q[arm], " %9.4f");
        line(name(arm) + ": added turnaround, writes (us)", ts[arm], " %9.1f");
        line(name(arm) + ": added turnaround, push (us)", tp[arm], " %9.1f");
    }
    std::printf("  one choice minus another, paired within the rounds (against the A/A spread above):\n");
    for (int arm = 0; arm < kArmCount; ++arm) {
        for (int other = arm + 1; other < kArmCount; ++other) {
            const std::string pair = name(arm) + " - " + name(other);
            line(pair + ", write (us)", ds[arm][other], " %9.1f");
            line(pair + ", push (us)", dp[arm][other], " %9.1f");
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const bool cpu_only = argc > 1 && std::strcmp(argv[1], "--cpu") == 0;
    const int runs = !cpu_only && argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    const int rounds = !cpu_only && argc > 2 ? std::max(1, atoi(argv[2])) : 4;
    const int singles = !cpu_only && argc > 3 ? std::max(5, atoi(argv[3])) : 40;
    const int baud = !cpu_only && argc > 4 ? std::max(1200, atoi(argv[4])) : 115200;
    const int cpu_n = cpu_only && argc > 2 ? std::max(10, atoi(argv[2])) : 2000;
    const int cpu_pushes = cpu_only && argc > 3 ? std::max(1, atoi(argv[3])) : 10;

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
    // Warm-up: the first push stores every missing image entry ("0" ->
    // "0000"); later ones are the steady state measured here.
    bench.record_push();
    sim.clear_transcript();
    plc.wdd(32496, 1000);
    const auto one = sim.take_transcript();
    const qint64 exchange_bytes = one.isEmpty() ? 0 : one[0].request.size() + one[0].reply.size();
    if (one.isEmpty() || one[0].request != kBareFrame)
        std::fprintf(stderr, "the bare client's frame is not the program's\n");

    long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    std::printf("plc_bench: %ld CPUs, load average %s at the start\n", cpus, load_average().c_str());
    sim.set_baud(0);
    if (cpu_only) {
        run_cpu_probe(bench, 1, cpu_n, cpu_pushes);
    } else {
        run_cpu_probe(bench, runs, 500, 4);
        sim.set_baud(baud);
        sim.set_pace_requests(true);
        for (int arm = 0; arm < kArmCount; ++arm) {  // the paced line's first wake-ups
            bench.select(arm);
            bench.program_block(5);
        }
        bench.bare_block(5);
        run_paced(bench, runs, rounds, singles, baud, exchange_bytes);
    }
    std::printf("  failed exchanges: %d\n", bench.failures);
    std::fflush(stdout);

    if (plc.active())
        bench.close();
    plc.uninit();
    sim.stop();
    unload_local_setting();
    unload_global_setting();
    return bench.failures == 0 ? 0 : 2;
}
