#include "eye.h"

#include <QThread>

#include "mercurius.h"

Eye* eye_instance = nullptr;

Eye::Eye(QObject* parent) : QObject(parent) {}

void Eye::init()
{
    thread_ = new QThread();
    worker_ = new Mercurius();
    worker_->moveToThread(thread_);
    thread_->start();
    c_start_ = connect(this, &Eye::start_camera, worker_, &Mercurius::start);
    c_stop_ = connect(this, &Eye::stop_camera, worker_, &Mercurius::stop);
    c_error_ = connect(worker_, &Mercurius::errorFound, this, &Eye::errorFound);
}

void Eye::uninit()
{
    if (!worker_)
        return;
    disconnect(c_start_);
    disconnect(c_stop_);
    disconnect(c_error_);
    // A start still queued for the camera thread must not reopen the camera.
    worker_->retire();
    worker_->stop();
    thread_->quit();
    thread_->wait(1000);
    worker_->deleteLater();
    thread_->deleteLater();
    worker_ = nullptr;
    thread_ = nullptr;
}

void Eye::start() { emit start_camera(); }

void Eye::stop() { emit stop_camera(); }

QPixmap Eye::snap()
{
    // The image lies over the shared buffer: the snapshot must own its pixels,
    // or the next frame would change (or tear) a picture already handed out.
    // Only the copy needs the lock; the conversion runs after it.
    QImage copy;
    {
        std::lock_guard<std::mutex> lock(frame_mutex);
        copy = frame_image.copy();
    }
    return QPixmap::fromImage(std::move(copy));
}

QSize Eye::frame_size()
{
    std::lock_guard<std::mutex> lock(frame_mutex);
    return frame_image.size();
}
