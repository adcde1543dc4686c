/*
 * Runs a small HTTP service on loopback: a Worker on its own thread collects the bytes of a
 * connection until one request is complete, has it checked, records it and answers it. Server is
 * the caller's side. It and the Worker share one Impl, whose mutex guards the request log, the
 * byte count, the queued replies and the measurement settings. A request that passes the check
 * takes the next queued reply, or the default one, and may be measured by template matching. A
 * connection serves one request. The Worker's sockets are touched on its thread alone, so start
 * and stop reach it through blocking calls.
 */
#include "visionsim.h"

#include <QHostAddress>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QQueue>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <cmath>

#ifdef VISIONSIM_OPENCV
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace visionsim {

namespace {
constexpr int kMaxHead = 64 * 1024;
constexpr qint64 kMaxBody = 64ll * 1024 * 1024;
const QByteArray kCrlf("\r\n");
}  // namespace

// Names match without regard to case and the first match wins. An absent header gives an empty
// array, which toLongLong then reports as not a number.
QByteArray Request::header(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

QByteArray offset_json(const Reply& r)
{
    QJsonObject offset{{"x", r.x}, {"y", r.y}};
    QJsonObject o{{"result", r.result}, {"offset", offset}, {"angle", r.angle}, {"quality", r.quality}};
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

bool can_measure()
{
#ifdef VISIONSIM_OPENCV
    return true;
#else
    return false;
#endif
}

// Stops at the first mismatch and returns its reason, which becomes the verdict and the text of
// the 400 answer. Comparisons are byte for byte, so a different order of parts or another spelling
// of a header value is refused.
QString check_request(Request& r)
{
    if (r.method != "POST")
        return QStringLiteral("method is not POST");
    if (r.path != "/scenarios/socket_cell")
        return QStringLiteral("path is not /scenarios/socket_cell");
    if (r.header("Content-Type") != "multipart/form-data; boundary=margin")
        return QStringLiteral("Content-Type is not multipart/form-data; boundary=margin");
    bool ok = false;
    const qint64 length = r.header("Content-Length").toLongLong(&ok);
    if (!ok || length != r.body.size())
        return QStringLiteral("Content-Length does not match the body");

    const QByteArray& b = r.body;
    const QByteArray delimiter = kCrlf + "--margin";
    if (!b.startsWith("--margin\r\n"))
        return QStringLiteral("body does not open with the boundary");
    struct Part {
        QByteArray head, data;
    };
    QVector<Part> parts;
    // Parsing starts behind the 10 bytes of "--margin" and CRLF. With the expected first part, the
    // 48-byte head ends at 58, its 20 data bytes run from 62 to 82, and the 10-byte delimiter puts
    // pos at 92. A CRLF there moves it to 94, where the next part starts.
    int pos = 10;
    for (;;) {
        const int head_end = b.indexOf("\r\n\r\n", pos);
        if (head_end < 0)
            return QStringLiteral("part %1 has no end of its headers").arg(parts.size() + 1);
        // The search starts right at the data, so an empty part is found too. The first delimiter
        // ends the part, whatever the data was meant to hold.
        const int next = b.indexOf(delimiter, head_end + 4);
        if (next < 0)
            return QStringLiteral("part %1 is not closed by the boundary").arg(parts.size() + 1);
        parts.push_back({b.mid(pos, head_end - pos), b.mid(head_end + 4, next - head_end - 4)});
        pos = next + delimiter.size();
        if (b.mid(pos, 2) == kCrlf) {
            pos += 2;
            continue;
        }
        // Only the closing dashes and a final CRLF, with nothing after them, end the body.
        if (b.mid(pos) == "--\r\n")
            break;
        return QStringLiteral("bytes after the boundary of part %1").arg(parts.size());
    }
    const QByteArray heads[] = {
        "Content-Disposition: form-data; name=\"processor\"",
        "Content-Disposition: form-data; name=\"unique\"",
        "Content-Disposition: form-data; name=\"capture\"; filename=\"capture.jpg\"\r\nContent-Type: image/jpeg",
        "Content-Disposition: form-data; name=\"template\"; filename=\"template.jpg\"\r\nContent-Type: image/jpeg",
    };
    // The count has to be settled first, since the code below indexes parts 0 to 3.
    if (parts.size() != 4)
        return QStringLiteral("%1 parts instead of 4").arg(parts.size());
    for (int i = 0; i < 4; ++i)
        if (parts[i].head != heads[i])
            return QStringLiteral("part %1 headers: %2").arg(i + 1).arg(QString::fromUtf8(parts[i].head));
    // Filled in before the values are checked, so a request refused below is still recorded with
    // its four parts.
    r.processor = parts[0].data;
    r.unique = parts[1].data;
    r.capture = parts[2].data;
    r.templ = parts[3].data;
    if (r.processor != "Siraitia grosvenorii")
        return QStringLiteral("processor is not Siraitia grosvenorii");
    if (r.unique != "id")
        return QStringLiteral("unique is not id");
    if (QImage::fromData(r.capture, "JPEG").isNull())
        return QStringLiteral("capture is no JPEG image");
    if (QImage::fromData(r.templ, "JPEG").isNull())
        return QStringLiteral("template is no JPEG image");
    return QString();
}

// Serves on its own thread: the listening socket and every connection live there.
class Worker : public QObject {
public:
    Server::Impl* impl;
    QTcpServer* server = nullptr;
    explicit Worker(Server::Impl* i) : impl(i) {}
    quint16 listen(quint16 port);
    void on_connection();
    void on_data(QTcpSocket* s);
    void answer(QTcpSocket* s, int status, const QByteArray& reason, const QByteArray& body, const char* type);
};

// The mutex covers the log, count, script, default reply and measurement settings. The thread,
// worker and port are used by start, stop and port() without it, so those calls belong on one
// thread.
struct Server::Impl {
    mutable QMutex mutex;
    QVector<Request> requests;
    qint64 received = 0;
    QQueue<Reply> script;
    // Without OpenCV the default is a zero offset with result true. An explicit Measure reply
    // gives status 501 there.
    Reply fallback = can_measure() ? Reply::measure() : Reply::offset(0, 0);
    double scale = 1.0;
    int sign_x = 1, sign_y = 1;
    double threshold = 0.6;
    QThread* thread = nullptr;
    Worker* worker = nullptr;
    quint16 port = 0;

    Reply next_reply()
    {
        QMutexLocker l(&mutex);
        return script.isEmpty() ? fallback : script.dequeue();
    }
    Reply measure(const Request& r);
};

Reply Server::Impl::measure(const Request& r)
{
#ifdef VISIONSIM_OPENCV
    double scale_, sx, sy, thr;
    {
        // The settings are copied so that the slow matching runs without the lock and setters need
        // not wait for it.
        QMutexLocker l(&mutex);
        scale_ = scale;
        sx = sign_x;
        sy = sign_y;
        thr = threshold;
    }
    auto decode = [](const QByteArray& bytes) {
        // The matrix header points at the request's own bytes without copying them; decoding only
        // reads them, hence the const_cast.
        const cv::Mat raw(1, bytes.size(), CV_8U, const_cast<char*>(bytes.constData()));
        return cv::imdecode(raw, cv::IMREAD_GRAYSCALE);
    };
    const cv::Mat frame = decode(r.capture), templ = decode(r.templ);
    // matchTemplate needs a template no larger than the frame in either direction, so other sizes
    // end here with result false and quality 0.
    if (frame.empty() || templ.empty() || templ.cols > frame.cols || templ.rows > frame.rows)
        return Reply::offset(0, 0, 0, 0, false);
    cv::Mat score;
    cv::matchTemplate(frame, templ, score, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::Point at;
    cv::minMaxLoc(score, nullptr, &best, nullptr, &at);
    // The template was cut from the frame's centre: that is where it belongs.
    const double dx = at.x - (frame.cols - templ.cols) / 2;
    // The best match is given by its top left corner. With a frame 640 wide and a template 200
    // wide, home is at 220; a match at 230 gives dx = 10, and with scale 2 and sign 1 the reported
    // x is -5.
    const double dy = at.y - (frame.rows - templ.rows) / 2;
    // The device lies -dx pixels from home when the head stands +dx/scale steps off.
    const double x = sx * -dx / scale_, y = sy * -dy / scale_;
    // Normalised scores can be non-finite on flat images, and JSON has no such numbers, so quality
    // is then sent as 0. A finite score below the threshold is kept: 0.4 against 0.6 gives result
    // false with quality 0.4.
    if (!std::isfinite(best) || best < thr)
        return Reply::offset(0, 0, 0, std::isfinite(best) ? best : 0, false);
    return Reply::offset(x, y, 0.0, best, true);
#else
    Q_UNUSED(r);
    return Reply::raw(501, "built without OpenCV: no measurement");
#endif
}

// Returns the port actually bound, which matters when 0 was asked for, or 0 on failure. It runs on
// the worker's thread so that the listening socket belongs there.
quint16 Worker::listen(quint16 port)
{
    server = new QTcpServer(this);
    QObject::connect(server, &QTcpServer::newConnection, this, [this] { on_connection(); });
    if (!server->listen(QHostAddress::LocalHost, port))
        return 0;
    return server->serverPort();
}

void Worker::on_connection()
{
    // Several connections may be waiting behind one signal, so the queue is drained. Each socket
    // carries its own state in two properties: "buf", the bytes so far, and "done", set once its
    // request has been dealt with.
    while (QTcpSocket* s = server->nextPendingConnection()) {
        s->setParent(this);
        QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { on_data(s); });
        QObject::connect(s, &QTcpSocket::disconnected, this, [this, s] {
            // A request cut short is recorded as such.
            const QByteArray pending = s->property("buf").toByteArray();
            // The done flag keeps a request already handled from being recorded a second time on
            // disconnect. Here the raw bytes, head included, go into body, and method and path
            // stay empty.
            if (!pending.isEmpty() && !s->property("done").toBool()) {
                Request r;
                r.body = pending;
                r.verdict = QStringLiteral("incomplete");
                QMutexLocker l(&impl->mutex);
                impl->requests.push_back(r);
            }
            s->deleteLater();
        });
    }
}

void Worker::answer(QTcpSocket* s, int status, const QByteArray& reason, const QByteArray& body, const char* type)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + " " + reason + "\r\n";
    out += QByteArray("Content-Type: ") + type + "\r\n";
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n";
    out += body;
    s->write(out);
    // Closes only after the bytes written above have gone out.
    s->disconnectFromHost();
}

void Worker::on_data(QTcpSocket* s)
{
    const QByteArray chunk = s->readAll();
    {
        // Counted before the done test, so bytes arriving after a finished request are included.
        QMutexLocker l(&impl->mutex);
        impl->received += chunk.size();
    }
    if (s->property("done").toBool())
        return;
    // TCP may split a request anywhere, so bytes are gathered and the head is parsed afresh with
    // each segment until the request is complete.
    QByteArray buf = s->property("buf").toByteArray() + chunk;
    s->setProperty("buf", buf);
    const int head_end = buf.indexOf("\r\n\r\n");
    if (head_end < 0) {
        if (buf.size() > kMaxHead) {
            s->setProperty("done", true);
            answer(s, 400, "Bad Request", "request head too long", "text/plain");
        }
        return;
    }
    Request r;
    const QList<QByteArray> lines = buf.left(head_end).split('\n');
    const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
    r.method = start.value(0);
    r.path = start.value(1);
    r.version = start.value(2);
    for (int i = 1; i < lines.size(); ++i) {
        // The last header line has no CR, because the cut at head_end falls before it.
        const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
        const int colon = line.indexOf(':');
        if (colon > 0)
            r.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    bool ok = false;
    const qint64 length = r.header("Content-Length").toLongLong(&ok);
    QString verdict;
    if (start.size() != 3 || !r.version.startsWith("HTTP/1."))
        verdict = QStringLiteral("malformed request line");
    else if (!ok || length < 0)
        verdict = QStringLiteral("no Content-Length");
    else if (length > kMaxBody)
        verdict = QStringLiteral("body too large");
    // A bad head is refused at once, without waiting for the body. Past this point length lies
    // between 0 and kMaxBody, so it fits the int below.
    if (verdict.isEmpty()) {
        if (buf.size() - head_end - 4 < length)
            return;  // the body comes in further segments
        r.body = buf.mid(head_end + 4, int(length));
        if (buf.size() - head_end - 4 > length)
            verdict = QStringLiteral("bytes after the body");
        else
            verdict = check_request(r);
    }
    s->setProperty("done", true);
    r.verdict = verdict;
    {
        // Recorded before any answer is sent, so a client that has its answer can already find the
        // request in requests().
        QMutexLocker l(&impl->mutex);
        impl->requests.push_back(r);
    }
    if (!verdict.isEmpty()) {
        answer(s, 400, "Bad Request", verdict.toUtf8(), "text/plain");
        return;
    }
    // Refused requests have returned by now and so use up no queued reply.
    Reply reply = impl->next_reply();
    if (reply.kind == Reply::Measure)
        reply = impl->measure(r);
    switch (reply.kind) {
    case Reply::NoAnswer:
        // The socket stays open; done makes later bytes be counted and dropped.
        return;
    case Reply::Close:
        s->abort();
        return;
    case Reply::Hangup:
        s->disconnectFromHost();
        return;
    case Reply::Truncated:
        // Announces 100 bytes more than it sends: a body of 20 is declared as 120, so the client
        // sees the connection end early.
        s->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                 QByteArray::number(reply.body.size() + 100) + "\r\n\r\n" + reply.body);
        s->disconnectFromHost();
        return;
    case Reply::Raw:
        answer(s, reply.status, reply.status == 200 ? "OK" : "Error", reply.body, "application/json");
        return;
    // Offset replies end here, whether scripted or measured.
    default:
        answer(s, 200, "OK", offset_json(reply), "application/json");
    }
}

Server::Server() : d(std::make_unique<Impl>()) {}

Server::~Server() { stop(); }

bool Server::start(quint16 port)
{
    if (d->thread)
        return true;
    d->thread = new QThread();
    d->worker = new Worker(d.get());
    d->worker->moveToThread(d->thread);
    d->thread->start();
    quint16 got = 0;
    // Blocks until the new thread's event loop has run listen, which is why got may be captured by
    // reference. Calling this from the worker's own thread would deadlock.
    QMetaObject::invokeMethod(d->worker, [&] { got = d->worker->listen(port); }, Qt::BlockingQueuedConnection);
    d->port = got;
    if (got == 0) {
        // Takes the idle thread down again, so that start can be tried once more, perhaps with
        // another port.
        stop();
        return false;
    }
    return true;
}

void Server::stop()
{
    if (!d->thread)
        return;
    Worker* w = d->worker;
    // The worker is deleted on its own thread, where its child sockets live, and before quit,
    // while the event loop can still run the call.
    QMetaObject::invokeMethod(w, [w] { delete w; }, Qt::BlockingQueuedConnection);
    d->thread->quit();
    d->thread->wait(5000);
    delete d->thread;
    d->thread = nullptr;
    d->worker = nullptr;
    d->port = 0;
}

quint16 Server::port() const { return d->port; }

void Server::push(const Reply& r)
{
    QMutexLocker l(&d->mutex);
    d->script.enqueue(r);
}

void Server::set_default(const Reply& r)
{
    QMutexLocker l(&d->mutex);
    d->fallback = r;
}

void Server::set_scale(double pixels_per_step)
{
    QMutexLocker l(&d->mutex);
    d->scale = pixels_per_step;
}

void Server::set_sign(int sign_x, int sign_y)
{
    QMutexLocker l(&d->mutex);
    d->sign_x = sign_x;
    d->sign_y = sign_y;
}

void Server::set_threshold(double quality)
{
    QMutexLocker l(&d->mutex);
    d->threshold = quality;
}

QVector<Request> Server::requests() const
{
    QMutexLocker l(&d->mutex);
    return d->requests;
}

int Server::count() const
{
    QMutexLocker l(&d->mutex);
    return d->requests.size();
}

qint64 Server::received() const
{
    QMutexLocker l(&d->mutex);
    return d->received;
}

// Drops the queued replies along with the log; the default reply, the settings and the byte count
// stay.
void Server::clear()
{
    QMutexLocker l(&d->mutex);
    d->requests.clear();
    d->script.clear();
}

}  // namespace visionsim
