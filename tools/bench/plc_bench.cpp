// PLC link benchmark: exchanges through the whole stack (gate, transport
// thread, pseudo-terminal, simulated FP0R), instant and paced at line speed,
// and a full default synchronisation. Not a test: it prints figures.
//
//   plc_bench [exchanges] [baud]      (defaults 2000 and 115200)
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <vector>

#include "dirs.h"
#include "hmplc.h"
#include "kv_db.h"
#include "plclists.h"
#include "plcsim.h"

namespace {

using Clock = std::chrono::steady_clock;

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

struct Figures {
    double median_ms = 0, p90_ms = 0, per_second = 0;
    qint64 bytes_per_exchange = 0;
    qint64 reply_bytes = 0;
    int failures = 0;
};

// N one-word WD exchanges (the image is not touched: wdd writes the PLC only).
Figures run_exchanges(HmPlc& plc, plcsim::Simulator& sim, int n)
{
    std::vector<double> rt;
    rt.reserve(size_t(n));
    Figures f;
    sim.clear_transcript();
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
        const auto a = Clock::now();
        if (!plc.wdd(32496, short(i & 0x7fff)))
            ++f.failures;
        rt.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    const double total_s = std::chrono::duration<double>(Clock::now() - t0).count();
    std::sort(rt.begin(), rt.end());
    f.median_ms = rt[rt.size() / 2];
    f.p90_ms = rt[rt.size() * 9 / 10];
    f.per_second = n / total_s;
    const auto t = sim.take_transcript();
    if (!t.isEmpty())
    {
        f.bytes_per_exchange = t[0].request.size() + t[0].reply.size();
        f.reply_bytes = t[0].reply.size();
    }
    return f;
}

// The same exchange from a bare client: raw pty, poll, no threads, no Qt. It
// shows what the line and the simulator cost without the program.
Figures run_raw(const QString& port, int n)
{
    Figures f;
    const int fd = ::open(QFile::encodeName(port).constData(), O_RDWR | O_NOCTTY);
    if (fd < 0) {
        f.failures = n;
        return f;
    }
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    const QByteArray request("%EE#WDD3249632496E8032F\r");
    std::vector<double> rt;
    const auto t0 = Clock::now();
    for (int i = 0; i < n; ++i) {
        const auto a = Clock::now();
        if (::write(fd, request.constData(), size_t(request.size())) != request.size()) {
            ++f.failures;
            continue;
        }
        QByteArray in;
        while (!in.contains('\r')) {
            pollfd pf{fd, POLLIN, 0};
            if (::poll(&pf, 1, 1000) <= 0)
                break;
            char buf[256];
            const ssize_t got = ::read(fd, buf, sizeof buf);
            if (got <= 0)
                break;
            in.append(buf, int(got));
        }
        if (!in.endsWith('\r'))
            ++f.failures;
        rt.push_back(std::chrono::duration<double, std::milli>(Clock::now() - a).count());
    }
    const double total_s = std::chrono::duration<double>(Clock::now() - t0).count();
    ::close(fd);
    std::sort(rt.begin(), rt.end());
    f.median_ms = rt[rt.size() / 2];
    f.p90_ms = rt[rt.size() * 9 / 10];
    f.per_second = n / total_s;
    return f;
}

struct SyncFigures {
    double ms = 0;
    int exchanges = 0;
    qint64 bytes = 0;
    qint64 reply_bytes = 0;
};

SyncFigures run_sync(HmPlc& plc, plcsim::Simulator& sim)
{
    sim.clear_transcript();
    const auto a = Clock::now();
    plc.sync();
    SyncFigures s;
    s.ms = std::chrono::duration<double, std::milli>(Clock::now() - a).count();
    const auto t = sim.take_transcript();
    s.exchanges = t.size();
    for (const auto& e : t) {
        s.bytes += e.request.size() + e.reply.size();
        s.reply_bytes += e.reply.size();
    }
    return s;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(10, atoi(argv[1])) : 2000;
    const int baud = argc > 2 ? std::max(1200, atoi(argv[2])) : 115200;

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
    // Reference figures before the program holds the port.
    run_raw(sim.port(), 50);
    sim.set_baud(0);
    const Figures raw_instant = run_raw(sim.port(), n);
    sim.set_baud(baud);
    const Figures raw_paced = run_raw(sim.port(), std::max(10, n / 4));
    sim.set_baud(0);
    sim.clear_transcript();

    HmPlc plc;
    plc.init();
    plc.openPlc(sim.port());
    if (!wait_for([&] { return plc.active(); }, 5000)) {
        std::fprintf(stderr, "port did not open\n");
        return 1;
    }

    // Warm-up: thread start, first allocations, settings files in place.
    run_exchanges(plc, sim, 50);

    sim.set_baud(0);
    const Figures instant = run_exchanges(plc, sim, n);
    sim.set_baud(baud);
    const Figures paced = run_exchanges(plc, sim, std::max(10, n / 4));
    const double wire = wire_ms(paced.bytes_per_exchange, baud);

    std::printf("one-word WD exchange, %d bytes on the wire (request + reply)\n", int(paced.bytes_per_exchange));
    std::printf("  instant simulator : median %.3f ms, p90 %.3f ms, %.0f exchanges/s, %d failed\n", instant.median_ms,
                instant.p90_ms, instant.per_second, instant.failures);
    std::printf("  paced at %d   : median %.3f ms, p90 %.3f ms, %.0f exchanges/s, %d failed\n", baud,
                paced.median_ms, paced.p90_ms, paced.per_second, paced.failures);
    std::printf("  bare pty client   : median %.3f ms instant, %.3f ms paced (no program)\n", raw_instant.median_ms,
                raw_paced.median_ms);
    std::printf("  program's share   : %.3f ms instant, %.3f ms paced (median minus the bare client's)\n",
                instant.median_ms - raw_instant.median_ms, paced.median_ms - raw_paced.median_ms);
    std::printf("  wire time         : %.3f ms (11 bits a byte), of it the reply %.3f ms\n", wire,
                wire_ms(paced.reply_bytes, baud));
    std::printf("  own cost (instant median incl. simulator turnaround): %.3f ms = %.1f%% of the wire time\n",
                instant.median_ms, 100.0 * instant.median_ms / wire);
    std::printf("  paced median - reply wire time: %.3f ms (the simulator paces its replies only)\n",
                paced.median_ms - wire_ms(paced.reply_bytes, baud));

    // Full default synchronisation. The first run stores the missing image
    // entries ("0" -> "0000"); the second is the steady state.
    sim.set_baud(0);
    const SyncFigures first = run_sync(plc, sim);
    const SyncFigures sync_instant = run_sync(plc, sim);
    sim.set_baud(baud);
    const SyncFigures sync_paced = run_sync(plc, sim);
    const double sync_wire = wire_ms(sync_paced.bytes, baud);
    std::printf("default synchronisation, %d exchanges, %lld bytes\n", sync_paced.exchanges,
                static_cast<long long>(sync_paced.bytes));
    std::printf("  first run (stores the image)  : %.1f ms\n", first.ms);
    std::printf("  instant simulator             : %.1f ms\n", sync_instant.ms);
    std::printf("  paced at %d              : %.1f ms\n", baud, sync_paced.ms);
    const double sync_reply_wire = wire_ms(sync_paced.reply_bytes, baud);
    std::printf("  wire time                     : %.1f ms, of it the replies %.1f ms\n", sync_wire, sync_reply_wire);
    std::printf("  paced / (reply wire + instant): %.3f\n", sync_paced.ms / (sync_reply_wire + sync_instant.ms));
    const double bare = sync_paced.exchanges * raw_paced.median_ms;
    std::printf("  %d bare-client exchanges     : %.1f ms (line + simulator only)\n", sync_paced.exchanges, bare);
    std::printf("  paced / bare-client exchanges : %.3f\n", sync_paced.ms / bare);
    std::printf("  on a line paced both ways     : about %.1f ms (wire + instant run)\n", sync_wire + sync_instant.ms);
    std::fflush(stdout);

    plc.closePlc();
    wait_for([&] { return !plc.active(); }, 3000);
    plc.uninit();
    sim.stop();
    unload_local_setting();
    unload_global_setting();
    return 0;
}
