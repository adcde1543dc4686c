#include "hmvision.h"

#include <QBuffer>
#include <QDebug>
#include <QEventLoop>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QThread>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>

#include "eye.h"
#include "hmwitchdoctor.h"
#include "http_exchange.h"
#include "kv_db.h"

HmVision* vision_instance = nullptr;

namespace {
const QString kInstallMessage =
    QStringLiteral("There is an error while processing image;\nPlease install Quorlan brevix-kvcv first.");

QByteArray encode(const QPixmap& pm, const char* format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    pm.toImage().save(&buffer, format);
    return bytes;
}

// The alignment moves by -x and -y truncated to 16 bits: anything else is no measurement.
bool usable(const QVariantList& r)
{
    for (int i = 1; i < r.size(); ++i)
        if (!std::isfinite(r[i].toDouble()))
            return false;
    for (int i = 1; i <= 2; ++i) {
        const double step = std::trunc(-r[i].toDouble());
        if (step < -32768.0 || step > 32767.0)
            return false;
    }
    return true;
}
}  // namespace

QByteArray vision_body(const QByteArray& capture, const QByteArray& templ, const QString& processor,
                       const QString& unique)
{
    const QByteArray crlf("\r\n");
    const QByteArray sep = QByteArray("--margin") + crlf;
    QByteArray body;
    body += sep;
    body += "Content-Disposition: form-data; name=\"processor\"" + crlf + crlf;
    body += processor.toUtf8() + crlf;
    body += sep;
    body += "Content-Disposition: form-data; name=\"unique\"" + crlf + crlf;
    body += unique.toUtf8() + crlf;
    body += sep;
    body += "Content-Disposition: form-data; name=\"capture\"; filename=\"capture.jpg\"" + crlf;
    body += "Content-Type: image/jpeg" + crlf + crlf;
    body += capture + crlf;
    body += sep;
    body += "Content-Disposition: form-data; name=\"template\"; filename=\"template.jpg\"" + crlf;
    body += "Content-Type: image/jpeg" + crlf + crlf;
    body += templ + crlf;
    body += QByteArray("--margin--") + crlf;
    return body;
}

QString post(QUrl url, QByteArray capture, QByteArray templ, QString processor, QString unique, int timeout_ms)
{
    HttpRequest request;
    request.url = url;
    request.method = "POST";
    request.body = vision_body(capture, templ, processor, unique);
    request.headers = {{"Content-Type", "multipart/form-data; boundary=margin"},
                       {"Content-Length", QByteArray::number(request.body.size())}};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);

    // One measurement is one POST: sent on a connection of its own by a plain
    // exchange, which never sends it again. The exchange blocks, so it runs on
    // a thread of its own while this thread's events go on in a local loop.
    QByteArray body;
    std::optional<HttpFailure> failure;
    bool answered = false;
    QThread* exchange = QThread::create([&] { answered = http_exchange(request, deadline, &body, &failure); });
    QEventLoop loop;
    QObject::connect(exchange, &QThread::finished, &loop, &QEventLoop::quit);
    exchange->start();
    // The exchange ends by itself at the deadline.
    if (!exchange->isFinished())
        loop.exec();
    exchange->wait();
    delete exchange;

    if (answered && !failure)
        return QString::fromUtf8(body);
    const int code = failure ? failure->code : int(QNetworkReply::OperationCanceledError);
    const QString why = failure ? failure->text : QStringLiteral("no complete reply within %1 ms").arg(timeout_ms);
    qDebug().noquote() << "error: " + QString::number(code) + "/" + why;
    qDebug("throwing error;");
    return QString();
}

HmVision::HmVision(QObject* parent) : QObject(parent)
{
    result_ = QVariantList{false, 0.0, 0.0, 0.0, 0.0};
    QPixmap placeholder(200, 200);
    placeholder.fill(QColor(0, 0, 20));
    templ_ = placeholder;
}

QVariant HmVision::element(int i)
{
    std::lock_guard<std::mutex> lock(data_mutex_);
    return i < result_.size() ? result_[i] : QVariant();
}

double HmVision::get_x() { return element(1).toDouble(); }
double HmVision::get_y() { return element(2).toDouble(); }
double HmVision::get_a() { return element(3).toDouble(); }
bool HmVision::get_r() { return element(0).toBool(); }
double HmVision::get_q() { return element(4).toDouble(); }
int HmVision::width() { return width_; }
int HmVision::height() { return height_; }
void HmVision::setWidth(int w) { width_ = w; }
void HmVision::setHeight(int h) { height_ = h; }

QVariantList HmVision::result()
{
    std::lock_guard<std::mutex> lock(data_mutex_);
    return result_;
}

QPixmap HmVision::templ()
{
    std::lock_guard<std::mutex> lock(data_mutex_);
    return templ_;
}

void HmVision::set_result(const QVariantList& r)
{
    std::lock_guard<std::mutex> lock(data_mutex_);
    result_ = r;
}

void HmVision::set_templ(const QPixmap& t)
{
    std::lock_guard<std::mutex> lock(data_mutex_);
    templ_ = t;
}

QVariantList HmVision::calc()
{
    try {
        const QPixmap frame = eye_instance ? eye_instance->snap() : QPixmap();
        const QByteArray capture = encode(frame, "jpg");
        const QByteArray templ_bytes = encode(templ(), "jpg");
        set_result(QVariantList());

        const QString host = HmWitchDoctor::kvcv();
        const QUrl url(QStringLiteral("http://") + host + QStringLiteral("/scenarios") + QStringLiteral("/socket_cell"));
        const QString reply = post(url, capture, templ_bytes, QStringLiteral("Siraitia grosvenorii"),
                                   QStringLiteral("id"), post_timeout_ms_);
        qDebug().noquote() << "ack: " + reply;
        if (reply.isEmpty()) {
            qCritical().noquote() << kInstallMessage;
            emit errorFound(kInstallMessage);
            return QVariantList();
        }

        const QJsonObject o = QJsonDocument::fromJson(reply.toUtf8()).object();
        const QJsonObject offset = o.value(QStringLiteral("offset")).toObject();
        QVariantList r;
        r << o.value(QStringLiteral("result")).toBool() << offset.value(QStringLiteral("x")).toDouble()
          << offset.value(QStringLiteral("y")).toDouble() << o.value(QStringLiteral("angle")).toDouble()
          << o.value(QStringLiteral("quality")).toDouble();
        if (!usable(r)) {
            // Not finite or beyond a 16-bit move: a failed measurement, never a move.
            const QString text = QStringLiteral("Unusable vision result: ") + reply;
            qCritical().noquote() << text;
            emit errorFound(text);
            return QVariantList();
        }
        set_result(r);
        emit aChanged();
        emit xChanged();
        emit yChanged();
        emit qChanged();
        emit rChanged();
        return r;
    } catch (const std::exception& e) {
        qDebug() << e.what();
        set_result(QVariantList());
        return QVariantList();
    }
}

void HmVision::save()
{
    qDebug("saving template.");
    const QPixmap frame = eye_instance ? eye_instance->snap() : QPixmap();
    const int w = width_;
    const int h = height_;
    const QRect window = QRect((frame.width() - w) / 2, (frame.height() - h) / 2, w, h) & frame.rect();
    const QPixmap t = frame.copy(window);
    set_templ(t);
    db_set(QStringLiteral("VISION"), QStringLiteral("templ"), QVariant(encode(t, "JPEG").toBase64()));
    t.save(QStringLiteral("templ.JPEG"));
    emit tChanged();
}

void HmVision::register_templ()
{
    const QByteArray def = encode(templ(), "JPEG").toBase64();
    const QString text = db_get(QStringLiteral("VISION"), QStringLiteral("templ"), QVariant(def)).toString();
    QPixmap loaded;
    if (!loaded.loadFromData(QByteArray::fromBase64(text.toLatin1()), "JPEG"))
        return;
    set_templ(loaded);
    width_ = loaded.width();
    height_ = loaded.height();
    emit tChanged();
}
