/*
 * Answers a small HTTP API on localhost with scripted replies for four sites, keeps a record of
 * the requests and injects faults on demand. A request is read by Server in its own thread,
 * Impl::answer() turns it into an Answer, and Server sends, delays, cuts or withholds that. The
 * public Simulator methods change scripts, rules and records under one mutex, so they take effect
 * from the next request on. Opening and closing the listener goes through a separate command
 * queue, which needs start() to have succeeded first.
 */
#include "progsim.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <QEventLoop>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <sys/socket.h>

namespace progsim {

namespace {
using steady = std::chrono::steady_clock;
// Most bytes kept while the blank line that ends the header is still awaited.
constexpr int kMaxHeader = 16 * 1024;

const char* reason_phrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

// The latest run of a site. Nothing ticks: whether it still runs is worked out from start and
// job_ms when a request asks. Number 0 stands for no job yet, and real jobs count from 1.
struct Job {
    steady::time_point start;
    int job_ms = 0;
    int number = 0;
};

// What Server does with a request. silent and close are looked at first and make the rest
// irrelevant, then delay_ms, then reset_mid. Several places fill it by position, so a change in
// field order must be carried through to them.
struct Answer {
    int status = 200;
    QByteArray body;
    bool reset_mid = false;
    bool silent = false;
    int delay_ms = 0;
    bool close = false;
};

}  // namespace

const char* fault_name(FaultKind kind)
{
    switch (kind) {
    case FaultKind::Delay: return "delay";
    case FaultKind::Silence: return "silence";
    case FaultKind::HttpStatus: return "http_status";
    case FaultKind::ResetMidBody: return "reset_mid_body";
    case FaultKind::Body: return "body";
    case FaultKind::CloseNoAnswer: return "close_no_answer";
    }
    return "?";
}

// Keys count from 1: {0, 7} becomes {"S1":0,"S2":7}, and an empty list becomes {}. QJsonObject
// sorts its keys as text, so S10 comes before S2.
QByteArray codes_json(const QList<int>& codes)
{
    QJsonObject o;
    for (int i = 0; i < codes.size(); ++i)
        o.insert(QStringLiteral("S%1").arg(i + 1), codes[i]);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

class Server;

// Two locks with separate jobs: mutex guards the scripts, rules, records, jobs and callbacks,
// cmd_mx the command queue and the start result. port is atomic because the server thread writes
// it while others read it.
struct Simulator::Impl {
    mutable QMutex mutex;
    steady::time_point t0 = steady::now();
    QMap<QString, SiteScript> scripts;
    QByteArray conf_body = "{}";
    struct Rule {
        FaultRule rule;
        // Matching requests that have reached this rule so far, compared with nth.
        int seen = 0;
    };
    QList<Rule> rules;
    QVector<Record> records;
    QHash<QString, Job> jobs;
    // Not reset by start() or clear_records(), so job numbers keep rising over a restart.
    QHash<QString, int> job_count;
    // Called in the server thread without the mutex, so it may use the records and scripts. It
    // must not call stop() or set_listening(), which wait for that same thread.
    std::function<void(const Record&)> hook;
    // Called with the mutex held, as are the script's own callbacks; calling a Simulator method
    // that locks it from there would deadlock.
    std::function<bool(const Record&, FaultRule*)> picker;

    // The server lives in its own thread and takes commands through this
    // queue, polled by a short timer: no cross-thread Qt calls, so every
    // hand-over is a plain mutex the race checker can see.
    enum class Cmd { Listen, Close, Stop };
    std::mutex cmd_mx;
    std::condition_variable cmd_cv;
    std::deque<Cmd> cmds;
    // Together with cmds_posted this forms a ticket system: a caller waits until cmds_done reaches
    // the number its command got.
    int cmds_done = 0;
    int cmds_posted = 0;
    bool cmd_ok = true;
    bool started = false;
    bool start_ok = false;
    std::unique_ptr<QThread> thread;
    // The port really opened. It is kept after a close, so a later Listen opens the same one
    // again.
    std::atomic<quint16> port{0};

    void serve(quint16 want);
    bool command(Cmd c);

    Answer answer(const QByteArray& method, const QByteArray& target, int* record_index);
    // Fills in the status once an answer is about to go out; silent and closed requests do not get
    // here. The range check covers records cleared while a delayed answer was waiting.
    void answered(int record_index, int status)
    {
        QMutexLocker lock(&mutex);
        if (record_index >= 0 && record_index < records.size())
            records[record_index].http_status = status;
    }
};

class Server : public QObject {
public:
    explicit Server(Simulator::Impl* d) : d_(d)
    {
        connect(&tcp_, &QTcpServer::newConnection, this, &Server::accept_all);
    }

    bool listen(quint16 port)
    {
        if (tcp_.isListening())
            return true;
        if (!tcp_.listen(QHostAddress::LocalHost, port))
            return false;
        // With port 0 the system chose the number, so it has to be read back.
        d_->port = tcp_.serverPort();
        return true;
    }
    // Stops new connections only; those already accepted still get their answers.
    void close_listener() { tcp_.close(); }
    void drop_all()
    {
        tcp_.close();
        // abort() leads to deleteLater(), not to an immediate delete, so the pointers in this list
        // stay valid during the loop.
        for (QTcpSocket* s : findChildren<QTcpSocket*>())
            s->abort();
    }

private:
    void accept_all()
    {
        while (QTcpSocket* s = tcp_.nextPendingConnection()) {
            s->setParent(this);
            connect(s, &QTcpSocket::readyRead, this, [this, s] { on_read(s); });
            // The socket can therefore vanish while an answer is pending, which is why the timers
            // below hold it by QPointer.
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    }

    void on_read(QTcpSocket* s)
    {
        // One request per connection: whatever follows the first header is read and thrown away.
        if (s->property("handled").toBool()) {
            s->readAll();
            return;
        }
        // A header may arrive in several pieces, so the earlier ones are kept in the "buf"
        // property until the blank line is found.
        QByteArray buf = s->property("buf").toByteArray() + s->readAll();
        const int end = buf.indexOf("\r\n\r\n");
        if (end < 0) {
            if (buf.size() > kMaxHeader)
                s->abort();
            else
                s->setProperty("buf", buf);
            return;
        }
        s->setProperty("handled", true);
        const QList<QByteArray> line = buf.left(buf.indexOf("\r\n")).split(' ');
        int index = -1;
        // A request line needs exactly three parts, such as "GET /path HTTP/1.1". Otherwise index
        // stays -1: the client gets 400, but there is no record and no hook call.
        Answer a = line.size() == 3 ? d_->answer(line[0], line[1], &index) : Answer{400, "bad request", false, false, 0};
        std::function<void(const Record&)> hook;
        Record rec;
        {
            // Hook and record are copied under the lock and used after it is released, so that the
            // hook can call back into the simulator.
            QMutexLocker lock(&d_->mutex);
            hook = d_->hook;
            if (index >= 0 && index < d_->records.size())
                rec = d_->records[index];
        }
        if (hook && index >= 0)
            hook(rec);
        // The connection stays open without a byte sent, so the client runs into its own timeout.
        if (a.silent)
            return;
        if (a.close) {
            s->abort();
            return;
        }
        if (a.delay_ms > 0) {
            QPointer<QTcpSocket> p(s);
            QTimer::singleShot(a.delay_ms, Qt::PreciseTimer, this, [this, p, a, index] {
                if (p)
                    send(p, a, index);
            });
            return;
        }
        send(s, a, index);
    }

    void send(QTcpSocket* s, const Answer& a, int index)
    {
        // For a cut answer the announced length is 64 more than the body: "pass" is announced as
        // 68 bytes and 2 are sent, so the client can tell that it is incomplete.
        const int length = a.reset_mid ? a.body.size() + 64 : a.body.size();
        QByteArray head = "HTTP/1.1 " + QByteArray::number(a.status) + ' ' + reason_phrase(a.status) + "\r\n"
            + "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(length)
            + "\r\nConnection: close\r\n\r\n";
        // Recorded before the write, so a client that has its answer also finds the status in the
        // records.
        d_->answered(index, a.status);
        if (a.reset_mid) {
            s->write(head + a.body.left(a.body.size() / 2));
            s->flush();
            QPointer<QTcpSocket> p(s);
            // The short wait lets the first half reach the client; an immediate reset could
            // discard it.
            QTimer::singleShot(50, this, [p] {
                if (!p)
                    return;
                // Linger 0: the close sends a reset instead of an orderly end.
                struct linger lg {1, 0};
                ::setsockopt(int(p->socketDescriptor()), SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
                p->abort();
            });
            return;
        }
        s->write(head + a.body);
        // Closes only after the pending bytes are written, unlike abort().
        s->disconnectFromHost();
    }

    Simulator::Impl* d_;
    QTcpServer tcp_{this};  // a child, so it moves with the server
};

// Holds the mutex throughout and appends exactly one record on every path, at the index passed
// back. Method, path and mask are checked before the fault rules, so a malformed request does not
// use up a rule's count.
Answer Simulator::Impl::answer(const QByteArray& method, const QByteArray& target, int* record_index)
{
    QMutexLocker lock(&mutex);
    const auto now = steady::now();
    Record rec;
    rec.t_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - t0).count();
    rec.method = method;
    // "/api/v1/json/device/A1/run/0?mask=15" splits into the path up to "run/0" and the query
    // "mask=15".
    const int q = target.indexOf('?');
    rec.path = QUrl::fromPercentEncoding(q < 0 ? target : target.left(q));
    rec.query = q < 0 ? QString() : QString::fromLatin1(target.mid(q + 1));

    static const QRegularExpression site_re(QStringLiteral("^/api/v1/json/device/(A1|A2|B1|B2)/(status|opinfo|run/0)$"));
    Answer a;
    if (rec.path == QLatin1String("/api/v1/json/device/conf")) {
        rec.endpoint = QStringLiteral("conf");
    } else {
        const auto m = site_re.match(rec.path);
        if (m.hasMatch()) {
            rec.site = m.captured(1);
            rec.endpoint = m.captured(2) == QLatin1String("run/0") ? QStringLiteral("run") : m.captured(2);
        }
    }
    *record_index = records.size();

    if (method != "GET") {
        records.append(rec);
        return Answer{405, "method not allowed", false, false, 0};
    }
    if (rec.endpoint.isEmpty()) {
        records.append(rec);
        return Answer{404, "not found", false, false, 0};
    }
    if (rec.endpoint == QLatin1String("run")) {
        bool ok = false;
        // Decimal only: a missing mask or one like "0x0f" fails the conversion and gets 400.
        rec.mask = QUrlQuery(rec.query).queryItemValue(QStringLiteral("mask")).toInt(&ok);
        if (!ok) {
            records.append(rec);
            return Answer{400, "bad mask", false, false, 0};
        }
    }
    // The first rule that fires decides; without one, the picker may.
    std::optional<FaultRule> fault;
    for (int i = 0; i < rules.size(); ++i) {
        Rule& r = rules[i];
        if (!r.rule.endpoint.isEmpty() && r.rule.endpoint != rec.endpoint)
            continue;
        if (!r.rule.site.isEmpty() && r.rule.site != rec.site)
            continue;
        // Counts only requests that match and that no earlier rule has taken. With nth = 2 the
        // first match goes on to the next rule and the second fires; nth = 0 fires on every match.
        ++r.seen;
        if (r.rule.nth != 0 && r.seen != r.rule.nth)
            continue;
        // Copied before removeAt(), which invalidates r. The break then keeps the loop from going
        // on over shifted indices.
        fault = r.rule;
        if (r.rule.once)
            rules.removeAt(i);
        break;
    }
    if (!fault && picker) {
        FaultRule f;
        if (picker(rec, &f))
            fault = f;
    }
    if (fault)
        rec.fault = QString::fromLatin1(fault_name(fault->kind));

    const SiteScript script = scripts.value(rec.site);
    // The site's latest job, and whether it is still running.
    auto latest = [&](bool* running) {
        // A site without a job yields a default Job with number 0, and contains() keeps it from
        // counting as running. With job_ms = 3000 a job runs at 2999 ms and is over at 3000.
        const Job j = jobs.value(rec.site);
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - j.start).count();
        *running = jobs.contains(rec.site) && (j.job_ms < 0 || ms < j.job_ms);
        return j.number;
    };
    bool running = false;
    rec.job = latest(&running);
    if (rec.endpoint == QLatin1String("run"))
        rec.job = 0;  // until it starts one
    auto finish = [&](Answer ans) {
        records.append(rec);
        return ans;
    };

    // Delay and ResetMidBody go on to build the normal answer. The other kinds return here, so a
    // run that meets one of them starts no job.
    if (fault) {
        switch (fault->kind) {
        case FaultKind::Delay: a.delay_ms = fault->delay_ms; break;
        case FaultKind::Silence: a.silent = true; return finish(a);
        case FaultKind::CloseNoAnswer: a.close = true; return finish(a);
        case FaultKind::HttpStatus: return finish(Answer{fault->http_status, "fault", false, false, fault->delay_ms});
        case FaultKind::Body: return finish(Answer{200, fault->body, false, false, fault->delay_ms});
        case FaultKind::ResetMidBody: a.reset_mid = true; break;
        }
    }

    if (rec.endpoint == QLatin1String("conf")) {
        a.body = conf_body;
    } else if (rec.endpoint == QLatin1String("run")) {
        a.body = script.run_body;
        // Only a "pass" that is delivered whole starts a job. Any other run body, or one cut
        // midway, leaves the site's previous job as it was.
        if (script.run_body.trimmed() == "pass" && !a.reset_mid) {
            const int n = ++job_count[rec.site];
            const int ms = script.job_ms_for_job ? script.job_ms_for_job(n) : script.job_ms;
            // Replaces the site's earlier job even if that was still running.
            jobs.insert(rec.site, Job{now, ms, n});
            rec.job = n;
        } else {
            rec.job = 0;
        }
    } else if (rec.endpoint == QLatin1String("status")) {
        a.body = "{\"status\":" + QByteArray::number(running ? 1 : 0) + "}";
    } else {
        // While a job runs its result is not there yet, so the one before is reported: during job
        // 3 that is 2, during the first job 0.
        const int reported = running ? rec.job - 1 : rec.job;
        rec.job = reported;
        // The callback wins over the fixed body, and the codes are used only when both are unset.
        if (script.opinfo_for_job)
            a.body = script.opinfo_for_job(reported);
        else
            a.body = script.opinfo_body.isEmpty() ? codes_json(script.codes) : script.opinfo_body;
    }
    return finish(a);
}

// Body of the server thread. Server, timer and loop are created here so that they belong to this
// thread and are gone when it ends.
void Simulator::Impl::serve(quint16 want)
{
    Server server(this);
    const bool ok = server.listen(want);
    {
        // Reported on failure too, since start() waits for started and then reads start_ok.
        std::lock_guard<std::mutex> l(cmd_mx);
        started = true;
        start_ok = ok;
    }
    cmd_cv.notify_all();
    if (!ok)
        return;
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        std::unique_lock<std::mutex> l(cmd_mx);
        while (!cmds.empty()) {
            const Cmd c = cmds.front();
            cmds.pop_front();
            // Released while the command runs, so callers can queue more in the meantime.
            l.unlock();
            bool r = true;
            if (c == Cmd::Listen)
                r = server.listen(port.load());
            else if (c == Cmd::Close)
                server.close_listener();
            else {
                server.drop_all();
                loop.quit();
            }
            l.lock();
            cmd_ok = r;
            ++cmds_done;
            cmd_cv.notify_all();
            // Stop is final: commands queued behind it are not run.
            if (c == Cmd::Stop)
                return;
        }
    });
    tick.start(5);
    loop.exec();
}

// Queues a command and blocks until the server thread has done it. If three were posted before,
// this one gets ticket 4 and waits for cmds_done >= 4. Returns false after 10 s without an answer
// or when listening failed.
bool Simulator::Impl::command(Cmd c)
{
    std::unique_lock<std::mutex> l(cmd_mx);
    cmds.push_back(c);
    const int ticket = ++cmds_posted;
    const bool done = cmd_cv.wait_for(l, std::chrono::seconds(10), [&] { return cmds_done >= ticket; });
    return done && cmd_ok;
}

Simulator::Simulator() : d(new Impl) {}

// The thread works on a raw pointer to Impl, so it has to end before d is destroyed.
Simulator::~Simulator() { stop(); }

// Returns true at once if already running, and the port argument is then ignored. Otherwise it
// waits until the thread reports whether it could listen. Scripts, rules and records from before
// are kept.
bool Simulator::start(quint16 port)
{
    if (d->thread)
        return true;
    d->t0 = steady::now();
    {
        std::lock_guard<std::mutex> l(d->cmd_mx);
        d->started = false;
        d->cmds.clear();
        // Both counters restart together, or the tickets of the new thread would not match.
        d->cmds_done = d->cmds_posted = 0;
    }
    Impl* impl = d.get();
    d->thread.reset(QThread::create([impl, port] { impl->serve(port); }));
    d->thread->start();
    bool ok = false;
    {
        std::unique_lock<std::mutex> l(d->cmd_mx);
        d->cmd_cv.wait_for(l, std::chrono::seconds(10), [&] { return d->started; });
        ok = d->started && d->start_ok;
    }
    if (!ok) {
        // serve() has already returned by itself here. Dropping the thread lets start() be tried
        // again.
        d->thread->wait(5000);
        d->thread.reset();
    }
    return ok;
}

void Simulator::stop()
{
    if (!d->thread)
        return;
    d->command(Impl::Cmd::Stop);
    d->thread->wait(5000);
    d->thread.reset();
}

quint16 Simulator::port() const { return d->port.load(); }

QString Simulator::peer() const { return QStringLiteral("127.0.0.1:%1").arg(d->port.load()); }

// Lets a test take the port away and bring it back while the thread and all state live on. Returns
// false if the simulator is not started.
bool Simulator::set_listening(bool on)
{
    if (!d->thread)
        return false;
    return d->command(on ? Impl::Cmd::Listen : Impl::Cmd::Close);
}

// Replaces the whole script. A job already running keeps the length it was started with.
void Simulator::set_site(const QString& site, const SiteScript& script)
{
    QMutexLocker lock(&d->mutex);
    d->scripts.insert(site, script);
}

// Returns a copy, default-made for an unknown site; changes count only once passed back to
// set_site().
SiteScript Simulator::site(const QString& site) const
{
    QMutexLocker lock(&d->mutex);
    return d->scripts.value(site);
}

void Simulator::set_conf_body(const QByteArray& body)
{
    QMutexLocker lock(&d->mutex);
    d->conf_body = body;
}

// Rules are tried in the order they were added, and the count for nth starts now.
void Simulator::add_fault(const FaultRule& rule)
{
    QMutexLocker lock(&d->mutex);
    d->rules.append(Impl::Rule{rule, 0});
}

void Simulator::clear_faults()
{
    QMutexLocker lock(&d->mutex);
    d->rules.clear();
}

void Simulator::set_fault_picker(std::function<bool(const Record&, FaultRule*)> picker)
{
    QMutexLocker lock(&d->mutex);
    d->picker = std::move(picker);
}

void Simulator::set_request_hook(std::function<void(const Record&)> hook)
{
    QMutexLocker lock(&d->mutex);
    d->hook = std::move(hook);
}

QVector<Record> Simulator::records() const
{
    QMutexLocker lock(&d->mutex);
    return d->records;
}

// An empty site means any site, but the endpoint must match exactly; an empty one finds the
// requests whose path was not recognised.
QVector<Record> Simulator::records(const QString& endpoint, const QString& site) const
{
    QMutexLocker lock(&d->mutex);
    QVector<Record> out;
    for (const Record& r : d->records)
        if (r.endpoint == endpoint && (site.isEmpty() || r.site == site))
            out.append(r);
    return out;
}

void Simulator::clear_records()
{
    QMutexLocker lock(&d->mutex);
    d->records.clear();
}

}  // namespace progsim
