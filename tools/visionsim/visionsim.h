#pragma once
// Vision-service stand-in: an HTTP server on loopback that takes exactly the
// measurement POST of the program, answers 400 with a reason otherwise,
// records every request and replies from a script or by measuring.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QVector>
#include <memory>

namespace visionsim {

struct Request {
    QByteArray method, path, version;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Empty when the request was taken; otherwise why it was answered 400
    // ("incomplete" when the peer went away before the body was complete).
    QString verdict;
    QByteArray processor, unique, capture, templ;

    QByteArray header(const QByteArray& name) const;
};

struct Reply {
    enum Kind {
        Measure,   // template matching of the template in the frame
        Offset,    // the JSON object built from the fields below
        Raw,       // status and body as given
        NoAnswer,  // read the request and never answer
        Close,     // drop the connection without an answer (reset)
        Hangup,    // close the connection in order without an answer
        Truncated, // status 200 and a Content-Length beyond the body, then close
    };
    Kind kind = Offset;
    bool result = true;
    double x = 0, y = 0, angle = 0, quality = 1;
    int status = 200;
    QByteArray body;

    static Reply of(Kind k)
    {
        Reply r;
        r.kind = k;
        return r;
    }
    static Reply measure() { return of(Measure); }
    static Reply offset(double x, double y, double angle = 0, double quality = 1, bool result = true)
    {
        Reply r;
        r.x = x;
        r.y = y;
        r.angle = angle;
        r.quality = quality;
        r.result = result;
        return r;
    }
    static Reply raw(int status, const QByteArray& body)
    {
        Reply r = of(Raw);
        r.status = status;
        r.body = body;
        return r;
    }
    static Reply no_answer() { return of(NoAnswer); }
    static Reply close() { return of(Close); }
    static Reply hangup() { return of(Hangup); }
    static Reply truncated(const QByteArray& body)
    {
        Reply r = of(Truncated);
        r.body = body;
        return r;
    }
};

// The JSON body of an offset reply.
QByteArray offset_json(const Reply& r);
// Checks one complete request (head and body); empty when it is the measurement POST.
QString check_request(Request& r);
// Whether the real measurement is built in (OpenCV).
bool can_measure();

class Server {
public:
    Server();
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on 127.0.0.1 (port 0: any free port) and serves on a thread of its own.
    bool start(quint16 port = 0);
    void stop();
    quint16 port() const;

    // Replies in order, one per accepted request; when none is queued the default is used.
    void push(const Reply& r);
    void set_default(const Reply& r);
    // Measurement: pixels per axis step, and the sign of the axes (-1 reverses one).
    void set_scale(double pixels_per_step);
    void set_sign(int sign_x, int sign_y);
    void set_threshold(double quality);

    QVector<Request> requests() const;
    int count() const;
    // Bytes read from all connections so far (requests cut short included).
    qint64 received() const;
    void clear();

    struct Impl;

private:
    std::unique_ptr<Impl> d;
};

}  // namespace visionsim
