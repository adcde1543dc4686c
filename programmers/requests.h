#pragma once
// Client side of the programmers' HTTP JSON service: one synchronous GET and
// the four endpoints built on it. No state between calls; call them from
// worker threads only (each blocks for up to about three seconds).
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>
#include <optional>
#include <utility>

// (0, body) on a reply in time, (-1, message) otherwise.
using RequestResult = std::pair<int, QString>;
using DeviceConf = QMap<QString, QString>;
using SocketCodes = std::optional<QList<int>>;

using ConfResult = std::pair<int, DeviceConf>;
using StatusResult = std::pair<int, int>;
using OpinfoResult = std::pair<int, SocketCodes>;
using RunResult = std::pair<int, bool>;

// A reply later than this counts as timed out ...
constexpr int kRequestLateMs = 2000;
// ... and the wait for one ends here.
constexpr int kRequestWaitMs = 3000;

RequestResult request(const QUrl& url);

ConfResult device_conf_();
StatusResult device_status(const QString& site);
OpinfoResult device_opinfo(const QString& site);
RunResult device_run(const QString& site, qint16 mask);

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
DeviceConf parse_conf(const QString& body);
int parse_status(const QString& body);
QList<int> parse_opinfo(const QString& body);
// What an opinfo value means: its integer, or -1 (no code) when it is not one.
int socket_code(const QJsonValue& value);
