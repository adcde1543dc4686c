#pragma once
// The camera controller, published as "eye": owns the camera thread and the
// driver, forwards start and stop to it and hands out the current frame.
#include <QMetaObject>
#include <QObject>
#include <QPixmap>
#include <QSize>
#include <QString>

class Mercurius;
class QThread;

class Eye : public QObject {
    Q_OBJECT
public:
    explicit Eye(QObject* parent = nullptr);

    Q_INVOKABLE void init();
    Q_INVOKABLE void uninit();
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();
    Q_INVOKABLE QPixmap snap();
    // The size of the current frame (512 x 512 until the first one): the
    // largest template window the interface may ask for.
    Q_INVOKABLE QSize frame_size();

    // For tests and diagnostics: the driver and its thread (null before init and after uninit).
    Mercurius* worker() const { return worker_; }
    QThread* thread_of_worker() const { return thread_; }

signals:
    void start_camera();
    void stop_camera();
    void errorFound(QString text);

private:
    Mercurius* worker_ = nullptr;
    QThread* thread_ = nullptr;
    QMetaObject::Connection c_start_, c_stop_, c_error_;
};

extern Eye* eye_instance;
