#pragma once
// The camera driver: opens the one camera through the camera library, sets a
// centred area of interest and receives frames on the library's own thread.
#include <QImage>
#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>

#include "camlib_abi.h"

constexpr int kFrameBufferSize = 1048576;

// The latest frame: one byte a pixel, rows of exactly the frame's width.
extern unsigned char frame_buffer[kFrameBufferSize];
// 512 x 512 until the first good frame, then laid over frame_buffer.
extern QImage frame_image;
// Guards frame_buffer and frame_image. A standard mutex (as camera_mutex), so that
// ThreadSanitizer sees the hand-over between the library's thread and snap.
extern std::mutex frame_mutex;
extern std::mutex camera_mutex;  // held for a whole open attempt and a whole stop; never with frame_mutex
// Error reporter for the frame callback; set by the Mercurius constructor.
void camera_error_sink(const QString& text);

class Mercurius : public QObject {
    Q_OBJECT
public:
    explicit Mercurius(QObject* parent = nullptr);
    ~Mercurius() override;

    // Once retired (by Eye::uninit) a start that is still queued opens nothing.
    void retire();
    bool retired() const { return retired_; }
    bool is_open() const;

    static void OnFrameCallbackFun(GX_FRAME_CALLBACK_PARAM* frame);

signals:
    void errorFound(QString text);

public slots:
    int start();
    void stop();

private:
    int _start();
    int _open_(uint32_t& count);
    void _close_after_failure_();
    void _close_();
    void report(const QString& text);

    GX_DEV_HANDLE device_ = nullptr;
    bool callback_registered_ = false;
    std::atomic<bool> retired_{false};
};
