#pragma once
// Client of the vision service, published as "vision": sends the camera frame
// and the trained template, keeps the five-value result and owns the template.
#include <QByteArray>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <atomic>
#include <mutex>

// A reply that has not finished by then counts as a failed request.
constexpr int kPostTimeoutMs = 10000;

// Multipart body of one measurement, boundary "margin".
QByteArray vision_body(const QByteArray& capture, const QByteArray& templ, const QString& processor,
                       const QString& unique);
// The reply text, or an empty text on any failure (transport, HTTP status, time limit).
QString post(QUrl url, QByteArray capture, QByteArray templ, QString processor, QString unique,
             int timeout_ms = kPostTimeoutMs);

class HmVision : public QObject {
    Q_OBJECT
    Q_PROPERTY(int width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(int height READ height WRITE setHeight NOTIFY heightChanged)
    Q_PROPERTY(double x READ get_x NOTIFY xChanged)
    Q_PROPERTY(double y READ get_y NOTIFY yChanged)
    Q_PROPERTY(double a READ get_a NOTIFY aChanged)
    Q_PROPERTY(double q READ get_q NOTIFY qChanged)
    Q_PROPERTY(bool r READ get_r NOTIFY rChanged)
public:
    explicit HmVision(QObject* parent = nullptr);

    // Time limit of one request (not published).
    void set_post_timeout(int ms) { post_timeout_ms_ = ms; }

signals:
    void widthChanged();
    void heightChanged();
    void xChanged();
    void yChanged();
    void aChanged();
    void qChanged();
    void rChanged();
    void tChanged();
    void errorFound(QString text);

public slots:
    double get_x();
    double get_y();
    double get_a();
    bool get_r();
    double get_q();
    int width();
    int height();
    void setWidth(int w);
    void setHeight(int h);
    void register_templ();
    void save();
    QVariantList calc();
    QVariantList result();
    QPixmap templ();

private:
    QVariant element(int i);
    void set_result(const QVariantList& r);
    void set_templ(const QPixmap& t);

    std::atomic<int> height_{200};
    std::atomic<int> width_{200};
    // The result and the template are read on the interface thread while the
    // alignment thread's calc may replace them: copies are taken under the lock.
    std::mutex data_mutex_;
    QVariantList result_;
    QPixmap templ_;
    std::atomic<int> post_timeout_ms_{kPostTimeoutMs};
};

extern HmVision* vision_instance;
