// The programmer requests against the programmer simulator on loopback.
#include <QJsonValue>
#include <QMutex>
#include <QProcess>
#include <QThread>
#include <QUrlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <chrono>
#include <optional>
#include <gtest/gtest.h>

#include "kv_db.h"
#include "progsim.h"
#include "requests.h"
#include "testkit.h"

namespace {

using steady = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time during a test cannot bend the measured
// duration.
qint64 ms_since(steady::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - t0).count();
}

// Gives each test a running simulator with four scripted sites and points the configured peer at
// it. env is declared before sim, so the simulator is destroyed while the settings environment
// still exists.
class Requests : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(sim.start());
        db_set_g(QStringLiteral("CONF"), QStringLiteral("peer"), sim.peer());
        progsim::SiteScript s;
        // One code per socket, in order: a site reports 0 for socket 1 and 3 for socket 2, which
        // EndpointsOverTheWire reads back as {1: 0, 2: 3}.
        s.codes = {0, 3};
        s.job_ms = 200;
        for (const char* site : {"A1", "A2", "B1", "B2"})
            sim.set_site(QString::fromLatin1(site), s);
    }
    // The address comes from the settings at the time of the call, so a test that changes the peer
    // must do so before it asks for the URL.
    QUrl url(const QString& site = QStringLiteral("A1")) { return status_url(site); }

    testkit::SettingsEnv env;
    progsim::Simulator sim;
};

// ---- timing and failures of request() --------------------------------------

struct TimingCase {
    const char* name;
    progsim::FaultKind kind;
    // Zero where the row's fault kind needs no delay; http_status is likewise zero except in the
    // two HttpStatus rows.
    int delay_ms;
    int http_status;
    int code;
    const char* prefix;   // start of the text
    int min_ms, max_ms;   // the caller's own measure of the call
};

// GoogleTest finds this overload by argument type and prints the row's name instead of the raw
// bytes of the struct.
void PrintTo(const TimingCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter; the GoogleTest base class already comes in through
// Requests, and TestWithParam would bring in a second one.
class RequestTiming : public Requests, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(RequestTiming, Outcome)
{
    const TimingCase c = GetParam();
    progsim::FaultRule f;
    f.kind = c.kind;
    f.delay_ms = c.delay_ms;
    f.http_status = c.http_status;
    sim.add_fault(f);
    // The URL is built ahead of the clock start, so the measured time covers request() alone, and
    // the same URL serves for the check of the message's end.
    const QUrl u = url();
    const auto t0 = steady::now();
    const RequestResult r = request(u);
    const qint64 took = ms_since(t0);
    EXPECT_EQ(r.first, c.code) << r.second.toStdString();
    EXPECT_TRUE(r.second.startsWith(QLatin1String(c.prefix))) << r.second.toStdString();
    EXPECT_GE(took, c.min_ms);
    EXPECT_LE(took, c.max_ms);
    if (c.code != 0) {
        EXPECT_TRUE(r.second.endsWith(QStringLiteral(" for ") + u.toString())) << r.second.toStdString();
    }
}

// An answer after 1900 ms is accepted, while one after 2500 ms is complete but too late. That
// row's text must begin with "(25", an elapsed time of 25xx ms, and the call must return by 2990
// ms, so it ends when the late answer arrives. With no answer at all the call gives up by itself
// after about 3000 ms. The upper bounds leave room for a slow machine.
INSTANTIATE_TEST_SUITE_P(Table, RequestTiming, ::testing::Values(
    TimingCase{"in_time", progsim::FaultKind::Delay, 0, 0, 0, "{\"status\":0}", 0, 1000},
    TimingCase{"at_1900ms", progsim::FaultKind::Delay, 1900, 0, 0, "{\"status\":0}", 1900, 2200},
    TimingCase{"at_2500ms", progsim::FaultKind::Delay, 2500, 0, -1, "Request timed out (25", 2500, 2990},
    TimingCase{"no_answer", progsim::FaultKind::Silence, 0, 0, -1, "Request timed out (", 2950, 3900},
    TimingCase{"http_404", progsim::FaultKind::HttpStatus, 0, 404, -1, "error: 203:", 0, 1000},
    TimingCase{"http_500", progsim::FaultKind::HttpStatus, 0, 500, -1, "error: 401:", 0, 1000},
    TimingCase{"reset_mid_body", progsim::FaultKind::ResetMidBody, 0, 0, -1, "error: ", 0, 1000}),
    [](const ::testing::TestParamInfo<TimingCase>& i) { return std::string(i.param.name); });

TEST_F(Requests, TimeoutTextCarriesTheElapsedTime)
{
    progsim::FaultRule f;
    f.kind = progsim::FaultKind::Silence;
    sim.add_fault(f);
    const RequestResult r = request(url());
    ASSERT_EQ(r.first, -1);
    const QString head = QStringLiteral("Request timed out (");
    ASSERT_TRUE(r.second.startsWith(head));
    const int close = r.second.indexOf(QLatin1Char(')'));
    // Takes the digits between the bracket and the first ")". The head is 19 characters long, so
    // with "(3001)" the closing bracket is at 23 and four characters are read. Text that is not a
    // plain number would give 0 and fail the lower bound.
    const int ms = r.second.mid(head.size(), close - head.size()).toInt();
    EXPECT_GE(ms, 2990);
    EXPECT_LE(ms, 3500);
}

TEST_F(Requests, RefusedConnection)
{
    const QUrl u = url();
    // The URL is taken first and used again after listening resumes, so the simulator has to come
    // back on the same port for the last check to pass.
    ASSERT_TRUE(sim.set_listening(false));
    const RequestResult r = request(u);
    EXPECT_EQ(r.first, -1);
    EXPECT_TRUE(r.second.startsWith(QLatin1String("error: 1:"))) << r.second.toStdString();
    EXPECT_TRUE(r.second.endsWith(QStringLiteral(" for ") + u.toString()));
    ASSERT_TRUE(sim.set_listening(true));
    EXPECT_EQ(request(u).first, 0);
}

// A request waits without running the caller's queued events: a site worker's
// second srv() must stay queued behind the running one.
TEST_F(Requests, CallerEventsStayQueued)
{
    progsim::FaultRule f;
    f.kind = progsim::FaultKind::Delay;
    f.delay_ms = 300;
    sim.add_fault(f);
    QThread worker;
    QObject ctx;
    ctx.moveToThread(&worker);
    worker.start();
    // The start values are the failing ones: ran_during is true and code is 99, so the checks at
    // the end pass only if the worker really ran and stored its results.
    std::atomic<bool> queued_ran{false}, ran_during{true}, done{false};
    int code = 99;
    const QUrl u = url();
    QMetaObject::invokeMethod(&ctx, [&] {
        // Queued to the worker's own thread from inside a running call. If request() ran an event
        // loop there, this would be delivered during the wait and ran_during would become true.
        QMetaObject::invokeMethod(&ctx, [&] { queued_ran = true; }, Qt::QueuedConnection);
        code = request(u).first;
        ran_during = queued_ran.load();
        done = true;
    }, Qt::QueuedConnection);
    // Waiting for queued_ran as well as done shows that the event was only held back, not lost.
    EXPECT_TRUE(testkit::wait_until([&] { return done && queued_ran; }, 5000));
    // The thread must have ended before ctx and worker go out of scope, and code is a plain int
    // that is read only after this join.
    worker.quit();
    worker.wait(5000);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(ran_during);
}

TEST_F(Requests, ParallelCallsShareNothing)
{
    progsim::FaultRule f;
    f.kind = progsim::FaultKind::Delay;
    f.delay_ms = 1000;
    sim.add_fault(f);
    std::vector<std::unique_ptr<QThread>> ts;
    std::atomic<int> ok{0};
    const auto t0 = steady::now();
    for (const char* site : {"A1", "A2", "B1", "B2"}) {
        const QUrl u = url(QString::fromLatin1(site));
        // u is copied because it ends with the loop pass, while the thread runs on. ok can be
        // taken by reference because the threads are joined below, before it goes away.
        ts.emplace_back(QThread::create([u, &ok] {
            if (request(u).first == 0)
                ++ok;
        }));
        ts.back()->start();
    }
    for (auto& t : ts)
        ASSERT_TRUE(t->wait(10000));
    EXPECT_EQ(ok, 4);
    // Four 1000 ms answers side by side, not one after another (4000 ms).
    EXPECT_LT(ms_since(t0), 3000);
}

// ---- one request, sent once ------------------------------------------------

// A peer that reads the request and closes without a byte: one failure, one
// request on the wire, never a second try.
TEST_F(Requests, ClosedWithoutAnswerIsOneFailedRequest)
{
    progsim::FaultRule f;
    f.kind = progsim::FaultKind::CloseNoAnswer;
    // Limits the fault to run requests; requests to other endpoints would not meet it.
    f.endpoint = QStringLiteral("run");
    sim.add_fault(f);
    const QUrl u = run_url(QStringLiteral("A2"), 3);
    const RequestResult r = request(u);
    EXPECT_EQ(r.first, -1);
    // The whole message is compared, not just its start, because the peer's close leaves nothing
    // variable in it.
    EXPECT_EQ(r.second, QStringLiteral("error: 2:Connection closed for ") + u.toString());
    // The next call is a request of its own, answered; a second try of the
    // first would have reached the peer before it.
    sim.clear_faults();
    EXPECT_EQ(device_run(QStringLiteral("A2"), 3), RunResult(0, true));
    const auto runs = sim.records(QStringLiteral("run"));
    // Exactly two records, one for each call made above; the size is asserted first because the
    // lines below index into the list.
    ASSERT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[0].fault, QStringLiteral("close_no_answer"));
    // Zero stands for a request that was recorded but got no status line.
    EXPECT_EQ(runs[0].http_status, 0);
    EXPECT_EQ(runs[1].fault, QString());
    EXPECT_EQ(runs[1].http_status, 200);
}

// ---- reply shapes other than the simulator's ---------------------------------

// Answers one connection with fixed bytes, then closes it.
class RawPeer {
public:
    // Listens in the constructor, before the thread starts, so peer() is valid at once and a
    // client that connects early waits in the listen queue.
    explicit RawPeer(QByteArray reply) : reply_(std::move(reply))
    {
        server_.reset(new QTcpServer);
        server_->listen(QHostAddress::LocalHost);
        port_ = server_->serverPort();
        // Qt lets a thread push away only objects it owns, but an object without a thread may be
        // pulled in by another one. Dropping the affinity here is what allows the moveToThread()
        // call inside the new thread, where the blocking socket calls are then made.
        server_->moveToThread(nullptr);
        QTcpServer* srv = server_.get();
        thread_.reset(QThread::create([this, srv] {
            srv->moveToThread(QThread::currentThread());
            if (!srv->waitForNewConnection(5000))
                return;
            // The socket is owned by this scope, so it is deleted in the thread that used it and
            // before the server, its Qt parent, goes away.
            std::unique_ptr<QTcpSocket> s(srv->nextPendingConnection());
            QByteArray in;
            // A GET has no body, so the blank line ends the request. The loop also ends if the
            // client closes or stays quiet for 5 seconds, and then keeps what has arrived.
            while (!in.contains("\r\n\r\n") && s->waitForReadyRead(5000))
                in += s->readAll();
            request_ = in;
            s->write(reply_);
            s->waitForBytesWritten(5000);
            s->disconnectFromHost();
            // The disconnect may already be complete when nothing is left to send, and
            // waitForDisconnected() must not be called on an unconnected socket.
            if (s->state() != QAbstractSocket::UnconnectedState)
                s->waitForDisconnected(2000);
        }));
        thread_->start();
    }
    ~RawPeer()
    {
        // The thread uses server_, reply_ and request_, so it has to finish before the members are
        // destroyed; destroying a running QThread ends the program.
        thread_->wait(10000);
    }
    QString peer() const { return QStringLiteral("127.0.0.1:%1").arg(port_); }
    QByteArray request()
    {
        // Joining the thread is what makes request_ readable here without a lock. The result is
        // empty if no client connected.
        thread_->wait(10000);
        return request_;
    }

private:
    QByteArray reply_;
    QByteArray request_;
    quint16 port_ = 0;
    std::unique_ptr<QTcpServer> server_;
    std::unique_ptr<QThread> thread_;
};

struct ShapeCase {
    const char* name;
    // Handed over as a C string, so a reply in the table cannot contain a zero byte.
    const char* reply;
    int code;
    const char* text;  // the body, or the start of the message
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

// Not based on Requests, since RawPeer takes the place of the simulator; the test therefore
// creates its own SettingsEnv.
class ReplyShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ReplyShapes, Read)
{
    const ShapeCase c = GetParam();
    testkit::SettingsEnv env;
    RawPeer peer(QByteArray(c.reply));
    db_set_g(QStringLiteral("CONF"), QStringLiteral("peer"), peer.peer());
    const QUrl u = run_url(QStringLiteral("B2"), 5);
    const RequestResult r = request(u);
    EXPECT_EQ(r.first, c.code) << r.second.toStdString();
    if (c.code == 0)
        EXPECT_EQ(r.second, QString::fromLatin1(c.text));
    else
        EXPECT_TRUE(r.second.startsWith(QLatin1String(c.text))) << r.second.toStdString();
    // A plain GET: the request line, the host and the closing of the connection.
    EXPECT_EQ(peer.request(), "GET /api/v1/json/device/B2/run/0?mask=5 HTTP/1.1\r\nHost: " + peer.peer().toLatin1()
                                  + "\r\nConnection: close\r\n\r\n");
}

// The body ends where the framing says: Content-Length 4 cuts "passXX" to "pass", the chunks "pa"
// and "ss" are joined with the ";x=1" extension ignored, and without a length the close ends the
// body, keeping its newline. A 100 reply is skipped, a lower-case header name counts, and 204
// needs no length. Four bytes out of a promised 10 are a failure, never a short body, and a
// redirect is reported instead of followed.
INSTANTIATE_TEST_SUITE_P(Table, ReplyShapes, ::testing::Values(
    ShapeCase{"length", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\npassXX", 0, "pass"},
    ShapeCase{"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\npa\r\n2;x=1\r\nss\r\n0\r\n\r\n", 0, "pass"},
    ShapeCase{"until_close", "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\npass\n", 0, "pass\n"},
    ShapeCase{"interim_first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\n{}", 0, "{}"},
    ShapeCase{"no_content", "HTTP/1.1 204 No Content\r\n\r\n", 0, ""},
    ShapeCase{"cut_short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\npass", -1, "error: 2:Connection closed for "},
    ShapeCase{"nothing", "", -1, "error: 2:Connection closed for "},
    ShapeCase{"not_http", "pass\r\n\r\n", -1, "error: 399:"},
    ShapeCase{"service_unavailable", "HTTP/1.1 503 Busy\r\nContent-Length: 0\r\n\r\n", -1, "error: 403:"},
    ShapeCase{"redirect", "HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 0\r\n\r\n", -1, "error: 399:"}),
    [](const ::testing::TestParamInfo<ShapeCase>& i) { return std::string(i.param.name); });

// ---- what request() writes to the log --------------------------------------

QMutex log_mutex;
// Global because a Qt message handler is a plain function without a context argument, and guarded
// by log_mutex because messages can come from several threads.
QStringList log_lines;
void log_handler(QtMsgType type, const QMessageLogContext&, const QString& msg)
{
    QMutexLocker l(&log_mutex);
    // Every type besides critical and debug gets the "other: " mark, which lets LogLines drop
    // those messages.
    log_lines << (type == QtCriticalMsg ? QStringLiteral("critical: ") : type == QtDebugMsg ? QStringLiteral("debug: ")
                                                                                             : QStringLiteral("other: "))
            + msg;
}

TEST_F(Requests, LogLines)
{
    {
        QMutexLocker l(&log_mutex);
        log_lines.clear();
    }
    // Installed for the whole process, so messages from other code land in log_lines too while the
    // two requests run.
    const QtMessageHandler previous = qInstallMessageHandler(&log_handler);
    const QUrl u = url(QStringLiteral("B1"));
    const RequestResult ok = request(u);
    progsim::FaultRule f;
    f.kind = progsim::FaultKind::Delay;
    f.delay_ms = 2200;
    sim.add_fault(f);
    const RequestResult late = request(u);
    // Restored before the first assertion, because a failing ASSERT leaves the test at once and
    // would keep the handler installed for the tests after it.
    qInstallMessageHandler(previous);
    QStringList lines;
    {
        QMutexLocker l(&log_mutex);
        for (const QString& l : log_lines)
            if (!l.startsWith(QLatin1String("other: ")))
                lines << l;
    }
    ASSERT_EQ(ok.first, 0);
    ASSERT_EQ(late.first, -1);
    // Three debug lines from the request in time and one critical line from the late one. The late
    // answer's body is not logged, and the critical line is the same text the caller receives.
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[0].startsWith(QLatin1String("debug: elapsed: "))) << lines[0].toStdString();
    EXPECT_EQ(lines[1], QStringLiteral("debug: query: ") + u.toString());
    EXPECT_EQ(lines[2], QStringLiteral("debug: ack: {\"status\":0}"));
    EXPECT_EQ(lines[3], QStringLiteral("critical: ") + late.second);
    const QString head = QStringLiteral("Request timed out (");
    ASSERT_TRUE(late.second.startsWith(head)) << late.second.toStdString();
    const int ms = late.second.mid(head.size(), late.second.indexOf(QLatin1Char(')')) - head.size()).toInt();
    // The answer comes after 2200 ms, so a time from there up to 3000 shows that the message holds
    // the moment of arrival, not the full waiting limit.
    EXPECT_GE(ms, 2200);
    EXPECT_LT(ms, 3000);
    EXPECT_TRUE(late.second.endsWith(QStringLiteral(") for ") + u.toString()));
}

// ---- URLs and the configured address ---------------------------------------

TEST_F(Requests, UrlsOfTheFourEndpoints)
{
    // Nothing is sent to this address; the test only builds URLs from it.
    db_set_g(QStringLiteral("CONF"), QStringLiteral("peer"), QStringLiteral("10.1.2.3:8080"));
    EXPECT_EQ(conf_url().toString(), QStringLiteral("http://10.1.2.3:8080/api/v1/json/device/conf"));
    EXPECT_EQ(status_url(QStringLiteral("A2")).toString(), QStringLiteral("http://10.1.2.3:8080/api/v1/json/device/A2/status"));
    EXPECT_EQ(opinfo_url(QStringLiteral("B1")).toString(), QStringLiteral("http://10.1.2.3:8080/api/v1/json/device/B1/opinfo"));
    const QUrl run = run_url(QStringLiteral("B2"), 5);
    EXPECT_EQ(run.path(), QStringLiteral("/api/v1/json/device/B2/run/0"));
    EXPECT_EQ(run.query(), QStringLiteral("mask=5"));
    // The mask is a signed 16-bit value and is written as such: 0x8001 is 32769, and less 65536
    // that makes -32767.
    EXPECT_EQ(run_url(QStringLiteral("A1"), qint16(0x8001)).query(), QStringLiteral("mask=-32767"));
    EXPECT_EQ(run_url(QStringLiteral("A1"), 255).query(), QStringLiteral("mask=255"));
}

TEST(RequestsPeer, MissingPeerIsLoopback8080)
{
    // No fixture here, because Requests would store a peer. A peer that was never set falls back
    // to the default, whereas an empty one is refused in the table below.
    testkit::SettingsEnv fresh;
    EXPECT_EQ(conf_url().toString(), QStringLiteral("http://127.0.0.1:8080/api/v1/json/device/conf"));
}

struct PeerCase {
    const char* peer;
    bool ok;
    const char* url;  // conf URL when ok
};

// The quotes keep the empty address and the one with a leading space visible in the output.
void PrintTo(const PeerCase& c, std::ostream* os) { *os << '"' << c.peer << '"'; }

class PeerTable : public Requests, public ::testing::WithParamInterface<PeerCase> {};

TEST_P(PeerTable, ValidatedAsHostPort)
{
    const PeerCase c = GetParam();
    // Replaces the simulator's address that SetUp() stored.
    db_set_g(QStringLiteral("CONF"), QStringLiteral("peer"), QString::fromUtf8(c.peer));
    QString why;
    const QUrl u = conf_url(&why);
    EXPECT_EQ(u.isValid(), c.ok) << c.peer << " " << why.toStdString();
    if (c.ok) {
        EXPECT_EQ(u.toString(), QString::fromUtf8(c.url));
        // The reason stays empty on success, so a caller can tell the two outcomes apart by either
        // the URL or the text.
        EXPECT_TRUE(why.isEmpty());
    } else {
        EXPECT_TRUE(why.startsWith(QLatin1String("invalid programmer address"))) << why.toStdString();
    }
}

// A port is optional, but when a colon announces one it must be a number from 1 to 65535, so 0,
// 65536 and "80x" are refused. An IPv6 address needs brackets, since the colons of a bare "::1"
// could be read as a port separator. Characters that would start a path, query, fragment or user
// part are refused, as are blanks, even inside brackets, and a zone such as "%eth0".
INSTANTIATE_TEST_SUITE_P(Table, PeerTable, ::testing::Values(
    PeerCase{"127.0.0.1:8080", true, "http://127.0.0.1:8080/api/v1/json/device/conf"},
    PeerCase{"prog-host.local:80", true, "http://prog-host.local:80/api/v1/json/device/conf"},
    PeerCase{"proghost", true, "http://proghost/api/v1/json/device/conf"},
    PeerCase{"[::1]:9000", true, "http://[::1]:9000/api/v1/json/device/conf"},
    PeerCase{"", false, ""},
    PeerCase{"::1", false, ""},
    PeerCase{"host:", false, ""},
    PeerCase{"host:0", false, ""},
    PeerCase{"host:65536", false, ""},
    PeerCase{"host:80x", false, ""},
    PeerCase{"host:80/evil", false, ""},
    PeerCase{"host/evil:80", false, ""},
    PeerCase{"user@host:80", false, ""},
    PeerCase{"host:80?mask=1", false, ""},
    PeerCase{"host#x:80", false, ""},
    PeerCase{"%2:80", false, ""},
    PeerCase{" host:80", false, ""},
    PeerCase{"[::\t\n]", false, ""},
    PeerCase{"[::1 ]:80", false, ""},
    PeerCase{"[\t::1]", false, ""},
    PeerCase{"[fe80::1%eth0]:80", false, ""}));

TEST_F(Requests, RefusedPeerMakesNoRequest)
{
    // If this were accepted, the "#" would turn the endpoint's own path into a fragment, and even
    // a status query would become a run on B2 with mask 255.
    db_set_g(QStringLiteral("CONF"), QStringLiteral("peer"), sim.peer() + QStringLiteral("/api/v1/json/device/B2/run/0?mask=255#"));
    const StatusResult s = device_status(QStringLiteral("A1"));
    // Each endpoint reports failure in its own shape: code -1 with 0, with false, or with no codes
    // at all.
    EXPECT_EQ(s, StatusResult(-1, 0));
    EXPECT_EQ(device_run(QStringLiteral("A1"), 3), RunResult(-1, false));
    EXPECT_FALSE(device_opinfo(QStringLiteral("A1")).second.has_value());
    EXPECT_EQ(device_conf_().first, -1);
    EXPECT_TRUE(sim.records().isEmpty());
}

// ---- parsers ----------------------------------------------------------------

struct ParseCase {
    const char* name;
    // One body goes through all three parsers, so each row also shows what the parsers make of a
    // reply meant for another endpoint.
    const char* body;
    QMap<int, int> opinfo;  // socket number -> code
    std::optional<int> status;
    // A value that is not a string keeps its key here with an empty text, and the key is also
    // listed in not_text.
    QMap<QString, QString> conf;
    QStringList not_text;   // keys whose values are not JSON strings
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParserTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParserTable, Bodies)
{
    const ParseCase c = GetParam();
    const QString body = QString::fromUtf8(c.body);
    EXPECT_EQ(parse_opinfo(body), c.opinfo);
    EXPECT_EQ(parse_status(body), c.status);
    QStringList not_text;
    EXPECT_EQ(parse_conf(body, &not_text), c.conf);
    EXPECT_EQ(not_text, c.not_text);
}

using M = QMap<QString, QString>;
using C = QMap<int, int>;
const std::optional<int> kNoStatus;
// A code must be a whole number that fits an int: 2.0 gives 2 and -2147483648 is kept, while 1.5,
// 3000000000 and the string "3" give -1. Keys like S10 set the socket number, so 10 sorts after 2
// although the text "S10" sorts before "S2". Without such keys the members are numbered from 1 in
// sorted key order, so {"b":1,"a":2,"s1":3} gives 1: 2, 2: 1, 3: 3. Invalid JSON or a top-level
// array gives empty results.
INSTANTIATE_TEST_SUITE_P(Table, ParserTable, ::testing::Values(
    ParseCase{"empty", "", {}, kNoStatus, M{}, {}},
    ParseCase{"bad_json", "{\"S1\":0,", {}, kNoStatus, M{}, {}},
    ParseCase{"array", "[0,1,2]", {}, kNoStatus, M{}, {}},
    ParseCase{"text", "pass", {}, kNoStatus, M{}, {}},
    ParseCase{"empty_object", "{}", {}, kNoStatus, M{}, {}},
    ParseCase{"two_codes", "{\"S2\":3,\"S1\":0}", C{{1, 0}, {2, 3}}, kNoStatus, M{{"S1", ""}, {"S2", ""}}, {"S1", "S2"}},
    ParseCase{"string_code", "{\"S1\":\"3\",\"S2\":0}", C{{1, -1}, {2, 0}}, kNoStatus, M{{"S1", "3"}, {"S2", ""}}, {"S2"}},
    ParseCase{"fraction", "{\"S1\":1.5,\"S2\":2.0}", C{{1, -1}, {2, 2}}, kNoStatus, M{{"S1", ""}, {"S2", ""}},
              {"S1", "S2"}},
    ParseCase{"out_of_range", "{\"S1\":3000000000,\"S2\":-2147483648}", C{{1, -1}, {2, INT_MIN}}, kNoStatus,
              M{{"S1", ""}, {"S2", ""}}, {"S1", "S2"}},
    ParseCase{"null_bool_array", "{\"a\":null,\"b\":true,\"c\":[0],\"d\":{}}", C{{1, -1}, {2, -1}, {3, -1}, {4, -1}},
              kNoStatus, M{{"a", ""}, {"b", ""}, {"c", ""}, {"d", ""}}, {"a", "b", "c", "d"}},
    ParseCase{"socket_order", "{\"S1\":1,\"S10\":10,\"S2\":2}", C{{1, 1}, {2, 2}, {10, 10}}, kNoStatus,
              M{{"S1", ""}, {"S10", ""}, {"S2", ""}}, {"S1", "S10", "S2"}},
    // A gap stays a gap: S3's code never moves to S2.
    ParseCase{"gap", "{\"S1\":7,\"S3\":0}", C{{1, 7}, {3, 0}}, kNoStatus, M{{"S1", ""}, {"S3", ""}}, {"S1", "S3"}},
    ParseCase{"gaps_unordered", "{\"S2\":0,\"S1\":5,\"S8\":0}", C{{1, 5}, {2, 0}, {8, 0}}, kNoStatus,
              M{{"S1", ""}, {"S2", ""}, {"S8", ""}}, {"S1", "S2", "S8"}},
    // Beside socket keys, other members are no socket's code.
    ParseCase{"other_keys_beside_sockets", "{\"b\":1,\"a\":2,\"S2\":3}", C{{2, 3}}, kNoStatus,
              M{{"S2", ""}, {"a", ""}, {"b", ""}}, {"S2", "a", "b"}},
    ParseCase{"no_socket_keys_member_order", "{\"b\":1,\"a\":2,\"s1\":3}", C{{1, 2}, {2, 1}, {3, 3}}, kNoStatus,
              M{{"a", ""}, {"b", ""}, {"s1", ""}}, {"a", "b", "s1"}},
    ParseCase{"status_running", "{\"status\":1}", C{{1, 1}}, 1, M{{"status", ""}}, {"status"}},
    ParseCase{"status_other", "{\"status\":-4}", C{{1, -4}}, -4, M{{"status", ""}}, {"status"}},
    ParseCase{"status_fraction", "{\"status\":1.5}", C{{1, -1}}, kNoStatus, M{{"status", ""}}, {"status"}},
    ParseCase{"status_string", "{\"status\":\"1\"}", C{{1, -1}}, kNoStatus, M{{"status", "1"}}, {}},
    ParseCase{"conf_texts", "{\"Mode\":\"S8\",\"job\":\"X7\",\"n\":5}", C{{1, -1}, {2, -1}, {3, 5}}, kNoStatus,
              M{{"Mode", "S8"}, {"job", "X7"}, {"n", ""}}, {"n"}}),
    [](const ::testing::TestParamInfo<ParseCase>& i) { return std::string(i.param.name); });

// ---- the endpoints over the wire -------------------------------------------

TEST_F(Requests, EndpointsOverTheWire)
{
    sim.set_conf_body("{\"Mode\":\"S1\",\"qty\":12}");
    const ConfResult conf = device_conf_();
    EXPECT_EQ(conf.first, 0);
    // qty is the number 12, not a string, so its key is present with an empty text.
    EXPECT_EQ(conf.second, (M{{"Mode", "S1"}, {"qty", ""}}));

    EXPECT_EQ(device_status(QStringLiteral("B1")), StatusResult(0, 0));
    EXPECT_EQ(device_run(QStringLiteral("B2"), 5), RunResult(0, true));
    // Reads 1 because the job started above is scripted to last 200 ms and this query follows at
    // once.
    EXPECT_EQ(device_status(QStringLiteral("B2")), StatusResult(0, 1));
    const OpinfoResult op = device_opinfo(QStringLiteral("B2"));
    EXPECT_EQ(op.first, 0);
    ASSERT_TRUE(op.second.has_value());
    EXPECT_EQ(*op.second, (C{{1, 0}, {2, 3}}));

    const auto runs = sim.records(QStringLiteral("run"));
    // Status and opinfo queries are not counted here, so the one record is the run on B2.
    ASSERT_EQ(runs.size(), 1);
    EXPECT_EQ(runs[0].site, QStringLiteral("B2"));
    EXPECT_EQ(runs[0].path, QStringLiteral("/api/v1/json/device/B2/run/0"));
    EXPECT_EQ(runs[0].query, QStringLiteral("mask=5"));
    EXPECT_EQ(runs[0].mask, 5);
}

TEST_F(Requests, EndpointFailuresAndOddBodies)
{
    progsim::FaultRule f;
    f.kind = progsim::FaultKind::HttpStatus;
    f.http_status = 404;
    // Each rule is used up by one request, so f can be changed and added again for the next step
    // without an earlier rule answering in its place.
    f.once = true;
    f.endpoint = QStringLiteral("status");
    sim.add_fault(f);
    EXPECT_EQ(device_status(QStringLiteral("A1")), StatusResult(-1, 0));

    f.endpoint = QStringLiteral("opinfo");
    sim.add_fault(f);
    const OpinfoResult none = device_opinfo(QStringLiteral("A1"));
    EXPECT_EQ(none.first, -1);
    // A failed request has no code map at all. The "[1,2]" reply below is a successful request
    // with an empty map, and callers can tell the two apart.
    EXPECT_FALSE(none.second.has_value());

    f.kind = progsim::FaultKind::Body;
    f.body = "[1,2]";
    sim.add_fault(f);
    const OpinfoResult empty = device_opinfo(QStringLiteral("A1"));
    EXPECT_EQ(empty.first, 0);
    ASSERT_TRUE(empty.second.has_value());
    EXPECT_TRUE(empty.second->isEmpty());

    f.endpoint = QStringLiteral("run");
    f.body = "fail";
    sim.add_fault(f);
    QString body;
    // The first value says that an answer arrived, the second whether it was "pass"; the optional
    // argument receives the text.
    EXPECT_EQ(device_run(QStringLiteral("A1"), 1, &body), RunResult(0, false));
    EXPECT_EQ(body, QStringLiteral("fail"));
    for (const char* spaced : {"pass\n", " pass\r\n", "\tpass"}) {
        f.body = spaced;
        sim.add_fault(f);
        EXPECT_EQ(device_run(QStringLiteral("A1"), 1, &body), RunResult(0, true)) << spaced;
        // Blanks around the word are ignored for the verdict only; the text is handed back as it
        // was received.
        EXPECT_EQ(body, QString::fromLatin1(spaced));
    }
    // Only the ends are trimmed, so a blank within the word is not a pass.
    f.body = "pa ss";
    sim.add_fault(f);
    EXPECT_EQ(device_run(QStringLiteral("A1"), 1), RunResult(0, false));

    f.endpoint = QStringLiteral("conf");
    f.body = "[\"a\"]";
    sim.add_fault(f);
    // An unusable conf body is still a success with an empty map, unlike an unusable status body,
    // which is a failure.
    EXPECT_EQ(device_conf_(), ConfResult(0, M{}));

    // A status that is not the contract says nothing about the job: a failure.
    f.endpoint = QStringLiteral("status");
    for (const char* odd : {"{\"state\":1}", "{}", "{\"status\":\"1\"}", "running", "[1]", "{\"status\":0.5}"}) {
        f.body = odd;
        sim.add_fault(f);
        EXPECT_EQ(device_status(QStringLiteral("A1")), StatusResult(-1, 0)) << odd;
    }
    // Any whole number is passed on, not just 0 and 1.
    f.body = "{\"status\":7}";
    sim.add_fault(f);
    EXPECT_EQ(device_status(QStringLiteral("A1")), StatusResult(0, 7));
}

}  // namespace

// ---- the simulator as a program ----------------------------------------------

namespace {

TEST(ProgsimProgram, ServesScriptedCodesOnLoopback)
{
    testkit::SettingsEnv env;
    QProcess p;
    // Port 0 leaves the choice to the system, so parallel runs do not collide; the real address is
    // read from the program's output.
    p.start(QStringLiteral(PROGSIM_BIN), {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--job-ms"),
                                          QStringLiteral("100"), QStringLiteral("--codes"), QStringLiteral("B1=0,7,0")});
    ASSERT_TRUE(p.waitForStarted(5000));
    QString peer;
    ASSERT_TRUE(testkit::wait_until([&] {
        // No event loop runs here, so this call is what moves the process output into the buffer.
        // Each pass reads at most one line and skips those that do not announce the address.
        p.waitForReadyRead(50);
        const QString line = QString::fromUtf8(p.readLine()).trimmed();
        if (line.startsWith(QLatin1String("progsim listening on ")))
            peer = line.mid(21);
        return !peer.isEmpty();
    }, 5000));
    db_set_g(QStringLiteral("CONF"), QStringLiteral("peer"), peer);
    EXPECT_EQ(device_run(QStringLiteral("B1"), 7), RunResult(0, true));
    EXPECT_EQ(device_status(QStringLiteral("B1")), StatusResult(0, 1));
    // The run lasts 100 ms, so the status has to fall back to 0 before the codes are read.
    ASSERT_TRUE(testkit::wait_until([] { return device_status(QStringLiteral("B1")).second == 0; }, 5000));
    const OpinfoResult op = device_opinfo(QStringLiteral("B1"));
    ASSERT_TRUE(op.second.has_value());
    // The list "0,7,0" is assigned to sockets from 1 upwards, so 7 belongs to socket 2.
    EXPECT_EQ(*op.second, (QMap<int, int>{{1, 0}, {2, 7}, {3, 0}}));
    // A site not named on the command line answers with code 0 for eight sockets.
    EXPECT_EQ(device_opinfo(QStringLiteral("A1")).second,
              (SocketCodes(QMap<int, int>{{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}})));
    p.terminate();
    EXPECT_TRUE(p.waitForFinished(5000));
    // terminate() sends SIGTERM on Unix. A process killed by it would count as a crash, so a
    // normal exit with code 0 shows that the program ends itself in order.
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 0);
}

}  // namespace
