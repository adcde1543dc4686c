#pragma once
// Client side of the programmers' HTTP JSON service: one synchronous GET and
// the four endpoints built on it. No state between calls; call them from
// worker threads only (each blocks for up to about three seconds).
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>
#include <utility>

// (0, body) on a reply in time, (-1, message) otherwise.
using RequestResult = std::pair<int, QString>;
using DeviceConf = QMap<QString, QString>;
// Socket number (1 = "S1") to that socket's code; a socket opinfo does not
// list has no entry.
using SocketCodes = std::optional<QMap<int, int>>;

using ConfResult = std::pair<int, DeviceConf>;
using StatusResult = std::pair<int, int>;
using OpinfoResult = std::pair<int, SocketCodes>;
using RunResult = std::pair<int, bool>;

// A reply later than this counts as timed out ...
constexpr int kRequestLateMs = 2000;
// ... and the wait for one ends here.
constexpr int kRequestWaitMs = 3000;

// A reply body shown to the operator or in a log line is cut to this length.
constexpr int kBodyShownChars = 80;

RequestResult request(const QUrl& url);

// `not_text`, when given, receives the keys whose values were not JSON strings
// (they enter the map as empty text).
ConfResult device_conf_(QStringList* not_text = nullptr);
// A reply that is not a JSON object with an integer "status" is a failure.
StatusResult device_status(const QString& site);
OpinfoResult device_opinfo(const QString& site);
// Accepted when the body, white space trimmed, is "pass"; `body` receives the
// reply body whatever it says.
RunResult device_run(const QString& site, qint16 mask, QString* body = nullptr);

// The programmers' address must be host[:port]: a host name, an IPv4 address
// or a bracketed IPv6 address. Returns false (with the reason) otherwise.
bool parse_peer(const QString& peer, QString* host, int* port, QString* why);

// The URL of an endpoint on the configured address; invalid (and `why` set)
// when the address is not host[:port].
QUrl endpoint_url(const QString& path, const QString& query, QString* why);
QUrl conf_url(QString* why = nullptr);
QUrl status_url(const QString& site, QString* why = nullptr);
QUrl opinfo_url(const QString& site, QString* why = nullptr);
QUrl run_url(const QString& site, qint16 mask, QString* why = nullptr);

// Parsers of the reply bodies, apart from the transport.
DeviceConf parse_conf(const QString& body, QStringList* not_text = nullptr);
// The integer member "status" of a JSON object; none when there is no such member.
std::optional<int> parse_status(const QString& body);
// Keys "S<n>" place each code on socket n (other keys are then ignored);
// without any such key, the members in key order stand for S1, S2, ...
QMap<int, int> parse_opinfo(const QString& body);
// What an opinfo value means: its integer, or -1 (no code) when it is not one.
int socket_code(const QJsonValue& value);
