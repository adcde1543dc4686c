/*
 * Builds the programmer's URLs from the current address, sends each as one blocking GET and parses
 * the reply. The device functions share one path: a URL builder, request_or_refuse(), then a
 * parser. The first value of a result is 0 when an answer was read and -1 when there was none to
 * use. A bad address travels as an invalid QUrl with its reason in `why`, so callers handle it
 * like a failed request.
 */
#include "requests.h"

#include <QRegularExpression>

#include <QJsonDocument>
#include <QJsonObject>
#include <QHostAddress>
#include <QThread>
#include <QUrlQuery>
#include <QtDebug>
#include <chrono>
#include <algorithm>
#include <climits>
#include <cmath>

#include "hmwitchdoctor.h"
#include "http_exchange.h"

namespace {

using steady = std::chrono::steady_clock;

// One GET in a thread of its own: the caller's thread only waits, so none of
// its queued events (a second srv() of a site worker, say) run in the middle.
// A plain socket, one connection per request (http_exchange): a run must
// never reach the programmer twice.
class RequestRunner : public QThread {
public:
    explicit RequestRunner(const QUrl& url) : url_(url) {}
    // Starts as a failure, so only a completed exchange can turn it into an answer. request()
    // reads it after wait() has returned, so it needs no lock.
    RequestResult result{-1, QString()};

protected:
    void run() override
    {
        const auto t0 = steady::now();
        const auto deadline = t0 + std::chrono::milliseconds(kRequestWaitMs);
        const QString url_text = url_.toString();
        HttpRequest get;
        get.url = url_;
        QByteArray body;
        std::optional<HttpFailure> failure;
        const bool finished = http_exchange(get, deadline, &body, &failure);

        if (failure) {
            const QString msg = QStringLiteral("error: ") + QString::number(failure->code) + QStringLiteral(":")
                + failure->text + QStringLiteral(" for ") + url_text;
            qCritical().noquote() << msg;
            result = {-1, msg};
            return;
        }
        const qint64 ms = std::chrono::duration_cast<std::chrono::milliseconds>(steady::now() - t0).count();
        // A complete reply that took longer than kRequestLateMs is dropped as well. A caller that
        // gets -1 therefore can't conclude that the programmer did nothing.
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
    QUrl url_;
};

// Checks the DNS lengths, 253 for the name and 63 for a label, and also lets underscores through.
// Empty labels are refused, so "a..b" and a name with a trailing dot fail. A dotted IPv4 address
// passes as labels made of digits.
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
    // Five characters at most keep toInt() from overflowing, and the digit check below shuts out
    // signs and spaces. "00080" is accepted as 80, while "65536" fails the range check. `port` is
    // written only on success.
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

// A body that is not a JSON object gives an empty object here. parse_conf() and parse_opinfo()
// then return empty maps, and their callers still report 0 because an answer did arrive.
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

// Splits host[:port]: "prog:8080" gives "prog" and 8080, and "prog" alone gives port -1. `host`
// and `port` are written only when the whole address is good, `why` only when it is refused, and
// each of the three may be null.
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
        // In "[::]" the closing bracket is at index 3, so two characters are taken and "::"
        // remains.
        h = peer.mid(1, close - 1);
        QHostAddress a;
        // setAddress() also accepts IPv4 text and IPv6 scope suffixes, hence the extra checks on
        // the protocol and the percent sign.
        if (!a.setAddress(h) || a.protocol() != QAbstractSocket::IPv6Protocol || h.contains(QLatin1Char('%')))
            return refuse("not an IPv6 address inside brackets");
        const QString rest = peer.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')) || !parse_port(rest.mid(1), &p))
                return refuse("expected host[:port] with a port from 1 to 65535");
        }
        // The brackets go back on so that endpoint_url() can tell an IPv6 address from a host
        // name.
        h = QLatin1Char('[') + h + QLatin1Char(']');
    } else {
        const int colons = peer.count(QLatin1Char(':'));
        if (colons > 1)
            return refuse("expected host[:port] (an IPv6 address goes in brackets)");
        h = colons ? peer.left(peer.indexOf(QLatin1Char(':'))) : peer;
        // A trailing colon is an error, not a missing port: "prog:" leaves an empty text, which
        // parse_port() refuses.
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
    // setHost() gets the bare IPv6 address; QUrl adds the brackets itself when it writes the URL
    // as text.
    if (host.startsWith(QLatin1Char('[')))
        host = host.mid(1, host.size() - 2);
    url.setHost(host);
    // An address without a port leaves -1 here, and the URL then carries no port.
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
    // The mask is signed, so a mask with the top bit set goes out as a negative number: socket 16
    // alone is sent as -32768.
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
    // The range is checked before the cast, because converting a double that does not fit into int
    // is undefined. 3.0 becomes 3, while 3.5 gives no value, and neither do the text "3" or
    // `true`, which fail the type check above.
    if (!std::isfinite(d) || std::floor(d) != d || d < double(INT_MIN) || d > double(INT_MAX))
        return std::nullopt;
    return int(d);
}
}  // namespace

// Device passes a socket only on code 0, so a code that can't be read becomes -1 and never counts
// as a pass. Device::report() uses the same -1 for cells without a code.
int socket_code(const QJsonValue& value) { return json_integer(value).value_or(-1); }

DeviceConf parse_conf(const QString& body, QStringList* not_text)
{
    DeviceConf conf;
    const QJsonObject o = body_object(body);
    for (auto it = o.begin(); it != o.end(); ++it) {
        // Anything but a JSON string enters as empty text.
        const QString v = it.value().toString();
        // The stored empty text looks the same for a real "" and for a number or null, so the key
        // is listed to let the caller tell them apart.
        if (not_text && !it.value().isString())
            not_text->append(it.key());
        qDebug().noquote().nospace() << it.key() << " -> " << v;
        conf.insert(it.key(), v);
    }
    return conf;
}

std::optional<int> parse_status(const QString& body)
{
    // Does not go through a default value: Device::poll_job() takes any status other than 1 as the
    // end of the job, so a missing or unreadable status must stay distinct from 0.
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
    // At most four digits with no leading zero, so toInt() can't overflow and keys such as "S0" or
    // "S01" name no socket.
    static const QRegularExpression socket_key(QStringLiteral("^S([1-9][0-9]{0,3})$"));
    for (auto it = o.begin(); it != o.end(); ++it) {
        const QRegularExpressionMatch m = socket_key.match(it.key());
        if (m.hasMatch())
            by_socket.insert(m.captured(1).toInt(), socket_code(it.value()));
    }
    // One key that names a socket is enough to drop the others: {"S3":0,"x":5} gives only socket 3
    // with code 0.
    if (!by_socket.isEmpty())
        return by_socket;
    // Numbers the members from 1 in key order, not in the order they were sent: {"b":0,"a":7}
    // gives socket 1 code 7 and socket 2 code 0.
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
    // The error text in r.second is not passed on; it was logged where the failure arose.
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
    // The 0 in second place is only a filler, and read alone it would look like an ended job, so
    // callers must check the first value.
    if (r.first != 0)
        return {r.first, 0};
    const std::optional<int> status = parse_status(r.second);
    if (!status) {
        // Neither running nor ended: the job's state is unknown.
        qCritical().noquote() << QStringLiteral("status reply without an integer status (%1) for ")
                                         .arg(r.second.left(kBodyShownChars))
                + url.toString();
        // The same code as for a lost request, so Device::poll_job() counts this reply as a failed
        // poll and asks again until its limit is reached.
        return {-1, 0};
    }
    return {0, *status};
}

OpinfoResult device_opinfo(const QString& site)
{
    QString why;
    const QUrl url = opinfo_url(site, &why);
    // An answer without codes is an empty map inside a set optional, whereas no answer leaves the
    // optional unset.
    return fetch(url, why, SocketCodes(), [](const QString& body) { return SocketCodes(parse_opinfo(body)); });
}

RunResult device_run(const QString& site, qint16 mask, QString* body)
{
    QString why;
    const QUrl url = run_url(site, mask, &why);
    // `body` receives the untrimmed reply, and only when there was one; after a failed request it
    // keeps what the caller put in. The run counts as accepted only if the whole trimmed text is
    // "pass" in lower case, so "PASS" or a longer sentence is a refusal.
    return fetch(url, why, false, [body](const QString& text) {
        if (body)
            *body = text;
        return text.trimmed() == QLatin1String("pass");
    });
}
