// progsim: the programmer simulator as a program, for running the machine
// program against it on one PC. Listens on 127.0.0.1 only.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QTextStream>
#include <QTimer>
#include <atomic>
#include <csignal>

#include "progsim.h"

namespace {
// Only a flag in the handler; the tick below ends the loop.
std::atomic<bool> quit_requested{false};
void on_signal(int) { quit_requested = true; }
}

// Exit codes: 2 for a bad argument or an unreadable file, 1 when the port cannot be opened,
// otherwise the event loop's own result.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("progsim"));
    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Programmer HTTP simulator on 127.0.0.1"));
    p.addHelpOption();
    QCommandLineOption port_opt(QStringLiteral("port"), QStringLiteral("TCP port (default 8080)."), QStringLiteral("port"), QStringLiteral("8080"));
    QCommandLineOption job_opt(QStringLiteral("job-ms"), QStringLiteral("Job length per run in ms, -1 = never ends (default 3000)."), QStringLiteral("ms"), QStringLiteral("3000"));
    QCommandLineOption codes_opt(QStringLiteral("codes"), QStringLiteral("Socket codes of a site, e.g. A1=0,0,7,0 (repeatable; default eight zeros)."), QStringLiteral("site=list"));
    QCommandLineOption run_opt(QStringLiteral("run-body"), QStringLiteral("Answer to a run (default pass)."), QStringLiteral("text"), QStringLiteral("pass"));
    QCommandLineOption conf_opt(QStringLiteral("conf"), QStringLiteral("File with the JSON object served as the configuration."), QStringLiteral("file"));
    QCommandLineOption quiet_opt(QStringLiteral("quiet"), QStringLiteral("Do not print the requests."));
    p.addOptions({port_opt, job_opt, codes_opt, run_opt, conf_opt, quiet_opt});
    // Ends the program by itself on --help or an unknown option, so the code below sees only
    // options it knows.
    p.process(app);

    QTextStream err(stderr);
    bool ok = false;
    const int port = p.value(port_opt).toInt(&ok);
    // Port 0 passes the check on purpose of the range: the system then picks a free port, and the
    // "listening on" line shows which.
    if (!ok || port < 0 || port > 65535) {
        err << "progsim: bad --port\n";
        return 2;
    }
    // Negative values are accepted as well, since a negative job length means a job that does not
    // end.
    const int job_ms = p.value(job_opt).toInt(&ok);
    if (!ok) {
        err << "progsim: bad --job-ms\n";
        return 2;
    }

    progsim::Simulator sim;
    // Every site gets its full script first, so --codes below can replace the codes alone and keep
    // job_ms and run_body.
    for (const char* site : {"A1", "A2", "B1", "B2"}) {
        progsim::SiteScript s;
        s.job_ms = job_ms;
        s.codes = {0, 0, 0, 0, 0, 0, 0, 0};
        s.run_body = p.value(run_opt).toUtf8();
        sim.set_site(QString::fromLatin1(site), s);
    }
    for (const QString& arg : p.values(codes_opt)) {
        // "A1=0,0,7,0" gives eq = 2, site "A1" and the list from index 3. Without '=' left(-1)
        // returns the whole text, so a bare "A1" would pass the name check; eq < 0 rejects it.
        const int eq = arg.indexOf(QLatin1Char('='));
        const QString site = arg.left(eq);
        if (eq < 0 || !QStringList{"A1", "A2", "B1", "B2"}.contains(site)) {
            err << "progsim: bad --codes " << arg << "\n";
            return 2;
        }
        progsim::SiteScript s = sim.site(site);
        // Clearing first means that a repeated --codes for one site replaces the earlier list
        // instead of extending it.
        s.codes.clear();
        // Empty parts are dropped, not read as zero: "0,,7" gives the two codes 0 and 7, and "A1="
        // gives an empty list.
        for (const QString& c : arg.mid(eq + 1).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            const int v = c.trimmed().toInt(&ok);
            if (!ok) {
                err << "progsim: bad code " << c << "\n";
                return 2;
            }
            s.codes.append(v);
        }
        sim.set_site(site, s);
    }
    if (p.isSet(conf_opt)) {
        QFile f(p.value(conf_opt));
        if (!f.open(QIODevice::ReadOnly)) {
            err << "progsim: cannot read " << p.value(conf_opt) << "\n";
            return 2;
        }
        sim.set_conf_body(f.readAll());
    }
    // Scripts and configuration are set before this, so the very first request already meets them.
    if (!sim.start(quint16(port))) {
        err << "progsim: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    QTextStream out(stdout);
    out << "progsim listening on " << sim.peer() << Qt::endl;

    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    // Index of the next record to print. It stays valid because nothing in this program clears the
    // records.
    int printed = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        // quit() only asks the loop to end, so this tick still prints the records that have come
        // in since the last one.
        if (quit_requested)
            QCoreApplication::quit();
        if (p.isSet(quiet_opt))
            return;
        const QVector<progsim::Record> rs = sim.records();
        for (; printed < rs.size(); ++printed) {
            const progsim::Record& r = rs[printed];
            out << r.t_ms << " " << r.method << " " << r.path << (r.query.isEmpty() ? "" : "?") << r.query << Qt::endl;
        }
    });
    tick.start(200);
    const int rc = app.exec();
    sim.stop();
    return rc;
}
