// Interface figures of the real window under Xvfb, against the simulated
// machine of run.sh (see README.md here): first frame, resident memory per
// page, CPU share on the teaching page and on the production page during a
// cycle, and the delay from a site's result to the repainted lamp.
//
//   ui_bench [cpu_seconds=60] [starts=5]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

#include "rig.h"
#include "testkit.h"

using scenario::Rig;
using scenario::View;

namespace {

constexpr int kSettleMs = 3000;  // a page's images and timers running before it is measured

QList<QByteArray> stat_fields(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray s = f.readAll();
    return s.mid(s.lastIndexOf(')') + 2).split(' ');
}

// User plus system time of the process, in seconds.
double cpu_seconds(qint64 pid)
{
    const QList<QByteArray> f = stat_fields(pid);
    if (f.size() < 13)
        return -1;
    return (f[11].toDouble() + f[12].toDouble()) / double(sysconf(_SC_CLK_TCK));
}

// A line of /proc/<pid>/status in MiB ("VmRSS", "VmHWM").
double status_mib(qint64 pid, const char* key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

// Share of one core over `seconds`.
double cpu_share(qint64 pid, int seconds)
{
    const double c0 = cpu_seconds(pid);
    QElapsedTimer t;
    t.start();
    testkit::pause_ms(seconds * 1000);
    return (cpu_seconds(pid) - c0) / (t.elapsed() / 1000.0);
}

double median(std::vector<double> v)
{
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

bool press(Rig& rig, const char* text) { return rig.press(QString::fromLatin1(text), 15000); }

bool booted(Rig& rig)
{
    return rig.wait_for([](const View& v) { return v.prop("booting") == false && v.prop("srv_running") == true; }, 30000,
                        QStringLiteral("the first push ends"));
}

struct Latency {
    std::vector<double> ms, frames;
};

// The service re-emits each worker's result on the interface thread, where
// the lamp's handler runs inside that emission. So the delay is taken from the
// dispatch of the queued result (the last one before the lamp changed) to the
// first frame drawn after the change.
Latency latencies(const QJsonObject& t)
{
    Latency out;
    const QJsonArray changes = t.value("changes").toArray(), frames = t.value("frames").toArray(),
                     dispatches = t.value("dispatches").toArray();
    for (const QJsonValue& cv : changes) {
        const QJsonObject c = cv.toObject();
        const QString s = c.value("s").toString();
        if (!s.endsWith("green.png") && !s.endsWith("red.png"))
            continue;
        const double tc = c.value("t").toDouble();
        double t0 = -1;
        for (const QJsonValue& dv : dispatches)
            if (dv.toDouble() <= tc)
                t0 = dv.toDouble();
        if (t0 < 0)
            continue;
        int drawn = 0;
        for (const QJsonValue& fv : frames) {
            const double tf = fv.toDouble();
            if (tf <= t0)
                continue;
            ++drawn;
            if (tf >= tc) {
                out.ms.push_back((tf - t0) / 1e6);
                out.frames.push_back(drawn);
                break;
            }
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int cpu_s = argc > 1 ? std::max(5, atoi(argv[1])) : 60;
    const int starts = argc > 2 ? std::max(1, atoi(argv[2])) : 5;

    // First frame: the first start warms the caches and is left out.
    std::vector<double> first_ms, first_runsh_ms;
    for (int i = 0; i <= starts; ++i) {
        Rig rig(QStringLiteral("bench-start"));
        if (!rig.start()) {
            std::fprintf(stderr, "ui_bench: %s\n", qPrintable(rig.error()));
            return 1;
        }
        const View v = rig.view();
        if (i > 0) {
            first_ms.push_back(v.first_frame_age_ms);
            first_runsh_ms.push_back((v.first_frame_ns - double(rig.spawn_ns())) / 1e6);
        }
    }

    Rig rig(QStringLiteral("bench"));
    if (!rig.start() || !booted(rig)) {
        std::fprintf(stderr, "ui_bench: %s\n", qPrintable(rig.error()));
        return 1;
    }
    const qint64 pid = rig.program_pid();
    testkit::pause_ms(kSettleMs);
    const double rss_teach = status_mib(pid, "VmRSS");
    std::fprintf(stderr, "ui_bench: teaching page, %d s of CPU ...\n", cpu_s);
    const double cpu_teach = cpu_share(pid, cpu_s);

    if (!press(rig, "Connect"))
        return 1;
    testkit::pause_ms(kSettleMs);
    if (!press(rig, "Automatic") || !rig.item(QStringLiteral("Pass"), 15000).rect.isValid())
        return 1;
    testkit::pause_ms(kSettleMs);
    const double rss_prod_idle = status_mib(pid, "VmRSS");
    std::fprintf(stderr, "ui_bench: watching %s", qPrintable(rig.probe("watch")));
    if (!press(rig, "Start"))
        return 1;
    std::fprintf(stderr, "ui_bench: production page in a cycle, %d s of CPU ...\n", cpu_s);
    const double cpu_prod = cpu_share(pid, cpu_s);
    const double rss_prod_run = status_mib(pid, "VmRSS");
    const QJsonObject timings = QJsonDocument::fromJson(rig.probe("timings", 10000).toUtf8()).object();
    std::fprintf(stderr, "ui_bench: %d results, %d lamp changes, %d frames\n", timings.value("results").toArray().size(),
                 timings.value("changes").toArray().size(), timings.value("frames").toArray().size());
    const Latency lat = latencies(timings);
    press(rig, "Stop");
    const double hwm = status_mib(pid, "VmHWM");
    rig.stop();

    std::printf("\n%-58s %14s  %s\n", "figure", "value", "goal");
    std::printf("%-58s %11.0f ms  < 1500 ms\n", "first frame after the program starts, median of warm starts", median(first_ms));
    std::printf("%-58s %11.0f ms\n", "  the same from run.sh's start (simulators included)", median(first_runsh_ms));
    std::printf("%-58s %10.1f MiB  < 100 MB\n", "resident memory, teaching page (camera running)", rss_teach);
    std::printf("%-58s %10.1f MiB  < 100 MB\n", "resident memory, production page, idle", rss_prod_idle);
    std::printf("%-58s %10.1f MiB  < 100 MB\n", "resident memory, production page, after the cycles", rss_prod_run);
    std::printf("%-58s %10.1f MiB\n", "  peak resident memory of the run", hwm);
    std::printf("%-58s %12.1f %%  < 15 %%\n", qPrintable(QStringLiteral("CPU of one core, teaching page, %1 s").arg(cpu_s)), 100 * cpu_teach);
    std::printf("%-58s %12.1f %%\n", qPrintable(QStringLiteral("CPU of one core, production page in a cycle, %1 s").arg(cpu_s)),
                100 * cpu_prod);
    if (lat.ms.empty()) {
        std::printf("%-58s %14s\n", "resultFound to the lamp's frame", "no results");
    } else {
        std::printf("%-58s %11.1f ms  two frames (33 ms)\n",
                    qPrintable(QStringLiteral("resultFound to the lamp's frame, median of %1").arg(lat.ms.size())), median(lat.ms));
        std::printf("%-58s %11.1f ms\n", "  the same, worst", *std::max_element(lat.ms.begin(), lat.ms.end()));
        std::printf("%-58s %14.0f\n", "  frames drawn up to and with the lamp's, worst",
                    *std::max_element(lat.frames.begin(), lat.frames.end()));
    }
    return 0;
}
