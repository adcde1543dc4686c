#pragma once
// One HTTP/1.1 exchange on a plain socket: a connection of its own, closed
// after it. Qt's own HTTP client sends a request again when a kept-alive
// connection closes before the answer; a programming run or a measurement must
// reach its peer exactly once.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <optional>

struct HttpRequest {
    QUrl url;  // http only
    QByteArray method = "GET";
    // Sent after "Host" and before "Connection: close", in this order.
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
};

// What an exchange came to; `code` and `text` follow the network layer's own
// numbering (QNetworkReply::NetworkError) so the messages read as Qt's do.
struct HttpFailure {
    int code = 0;
    QString text;
};

// Blocks the calling thread (no event loop) until the answer, a failure or
// the deadline; a host name is looked up within the deadline too. False when
// the deadline came first; otherwise `failure` is set on an error (a status
// outside 200-299 included) or `body` holds the answer's body.
bool http_exchange(const HttpRequest& request, std::chrono::steady_clock::time_point deadline, QByteArray* body,
                   std::optional<HttpFailure>* failure);
