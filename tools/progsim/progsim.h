#pragma once
// A stand-in for the programmers' HTTP JSON service: a small HTTP/1.1 server
// on loopback with one scripted job per site. A test peer; it shares no code
// with the program's client.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

namespace progsim {

// One request as it arrived.
struct Record {
    qint64 t_ms = 0;        // steady clock, milliseconds since start()
    QByteArray method;
    QString path;           // decoded path
    QString query;          // raw query text, without '?'
    QString endpoint;       // "conf", "status", "opinfo", "run" or "" when unknown
    QString site;           // "A1".."B2" for per-site endpoints
    int mask = 0;           // run only: the mask=N value
    int http_status = 0;    // what was answered (0 = no answer)
    int job = 0;            // run: the job it started (0 = none); status, opinfo: the site's latest job
    QString fault;          // the fault applied to it ("" = none), see FaultKind
};

enum class FaultKind {
    Delay,         // the normal answer after `delay_ms`
    Silence,       // no answer; the connection stays open
    HttpStatus,    // answer with `http_status` and a short body
    ResetMidBody,  // headers and half the body, then a reset
    Body,          // status 200 with `body` instead of the normal one
    CloseNoAnswer, // the request is read, then the connection is closed without a byte
};

const char* fault_name(FaultKind kind);

struct FaultRule {
    FaultKind kind = FaultKind::Delay;
    QString endpoint;     // "conf", "status", "opinfo", "run"; empty = any
    QString site;         // empty = any
    int nth = 0;          // 0 = every match; n = only the n-th match (1-based)
    bool once = false;    // drop the rule after it fired
    int delay_ms = 0;
    int http_status = 500;
    QByteArray body;
};

// The scripted behaviour of one site.
// A run whose body is "pass" (surrounding white space aside) starts a job;
// jobs of a site are numbered 1, 2, ... in the order they start. opinfo
// reports the last job that ended, as a programmer does.
struct SiteScript {
    int job_ms = 3000;          // status answers 1 this long after a run; < 0 = forever
    QList<int> codes;           // opinfo codes, keys "S1", "S2", ... in that order
    QByteArray opinfo_body;     // when set, sent as opinfo instead of the codes
    QByteArray run_body = "pass";
    // When set, the opinfo body of job n (0 = before any job), before the two above.
    std::function<QByteArray(int job)> opinfo_for_job;
    // When set, the length of job n in ms instead of job_ms.
    std::function<int(int job)> job_ms_for_job;
};

// {"S1":c1,"S2":c2,...}
QByteArray codes_json(const QList<int>& codes);

class Server;

class Simulator {
public:
    Simulator();
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Listens on 127.0.0.1 (port 0 = any free port) from a thread of its own.
    bool start(quint16 port = 0);
    void stop();
    quint16 port() const;
    // "127.0.0.1:<port>", ready for CONF/peer.
    QString peer() const;
    // Stops or resumes listening on the same port (connections are refused meanwhile).
    bool set_listening(bool on);

    void set_site(const QString& site, const SiteScript& script);
    SiteScript site(const QString& site) const;
    void set_conf_body(const QByteArray& body);

    void add_fault(const FaultRule& rule);
    void clear_faults();
    // Asked, in the server's thread and under the simulator's lock (so it must
    // not call the simulator), for every request no rule took: true and `rule`
    // filled to apply that fault to it.
    void set_fault_picker(std::function<bool(const Record&, FaultRule* rule)> picker);

    // Called in the server's thread as each request arrives, before it is
    // answered (the answer waits for it): lets a test note what else had
    // happened by then.
    void set_request_hook(std::function<void(const Record&)> hook);

    QVector<Record> records() const;
    QVector<Record> records(const QString& endpoint, const QString& site = QString()) const;
    void clear_records();

private:
    friend class Server;
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace progsim
