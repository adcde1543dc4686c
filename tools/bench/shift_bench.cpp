// Memory over a shift: the real window in production against the simulated
// machine of run.sh (see README.md here), with short jobs, until a number of
// site runs is done. Samples the program's resident memory as the runs go,
// prints it at each hour-equivalent (an eighth of the runs) and the growth per
// 1000 site runs after the first hour-equivalent. With a heaptrack file it
// attaches heaptrack at the end of the first hour-equivalent and detaches it
// before the end, so the recording holds what the program allocated after
// warm-up and still held then.
//
//   shift_bench [site_runs=7000] [samples.csv] [heaptrack_output]
//
// Environment: SHIFT_JOB_MS (programmers' job, default 200), SHIFT_SECOND_MS
// (the site workers' second, default 100), SHIFT_PLCSIM_OPTS (handler model
// timings, default "--place-ms 100 --sort-ms 50"), SHIFT_TIMEOUT_S (default 5400),
// SHIFT_NAME (the rig's folder below <build>/scenarios, default bench-shift).
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTextStream>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <vector>

#include "rig.h"
#include "testkit.h"

using scenario::Rig;
using scenario::View;

namespace {

constexpr int kSampleMs = 5000;
constexpr int kStallMs = 120000;  // no new site run for this long: the shift is stuck
constexpr int kHours = 8;

// SIGTERM or SIGINT (a timeout around the bench, Ctrl-C) ends the shift early,
// and the rig still stops run.sh and the simulators.
volatile std::sig_atomic_t interrupted = 0;
void on_signal(int) { interrupted = 1; }

// A line of /proc/<pid>/status, in KiB for the memory lines ("VmRSS", "RssAnon", "Threads").
double status_value(qint64 pid, const char* key)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key) && line.indexOf(':') == int(qstrlen(key)))
            return line.mid(line.indexOf(':') + 1).trimmed().split(' ').first().toDouble();
    return -1;
}

// Counts the programmer simulator's run requests ("GET .../run/0?mask=N"),
// reading only what was appended since the last call.
class RunCounter {
public:
    explicit RunCounter(const QString& path) : path_(path) {}
    int count()
    {
        QFile f(path_);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(offset_))
            return runs_;
        const QByteArray more = f.readAll();
        const int end = more.lastIndexOf('\n') + 1;  // whole lines only
        for (const QByteArray& line : more.left(end).split('\n'))
            if (line.contains(" GET ") && line.contains("/run/0"))
                ++runs_;
        offset_ += end;
        return runs_;
    }

private:
    QString path_;
    qint64 offset_ = 0;
    int runs_ = 0;
};

struct Sample {
    double s;      // since Start
    int runs;
    double rss_mib, anon_mib;
    int threads;
};

bool press(Rig& rig, const char* text) { return rig.press(QString::fromLatin1(text), 15000); }

int env_int(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

// Least-squares slope of RSS over `x` (site runs or minutes).
double slope(const std::vector<Sample>& v, double (*x)(const Sample&))
{
    if (v.size() < 2)
        return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample& s : v) {
        sx += x(s);
        sy += s.rss_mib;
        sxx += x(s) * x(s);
        sxy += x(s) * s.rss_mib;
    }
    const double n = double(v.size());
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d;
}
double runs_of(const Sample& s) { return s.runs; }
double minutes_of(const Sample& s) { return s.s / 60; }

// Ends the heaptrack recording in a running program: the same call the
// heaptrack script makes when it is interrupted, without killing its writer.
bool heaptrack_detach(qint64 pid)
{
    QProcess gdb;
    gdb.start(QStringLiteral("gdb"), {QStringLiteral("--batch-silent"), QStringLiteral("-n"),
                                      QStringLiteral("-iex=set auto-solib-add off"), QStringLiteral("-p"),
                                      QString::number(pid), QStringLiteral("--eval-command=sharedlibrary libheaptrack_inject"),
                                      QStringLiteral("--eval-command=call (void) heaptrack_stop()"),
                                      QStringLiteral("--eval-command=detach")});
    return gdb.waitForFinished(120000) && gdb.exitCode() == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::signal(SIGTERM, on_signal);
    std::signal(SIGINT, on_signal);
    const int target = argc > 1 ? std::max(kHours, atoi(argv[1])) : 7000;
    const QString csv_path = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString heaptrack_out = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    const int job_ms = env_int("SHIFT_JOB_MS", 200);
    const int second_ms = env_int("SHIFT_SECOND_MS", 100);
    const int timeout_s = env_int("SHIFT_TIMEOUT_S", 5400);
    const QByteArray plcsim_opts = qEnvironmentVariableIsSet("SHIFT_PLCSIM_OPTS")
        ? qgetenv("SHIFT_PLCSIM_OPTS") : QByteArray("--place-ms 100 --sort-ms 50");
    qputenv("BREVIX_PROG_JOB_MS", QByteArray::number(job_ms));
    qputenv("BREVIX_PLCSIM_OPTS", plcsim_opts);

    // Screenshots and the run's logs: <build>/scenarios/<SHIFT_NAME>, so two
    // shifts side by side keep theirs apart.
    const QString name = qEnvironmentVariableIsEmpty("SHIFT_NAME") ? QStringLiteral("bench-shift")
                                                                   : qEnvironmentVariable("SHIFT_NAME");
    Rig rig(name);
    Rig::Options o;
    o.loop_second_ms = second_ms;
    if (!rig.start(o)) {
        std::fprintf(stderr, "shift_bench: %s\n", qPrintable(rig.error()));
        return 1;
    }
    if (!rig.wait_for([](const View& v) { return v.prop("booting") == false && v.prop("srv_running") == true; }, 30000,
                      QStringLiteral("the first push ends"))) {
        std::fprintf(stderr, "shift_bench: the first register push did not end\n");
        return 1;
    }
    const qint64 pid = rig.program_pid();
    if (!press(rig, "Connect") || !rig.wait_for([](const View& v) {
            return v.prop("booting") == false && v.prop("srv_running") == true && !v.shows(QStringLiteral("Syncing PLC;")) &&
                   !v.shows(QStringLiteral("Contacting programmers;"));
        }, 30000, QStringLiteral("Connect ends"))) {
        std::fprintf(stderr, "shift_bench: Connect did not end\n");
        return 1;
    }
    if (!press(rig, "Automatic") || !rig.item(QStringLiteral("Pass"), 15000).rect.isValid() || !press(rig, "Start")) {
        std::fprintf(stderr, "shift_bench: could not start production\n");
        return 1;
    }
    if (!rig.wait_for([](const View& v) { return v.shows(QStringLiteral("Automatic processing started!")); }, 10000,
                      QStringLiteral("the started message"))) {
        std::fprintf(stderr, "shift_bench: production did not start\n");
        return 1;
    }
    rig.shot(QStringLiteral("started"));
    const double rss_start = status_value(pid, "VmRSS") / 1024;
    std::fprintf(stderr, "shift_bench: production started (pid %lld, %.1f MiB); %d site runs, jobs of %d ms, second %d ms\n",
                 pid, rss_start, target, job_ms, second_ms);

    // Written as the shift goes, so a shift cut short still leaves its samples.
    QFile csv(csv_path);
    QTextStream csv_out(&csv);
    if (!csv_path.isEmpty() && csv.open(QIODevice::WriteOnly | QIODevice::Truncate))
        csv_out << "seconds,site_runs,rss_mib,rss_anon_mib,threads\n" << Qt::flush;
    RunCounter runs(rig.run_dir() + QStringLiteral("/progsim.log"));
    std::vector<Sample> samples;
    QElapsedTimer t, since_run;
    t.start();
    since_run.start();
    const int per_hour = target / kHours;
    std::unique_ptr<QProcess> heaptrack;
    bool stalled = false, lost = false;
    int last_runs = 0;
    for (;;) {
        const int n = runs.count();
        const Sample s{t.elapsed() / 1000.0, n, status_value(pid, "VmRSS") / 1024, status_value(pid, "RssAnon") / 1024,
                       int(status_value(pid, "Threads"))};
        if (s.rss_mib < 0) {
            lost = true;
            break;
        }
        samples.push_back(s);
        if (csv.isOpen())
            csv_out << s.s << ',' << s.runs << ',' << s.rss_mib << ',' << s.anon_mib << ',' << s.threads << '\n' << Qt::flush;
        if (n != last_runs) {
            last_runs = n;
            since_run.restart();
        }
        if (samples.size() % 12 == 1)
            std::fprintf(stderr, "shift_bench: %6.0f s  %5d runs  %.2f MiB  %d threads\n", s.s, s.runs, s.rss_mib, s.threads);
        if (!heaptrack_out.isEmpty() && !heaptrack && n >= per_hour) {
            heaptrack = std::make_unique<QProcess>();
            heaptrack->setProcessChannelMode(QProcess::MergedChannels);
            heaptrack->setStandardOutputFile(heaptrack_out + QStringLiteral(".log"));
            heaptrack->start(QStringLiteral("heaptrack"), {QStringLiteral("-o"), heaptrack_out, QStringLiteral("-p"),
                                                           QString::number(pid)});
            std::fprintf(stderr, "shift_bench: heaptrack attached at %d runs\n", n);
        }
        if (n >= target)
            break;
        if (interrupted || since_run.elapsed() > kStallMs || t.elapsed() > timeout_s * 1000LL) {
            stalled = true;
            break;
        }
        testkit::pause_ms(kSampleMs);
    }
    if (heaptrack) {
        const bool detached = heaptrack_detach(pid);
        const bool ended = heaptrack->waitForFinished(300000);
        std::fprintf(stderr, "shift_bench: heaptrack %s, %s\n", detached ? "detached" : "did not detach",
                     ended ? "its file is written" : "its writer did not end");
    }
    const double hwm = status_value(pid, "VmHWM") / 1024;
    press(rig, "Stop");
    rig.stop();

    if (samples.empty())
        return 1;

    // The first sample at or past each hour-equivalent's last run.
    std::printf("\n%-6s %10s %9s %10s %13s %8s\n", "hour", "site runs", "minutes", "RSS MiB", "RssAnon MiB", "threads");
    std::printf("%-6s %10d %9.1f %10.2f %13.2f %8d\n", "start", samples.front().runs, 0.0, samples.front().rss_mib,
                samples.front().anon_mib, samples.front().threads);
    std::vector<Sample> marks;
    for (int h = 1; h <= kHours; ++h) {
        const auto it = std::find_if(samples.begin(), samples.end(), [&](const Sample& s) { return s.runs >= h * per_hour; });
        if (it == samples.end())
            break;
        marks.push_back(*it);
        std::printf("%-6d %10d %9.1f %10.2f %13.2f %8d\n", h, it->runs, it->s / 60, it->rss_mib, it->anon_mib, it->threads);
    }
    std::vector<Sample> after_warmup;
    for (const Sample& s : samples)
        if (s.runs >= per_hour)
            after_warmup.push_back(s);
    const Sample& last = samples.back();
    std::printf("\nsite runs %d in %.1f min (%.2f a second); peak RSS %.2f MiB\n", last.runs, last.s / 60,
                last.s > 0 ? last.runs / last.s : 0.0, hwm);
    if (marks.size() >= 2)
        std::printf("growth from the first to the last hour-equivalent: %+.2f MiB (RSS), %+.2f MiB (RssAnon)\n",
                    marks.back().rss_mib - marks.front().rss_mib, marks.back().anon_mib - marks.front().anon_mib);
    std::printf("slope after the first hour-equivalent: %+.3f MiB per 1000 site runs, %+.4f MiB a minute (%zu samples)\n",
                1000 * slope(after_warmup, runs_of), slope(after_warmup, minutes_of), after_warmup.size());
    if (heaptrack)
        std::printf("heaptrack was attached from the first hour-equivalent on: the RSS figures above include its own memory\n");
    if (lost)
        std::printf("the program ended during the shift\n");
    if (stalled)
        std::printf("the shift did not reach %d site runs (%s)\n", target, interrupted ? "interrupted" : "stalled or timed out");
    return lost || stalled ? 1 : 0;
}
