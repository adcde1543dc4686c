#include "requests.h"

#include <QRegularExpression>

#include <QHostAddress>
#include <QHostInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QThread>
#include <QUrlQuery>
#include <QtDebug>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <algorithm>
#include <climits>
#include <cmath>

#include "hmwitchdoctor.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr int kMaxHeadBytes = 64 * 1024;        // status line and headers
constexpr int kMaxBodyBytes = 8 * 1024 * 1024;   // a reply body

qint64 ms_left(steady::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
}

// What a reply came to; `code` and `text` follow the network layer's own
// numbering (QNetworkReply::NetworkError) so the messages read as before.
struct Failure {
    int code = 0;
    QString text;
};

// HTTP status to the network layer's error number, as Qt's client maps it.
int http_error_code(int status)
{
    switch (status) {
    case 400: return QNetworkReply::ProtocolInvalidOperationError;
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 407: return QNetworkReply::ProxyAuthenticationRequiredError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 418: return QNetworkReply::ProtocolInvalidOperationError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default: break;
    }
    if (status > 500)
        return QNetworkReply::UnknownServerError;
    if (status >= 400)
        return QNetworkReply::UnknownContentError;
    return QNetworkReply::ProtocolFailure;
}

Failure socket_failure(const QTcpSocket& s, const QUrl& url)
{
    switch (s.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return {QNetworkReply::ConnectionRefusedError, QStringLiteral("Connection refused")};
    case QAbstractSocket::RemoteHostClosedError:
        return {QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed")};
    case QAbstractSocket::HostNotFoundError:
        return {QNetworkReply::HostNotFoundError, QStringLiteral("Host %1 not found").arg(url.host())};
    default:
        return {QNetworkReply::UnknownNetworkError, s.errorString()};
    }
}

// An HTTP/1.1 reply as it comes in, parsed again from the start on every read.
struct ReplyParse {
    enum State { More, Done, Bad } state = More;
    bool head_done = false;
    int status = 0;
    QByteArray reason;
    QByteArray body;
    bool until_close = false;  // neither a length nor chunks: the body ends with the connection
    QString fault;             // why it is Bad
};

ReplyParse parse_reply(const QByteArray& all)
{
    ReplyParse p;
    auto bad = [&](const char* why) {
        p.state = ReplyParse::Bad;
        p.fault = QString::fromLatin1(why);
        return p;
    };
    int at = 0;
    for (;;) {
        const int end = all.indexOf("\r\n\r\n", at);
        if (end < 0)
            return all.size() - at > kMaxHeadBytes ? bad("reply headers too long") : p;
        const QList<QByteArray> lines = all.mid(at, end - at).split('\n');
        const QByteArray status_line = lines.value(0).trimmed();
        const QList<QByteArray> parts = status_line.split(' ');
        bool ok = false;
        const int status = parts.value(1).toInt(&ok);
        if (!status_line.startsWith("HTTP/1.") || parts.size() < 2 || !ok || status < 100 || status > 999)
            return bad("not an HTTP reply");
        at = end + 4;
        // An interim reply (100 Continue and the like) precedes the real one.
        if (status < 200 && status != 101)
            continue;
        p.head_done = true;
        p.status = status;
        p.reason = status_line.mid(parts[0].size() + parts[1].size() + 2);
        qint64 length = -1;
        bool chunked = false;
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const int colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (name == "content-length") {
                length = value.toLongLong(&ok);
                if (!ok || length < 0)
                    return bad("bad Content-Length");
            } else if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
                chunked = true;
            }
        }
        if (status == 204 || status == 304) {
            p.state = ReplyParse::Done;
            return p;
        }
        if (chunked) {
            int c = at;
            for (;;) {
                const int eol = all.indexOf("\r\n", c);
                if (eol < 0)
                    return p;
                const QByteArray size_text = all.mid(c, eol - c).split(';').value(0).trimmed();
                const qint64 size = size_text.toLongLong(&ok, 16);
                if (!ok || size < 0)
                    return bad("bad chunk size");
                if (p.body.size() + size > kMaxBodyBytes)
                    return bad("reply body too long");
                if (size == 0) {
                    // Trailers, if any, end with an empty line.
                    if (all.indexOf("\r\n\r\n", eol) < 0)
                        return p;
                    p.state = ReplyParse::Done;
                    return p;
                }
                if (all.size() < eol + 2 + size + 2)
                    return p;
                p.body += all.mid(eol + 2, int(size));
                c = int(eol + 2 + size + 2);
            }
        }
        if (length >= 0) {
            if (length > kMaxBodyBytes)
                return bad("reply body too long");
            if (all.size() - at < length)
                return p;
            p.body = all.mid(at, int(length));
            p.state = ReplyParse::Done;
            return p;
        }
        if (all.size() - at > kMaxBodyBytes)
            return bad("reply body too long");
        p.until_close = true;
        p.body = all.mid(at);
        return p;
    }
}

// One GET in a thread of its own: the caller's thread only waits, so none of
// its queued events (a second srv() of a site worker, say) run in the middle.
// A plain socket, one connection per request, closed after it: Qt's own HTTP
// client sends a GET again when a connection closes before the answer, and a
// run must never reach the programmer twice.
class RequestRunner : public QThread {
public:
    explicit RequestRunner(const QUrl& url) : url_(url) {}
    RequestResult result{-1, QString()};

protected:
    void run() override
    {
        const auto t0 = steady::now();
        const auto deadline = t0 + std::chrono::milliseconds(kRequestWaitMs);
        const QString url_text = url_.toString();
        QByteArray body;
        std::optional<Failure> failure;
        const bool finished = exchange(deadline, &body, &failure);

        if (failure) {
            const QString msg = QStringLiteral("error: ") + QString::number(failure->code) + QStringLiteral(":")
                + failure->text + QStringLiteral(" for ") + url_text;
            qCritical().noquote() << msg;
            result = {-1, msg};
            return;
        }
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - t0).count();
        if (!finished || ms > kRequestLateMs) {
            const QString msg = QStringLiteral("Request timed out (%1) for ").arg(ms) + url_text;
            qCritical().noquote() << msg;
            result = {-1, msg};
            return;
        }
        qDebug().noquote().nospace() << "elapsed: " << ms;
        qDebug().noquote().nospace() << "query: " << url_text;
        qDebug().noquote().nospace() << "ack: " << body;
        result = {0, QString::fromUtf8(body)};
    }

private:
    // False when the deadline came first; `failure` set on an error.
    bool exchange(steady::time_point deadline, QByteArray* body, std::optional<Failure>* failure)
    {
        if (url_.scheme() != QLatin1String("http")) {
            *failure = Failure{QNetworkReply::ProtocolUnknownError,
                               QStringLiteral("Protocol \"%1\" is unknown").arg(url_.scheme())};
            return true;
        }
        QList<QHostAddress> addresses;
        if (!resolve(deadline, &addresses, failure))
            return false;
        if (*failure)
            return true;
        QTcpSocket sock;
        // Each address in turn, as the socket would do with the name itself.
        for (int i = 0;; ++i) {
            sock.connectToHost(addresses[i], quint16(url_.port(80)));
            if (sock.waitForConnected(int(std::max<qint64>(ms_left(deadline), 1))))
                break;
            if (sock.error() == QAbstractSocket::SocketTimeoutError || ms_left(deadline) <= 0)
                return false;
            if (i + 1 == addresses.size()) {
                *failure = socket_failure(sock, url_);
                return true;
            }
            sock.abort();
        }
        QByteArray target = url_.path(QUrl::FullyEncoded).toLatin1();
        if (target.isEmpty())
            target = "/";
        if (url_.hasQuery())
            target += '?' + url_.query(QUrl::FullyEncoded).toLatin1();
        sock.write("GET " + target + " HTTP/1.1\r\nHost: " + url_.authority(QUrl::FullyEncoded).toLatin1()
                   + "\r\nConnection: close\r\n\r\n");

        QByteArray in;
        for (;;) {
            in += sock.readAll();
            const ReplyParse p = parse_reply(in);
            if (p.state == ReplyParse::Bad) {
                *failure = Failure{QNetworkReply::ProtocolFailure, p.fault};
                return true;
            }
            if (p.head_done && (p.status < 200 || p.status > 299)) {
                *failure = Failure{http_error_code(p.status),
                                   QStringLiteral("Error transferring %1 - server replied: %2")
                                       .arg(url_.toString(), QString::fromLatin1(p.reason))};
                return true;
            }
            if (p.state == ReplyParse::Done) {
                *body = p.body;
                return true;
            }
            if (sock.state() != QAbstractSocket::ConnectedState) {
                // Closed: the end of a body without a length, otherwise an answer cut short.
                if (p.until_close && sock.error() == QAbstractSocket::RemoteHostClosedError) {
                    *body = p.body;
                    return true;
                }
                *failure = sock.error() == QAbstractSocket::UnknownSocketError
                    ? Failure{QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed")}
                    : socket_failure(sock, url_);
                return true;
            }
            const qint64 left = ms_left(deadline);
            if (left <= 0)
                return false;
            if (!sock.waitForReadyRead(int(left)) && sock.state() == QAbstractSocket::ConnectedState
                && sock.bytesAvailable() == 0) {
                if (sock.error() == QAbstractSocket::SocketTimeoutError || ms_left(deadline) <= 0)
                    return false;
                *failure = socket_failure(sock, url_);
                return true;
            }
        }
    }

    // The host's addresses. A name is looked up within the deadline (false when
    // it passed): the socket's own wait for a connection resolves a name with
    // no limit at all, for as long as the resolver takes.
    bool resolve(steady::time_point deadline, QList<QHostAddress>* addresses, std::optional<Failure>* failure)
    {
        const QString host = url_.host();
        QHostAddress literal;
        if (literal.setAddress(host)) {
            *addresses = {literal};
            return true;
        }
        // On a thread of its own: an event loop here would run the worker's
        // queued calls in the middle of a request. A stalled lookup is left to
        // end by itself.
        auto promise = std::make_shared<std::promise<QHostInfo>>();
        std::future<QHostInfo> result = promise->get_future();
        std::thread([host, promise] { promise->set_value(QHostInfo::fromName(host)); }).detach();
        if (result.wait_until(deadline) != std::future_status::ready)
            return false;
        const QHostInfo info = result.get();
        *addresses = info.addresses();
        if (info.error() != QHostInfo::NoError || addresses->isEmpty())
            *failure = Failure{QNetworkReply::HostNotFoundError, QStringLiteral("Host %1 not found").arg(host)};
        return true;
    }

    QUrl url_;
};

bool valid_host_name(const QString& host)
{
    if (host.isEmpty() || host.size() > 253)
        return false;
    const QStringList labels = host.split(QLatin1Char('.'));
    for (const QString& l : labels) {
        if (l.isEmpty() || l.size() > 63 || l.startsWith(QLatin1Char('-')) || l.endsWith(QLatin1Char('-')))
            return false;
        for (QChar c : l) {
            const ushort u = c.unicode();
            const bool ok = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-'
                || u == '_';
            if (!ok)
                return false;
        }
    }
    return true;
}

bool parse_port(const QString& text, int* port)
{
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    const int p = text.toInt();
    if (p < 1 || p > 65535)
        return false;
    *port = p;
    return true;
}

QString current_peer()
{
    if (wd_instance)
        return wd_instance->peer();
    // The getters keep no state, so any instance gives the same answer.
    return HmWitchDoctor().peer();
}

QJsonObject body_object(const QString& body)
{
    return QJsonDocument::fromJson(body.toUtf8()).object();
}

QString site_path(const QString& site, const char* tail)
{
    return QStringLiteral("/api/v1/json/device/") + QString::fromLatin1(QUrl::toPercentEncoding(site))
        + QString::fromLatin1(tail);
}

}  // namespace

RequestResult request(const QUrl& url)
{
    RequestRunner runner(url);
    runner.start();
    // The runner bounds itself by its 3000 ms timer.
    runner.wait();
    return runner.result;
}

bool parse_peer(const QString& peer, QString* host, int* port, QString* why)
{
    auto refuse = [&](const char* reason) {
        if (why)
            *why = QStringLiteral("invalid programmer address \"%1\": %2").arg(peer, QString::fromLatin1(reason));
        return false;
    };
    // QHostAddress trims white space, so "[::\t]" would pass as "::" and then
    // make no usable URL.
    for (QChar c : peer)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return refuse("white space or a control character in the address");
    QString h;
    int p = -1;
    if (peer.startsWith(QLatin1Char('['))) {
        const int close = peer.indexOf(QLatin1Char(']'));
        if (close < 0)
            return refuse("unclosed '['");
        h = peer.mid(1, close - 1);
        QHostAddress a;
        if (!a.setAddress(h) || a.protocol() != QAbstractSocket::IPv6Protocol || h.contains(QLatin1Char('%')))
            return refuse("not an IPv6 address inside brackets");
        const QString rest = peer.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')) || !parse_port(rest.mid(1), &p))
                return refuse("expected host[:port] with a port from 1 to 65535");
        }
        h = QLatin1Char('[') + h + QLatin1Char(']');
    } else {
        const int colons = peer.count(QLatin1Char(':'));
        if (colons > 1)
            return refuse("expected host[:port] (an IPv6 address goes in brackets)");
        h = colons ? peer.left(peer.indexOf(QLatin1Char(':'))) : peer;
        if (colons && !parse_port(peer.mid(peer.indexOf(QLatin1Char(':')) + 1), &p))
            return refuse("expected host[:port] with a port from 1 to 65535");
        if (!valid_host_name(h))
            return refuse("expected host[:port] with a host name or address");
    }
    if (host)
        *host = h;
    if (port)
        *port = p;
    return true;
}

QUrl endpoint_url(const QString& path, const QString& query, QString* why)
{
    QString host;
    int port = -1;
    QString fault;
    if (!parse_peer(current_peer(), &host, &port, &fault)) {
        if (why)
            *why = fault;
        return QUrl();
    }
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.size() - 2);
    url.setHost(host);
    if (port > 0)
        url.setPort(port);
    url.setPath(path);
    if (!query.isEmpty())
        url.setQuery(query);
    if (!url.isValid() && why)
        *why = QStringLiteral("invalid programmer address \"%1\": %2").arg(current_peer(), url.errorString());
    return url;
}

QUrl conf_url(QString* why) { return endpoint_url(QStringLiteral("/api/v1/json/device/conf"), QString(), why); }
QUrl status_url(const QString& site, QString* why) { return endpoint_url(site_path(site, "/status"), QString(), why); }
QUrl opinfo_url(const QString& site, QString* why) { return endpoint_url(site_path(site, "/opinfo"), QString(), why); }

QUrl run_url(const QString& site, qint16 mask, QString* why)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("mask"), QString::number(mask));
    return endpoint_url(site_path(site, "/run/0"), q.toString(QUrl::FullyEncoded), why);
}

namespace {
// A refused address makes no request; the caller sees an ordinary failure.
RequestResult request_or_refuse(const QUrl& url, const QString& why)
{
    if (!url.isValid()) {
        qCritical().noquote() << why;
        return {-1, why};
    }
    return request(url);
}
}  // namespace

namespace {
std::optional<int> json_integer(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::floor(d) != d || d < double(INT_MIN) || d > double(INT_MAX))
        return std::nullopt;
    return int(d);
}
}  // namespace

int socket_code(const QJsonValue& value) { return json_integer(value).value_or(-1); }

DeviceConf parse_conf(const QString& body, QStringList* not_text)
{
    DeviceConf conf;
    const QJsonObject o = body_object(body);
    for (auto it = o.begin(); it != o.end(); ++it) {
        // Anything but a JSON string enters as empty text.
        const QString v = it.value().toString();
        if (not_text && !it.value().isString())
            not_text->append(it.key());
        qDebug().noquote().nospace() << it.key() << " -> " << v;
        conf.insert(it.key(), v);
    }
    return conf;
}

std::optional<int> parse_status(const QString& body)
{
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8());
    if (!doc.isObject())
        return std::nullopt;
    return json_integer(doc.object().value(QStringLiteral("status")));
}

QMap<int, int> parse_opinfo(const QString& body)
{
    // JSON objects come back in text order (S1, S10, S2, ...): a code goes by
    // its key to its own socket, and a socket that is not listed stays without
    // one. Member order only counts when no key names a socket.
    const QJsonObject o = body_object(body);
    QMap<int, int> by_socket;
    static const QRegularExpression socket_key(QStringLiteral("^S([1-9][0-9]{0,3})$"));
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QRegularExpressionMatch m = socket_key.match(it.key());
        if (m.hasMatch())
            by_socket.insert(m.captured(1).toInt(), socket_code(it.value()));
    }
    if (!by_socket.isEmpty())
        return by_socket;
    int n = 0;
    for (auto it = o.begin(); it != o.end(); ++it)
        by_socket.insert(++n, socket_code(it.value()));
    return by_socket;
}

namespace {
// One endpoint: request the built URL, then parse the body; `failed` stands
// for the value when there is no answer.
template <typename T, typename Parse>
std::pair<int, T> fetch(const QUrl& url, const QString& why, T failed, Parse parse)
{
    const RequestResult r = request_or_refuse(url, why);
    if (r.first != 0)
        return {r.first, std::move(failed)};
    return {0, parse(r.second)};
}
}  // namespace

ConfResult device_conf_(QStringList* not_text)
{
    QString why;
    const QUrl url = conf_url(&why);
    return fetch(url, why, DeviceConf(), [not_text](const QString& body) { return parse_conf(body, not_text); });
}

StatusResult device_status(const QString& site)
{
    QString why;
    const QUrl url = status_url(site, &why);
    const RequestResult r = request_or_refuse(url, why);
    if (r.first != 0)
        return {r.first, 0};
    const std::optional<int> status = parse_status(r.second);
    if (!status) {
        // Neither running nor ended: the job's state is unknown.
        qCritical().noquote() << QStringLiteral("status reply without an integer status (%1) for ")
                                         .arg(r.second.left(kBodyShownChars))
                + url.toString();
        return {-1, 0};
    }
    return {0, *status};
}

OpinfoResult device_opinfo(const QString& site)
{
    QString why;
    const QUrl url = opinfo_url(site, &why);
    return fetch(url, why, SocketCodes(), [](const QString& body) { return SocketCodes(parse_opinfo(body)); });
}

RunResult device_run(const QString& site, qint16 mask, QString* body)
{
    QString why;
    const QUrl url = run_url(site, mask, &why);
    return fetch(url, why, false, [body](const QString& text) {
        if (body)
            *body = text;
        return text.trimmed() == QLatin1String("pass");
    });
}
