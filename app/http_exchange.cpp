#include "http_exchange.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkReply>
#include <QTcpSocket>
#include <algorithm>
#include <future>
#include <memory>
#include <thread>

namespace {

using steady = std::chrono::steady_clock;

constexpr int kMaxHeadBytes = 64 * 1024;        // status line and headers
constexpr int kMaxBodyBytes = 8 * 1024 * 1024;   // a reply body

qint64 ms_left(steady::time_point deadline)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now()).count();
}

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

HttpFailure socket_failure(const QTcpSocket& s, const QUrl& url)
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

// The host's addresses. A name is looked up within the deadline (false when
// it passed): the socket's own wait for a connection resolves a name with
// no limit at all, for as long as the resolver takes.
bool resolve(const QUrl& url, steady::time_point deadline, QList<QHostAddress>* addresses, std::optional<HttpFailure>* failure)
{
    const QString host = url.host();
    QHostAddress literal;
    if (literal.setAddress(host)) {
        *addresses = {literal};
        return true;
    }
    // On a thread of its own: an event loop here would run the caller's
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
        *failure = HttpFailure{QNetworkReply::HostNotFoundError, QStringLiteral("Host %1 not found").arg(host)};
    return true;
}

}  // namespace

bool http_exchange(const HttpRequest& request, steady::time_point deadline, QByteArray* body,
                   std::optional<HttpFailure>* failure)
{
    const QUrl& url = request.url;
    if (url.scheme() != QLatin1String("http")) {
        *failure = HttpFailure{QNetworkReply::ProtocolUnknownError,
                               QStringLiteral("Protocol \"%1\" is unknown").arg(url.scheme())};
        return true;
    }
    QList<QHostAddress> addresses;
    if (!resolve(url, deadline, &addresses, failure))
        return false;
    if (*failure)
        return true;
    QTcpSocket sock;
    // Each address in turn, as the socket would do with the name itself.
    for (int i = 0;; ++i) {
        sock.connectToHost(addresses[i], quint16(url.port(80)));
        if (sock.waitForConnected(int(std::max<qint64>(ms_left(deadline), 1))))
            break;
        if (sock.error() == QAbstractSocket::SocketTimeoutError || ms_left(deadline) <= 0)
            return false;
        if (i + 1 == addresses.size()) {
            *failure = socket_failure(sock, url);
            return true;
        }
        sock.abort();
    }
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray head =
        request.method + ' ' + target + " HTTP/1.1\r\nHost: " + url.authority(QUrl::FullyEncoded).toLatin1() + "\r\n";
    for (const auto& h : request.headers)
        head += h.first + ": " + h.second + "\r\n";
    sock.write(head + "Connection: close\r\n\r\n" + request.body);

    QByteArray in;
    for (;;) {
        in += sock.readAll();
        const ReplyParse p = parse_reply(in);
        if (p.state == ReplyParse::Bad) {
            *failure = HttpFailure{QNetworkReply::ProtocolFailure, p.fault};
            return true;
        }
        if (p.head_done && (p.status < 200 || p.status > 299)) {
            *failure = HttpFailure{http_error_code(p.status),
                                   QStringLiteral("Error transferring %1 - server replied: %2")
                                       .arg(url.toString(), QString::fromLatin1(p.reason))};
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
                ? HttpFailure{QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed")}
                : socket_failure(sock, url);
            return true;
        }
        const qint64 left = ms_left(deadline);
        if (left <= 0)
            return false;
        if (!sock.waitForReadyRead(int(left)) && sock.state() == QAbstractSocket::ConnectedState
            && sock.bytesAvailable() == 0) {
            if (sock.error() == QAbstractSocket::SocketTimeoutError || ms_left(deadline) <= 0)
                return false;
            *failure = socket_failure(sock, url);
            return true;
        }
    }
}
