/*
 * Runs one camera from opening to closing and keeps its latest frame in a shared buffer. The
 * public start and stop catch exceptions around the private steps, which run under camera_mutex; a
 * failed start is rolled back under the same lock. Frames arrive in a static callback that copies
 * them into frame_buffer under frame_mutex. Having no object at hand, the callback reports a
 * failed grab through a sink that the constructor installs and the destructor removes.
 */
#include "mercurius.h"

#include <QDebug>
#include <vector>
#include <cstring>
#include <exception>
#include <type_traits>

#include "camlib.h"
#include "hmwitchdoctor.h"

unsigned char frame_buffer[kFrameBufferSize] = {};
// A new QImage has uninitialised pixels; the fill gives readers defined content before the first
// frame.
QImage frame_image = [] {
    QImage img(512, 512, QImage::Format_Indexed8);
    img.fill(0);
    return img;
}();
std::mutex frame_mutex;
std::mutex camera_mutex;

namespace {
// Guards sink and sink_owner, and stays held while the sink runs, so a destructor on another
// thread waits for a report in progress. A slot connected directly to that signal must therefore
// not create or destroy a Mercurius.
std::mutex sink_mutex;
std::function<void(const QString&)> sink;
// The latest constructed object owns the sink. The destructor compares against this so that an
// older object, destroyed later, does not remove its successor's sink.
const Mercurius* sink_owner = nullptr;

constexpr int kBaseInfoSize = int(sizeof(GX_DEVICE_BASE_INFO));

template <std::size_t N>
QString field_text(const char (&field)[N])
{
    // The camera fills fixed fields; a missing terminator must not run on.
    return QString::fromLatin1(field, int(strnlen(field, N)));
}

// Centres part within full and rounds down to a multiple of 16: full 1292 and part 512 give 780 /
// 2 = 390, masked to 384. The mask also clears the upper 32 bits, so part must not exceed full: a
// negative half would come out as a large positive offset.
qint64 centred_offset(qint64 full, int part)
{
    const qint64 half = (full - qint64(part)) / 2;
    return qint64(quint64(half) & quint64(0xFFFFFFF0u));
}

int conf_cam(bool width)
{
    if (!wd_instance)
        return 512;
    return width ? wd_instance->cam_width() : wd_instance->cam_height();
}
}  // namespace

void camera_error_sink(const QString& text)
{
    std::lock_guard<std::mutex> lock(sink_mutex);
    if (sink)
        sink(text);
}

Mercurius::Mercurius(QObject* parent) : QObject(parent)
{
    std::lock_guard<std::mutex> lock(sink_mutex);
    sink = [this](const QString& text) {
        qCritical().noquote() << text;
        emit errorFound(text);
    };
    sink_owner = this;
}

Mercurius::~Mercurius()
{
    std::lock_guard<std::mutex> lock(sink_mutex);
    if (sink_owner == this) {
        sink = nullptr;
        sink_owner = nullptr;
    }
}

// Only sets the flag that _start checks; a camera already open stays open until stop.
void Mercurius::retire() { retired_ = true; }

// Blocks while a start or stop is in progress, because both hold camera_mutex throughout.
bool Mercurius::is_open() const
{
    std::lock_guard<std::mutex> lock(camera_mutex);
    return device_ != nullptr;
}

void Mercurius::report(const QString& text)
{
    qDebug().noquote() << text;
    emit errorFound(text);
}

// Returns 0 on success and -1 on failure or exception. The lock taken in _start is already
// released when a handler here calls report.
int Mercurius::start()
{
    try {
        return _start();
    } catch (const std::exception& e) {
        report(QStringLiteral("Caught standard exception: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        report(QStringLiteral("Caught unknown exception"));
    }
    return -1;
}

void Mercurius::stop()
{
    try {
        std::lock_guard<std::mutex> lock(camera_mutex);
        _close_();
    } catch (const std::exception& e) {
        report(QStringLiteral("Caught standard exception: ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        report(QStringLiteral("Caught unknown exception"));
    }
}

// The mutex is not recursive and errorFound can be emitted while it is held, so a directly
// connected slot must not call start, stop or is_open.
int Mercurius::_start()
{
    std::lock_guard<std::mutex> lock(camera_mutex);
    // 0 does not prove that a camera is open: a retired object returns it too, having opened
    // nothing.
    if (device_ || retired_)
        return 0;
    uint32_t count = 0;
    int rc = -1;
    try {
        rc = _open_(count);
    } catch (...) {
        _close_after_failure_();
        throw;
    }
    if (rc != 0)
        _close_after_failure_();
    return rc;
}

int Mercurius::_open_(uint32_t& count)
{
    qDebug("start mercurius.");
    if (gx::GXInitLib() != 0) {
        qDebug("GXInitLib() failed.");
        return -1;
    }
    count = 0;
    if (gx::GXUpdateDeviceList(&count, 1000) != 0) {
        qDebug("GXUpdateDeviceList() failed.");
        return -1;
    }
    qDebug() << "found camera:" << count;

    char content[] = "1";
    GX_OPEN_PARAM param{content, GX_OPEN_BY_INDEX, GX_ACCESS_EXCLUSIVE};
    if (gx::GXOpenDevice(&param, &device_) != 0) {
        // A non-null device_ means "open" everywhere else, so whatever the failed call may have
        // left here is cleared.
        device_ = nullptr;
        qDebug("GXOpenDevice() failed.");
        emit errorFound(QStringLiteral("GXOpenDevice() failed."));
        return -1;
    }

    {
        std::vector<GX_DEVICE_BASE_INFO> infos(static_cast<std::size_t>(count));
        // The buffer's capacity in bytes, not entries. With a count of 0 the empty check below
        // fails the start before front() is reached.
        size_t size = size_t(count) * size_t(kBaseInfoSize);
        if (gx::GXGetAllDeviceBaseInfo(infos.data(), &size) != 0 || infos.empty()) {
            qDebug("GXGetAllDeviceBaseInfo() failed.");
            emit errorFound(QStringLiteral("GXGetAllDeviceBaseInfo() failed."));
            return -1;
        }
        const GX_DEVICE_BASE_INFO& first = infos.front();
        qDebug().noquote() << "VendorName: " + field_text(first.szVendorName);
        qDebug().noquote() << "ModelName: " + field_text(first.szModelName);
        qDebug().noquote() << "SN: " + field_text(first.szSN);
        qDebug().noquote() << "DisplayName: " + field_text(first.szDisplayName);
        qDebug().noquote() << "DeviceID: " + field_text(first.szDeviceID);
        qDebug().noquote() << "UserID: " + field_text(first.szUserID);
        qDebug().noquote() << "ACCESS STATUS CMD: " + QString::number(first.accessStatus);
        qDebug().noquote() << "deviceClass: " + QString::number(first.deviceClass);
    }

    int64_t e1 = -1, e2 = -1;
    gx::GXGetEnum(device_, GX_ENUM_A, &e1);
    gx::GXGetEnum(device_, GX_ENUM_B, &e2);

    int64_t payload = 0;
    if (gx::GXGetInt(device_, GX_INT_PAYLOAD_SIZE, &payload) != 0 || payload <= 0) {
        qDebug("GXGetInt() failed.");
        emit errorFound(QStringLiteral("GXGetInt() failed."));
        return -1;
    }

    int64_t max_w = 0, max_h = 0;
    if (gx::GXGetInt(device_, GX_INT_WIDTH_MAX, &max_w) != 0 || gx::GXGetInt(device_, GX_INT_HEIGHT_MAX, &max_h) != 0) {
        emit errorFound(QStringLiteral("Camera Init() failed."));
        return -1;
    }

    const int pw = conf_cam(true);
    const int ph = conf_cam(false);
    const qint64 off_x = centred_offset(max_w, pw);
    const qint64 off_y = centred_offset(max_h, ph);
    qDebug() << "prefer width:" << pw;
    qDebug() << "prefer height:" << ph;
    qDebug() << "max width:" << qint64(max_w) << "/" << off_x;
    qDebug() << "max height:" << qint64(max_h) << "/" << off_y;

    // Order matters: offset plus size must fit the sensor. With a maximum of 1280, an old offset
    // of 384 would leave no room for a width of 1024, so offsets go to 0 first, then the size is
    // set, then the final offsets.
    const std::pair<GX_FEATURE_ID, int64_t> area[] = {
        {GX_INT_OFFSET_X, 0}, {GX_INT_OFFSET_Y, 0}, {GX_INT_WIDTH, pw},
        {GX_INT_HEIGHT, ph},  {GX_INT_OFFSET_X, off_x}, {GX_INT_OFFSET_Y, off_y},
    };
    for (const auto& step : area) {
        if (gx::GXSetInt(device_, step.first, step.second) != 0) {
            emit errorFound(QStringLiteral("Camera Init() failed."));
            return -1;
        }
    }

    if (gx::GXRegisterCaptureCallback(device_, nullptr, &Mercurius::OnFrameCallbackFun) != 0) {
        qDebug("GXRegisterCaptureCallback() failed.");
        return -1;
    }
    // Set only after registration succeeded, so both closing paths unregister only what was
    // registered, even if the acquisition command below fails.
    callback_registered_ = true;

    if (gx::GXSendCommand(device_, GX_COMMAND_ACQUISITION_START) != 0) {
        qDebug("GXSendCommand() failed.");
        return -1;
    }
    return 0;
}

// A half-opened camera is closed again, so the next start opens it anew
// instead of reporting success with no acquisition running.
void Mercurius::_close_after_failure_()
{
    // Logs a failed step and lets the next one run, so a failing unregister does not keep the
    // device and library from being closed.
    auto quietly = [](const char* what, const std::function<GX_STATUS()>& call) {
        try {
            if (call() != 0)
                qDebug("%s failed while closing after a failed start.", what);
        } catch (const std::exception& e) {
            qDebug("%s: %s", what, e.what());
        }
    };
    // A failure before the open leaves the library initialised, as before;
    // once the device was opened, device and library are closed again.
    if (device_) {
        GX_DEV_HANDLE h = device_;
        if (callback_registered_)
            quietly("GXUnregisterCaptureCallback()", [h] { return gx::GXUnregisterCaptureCallback(h); });
        quietly("GXCloseDevice()", [h] { return gx::GXCloseDevice(h); });
        quietly("GXCloseLib()", [] { return gx::GXCloseLib(); });
    }
    callback_registered_ = false;
    device_ = nullptr;
}

// The caller holds camera_mutex. Failed calls are reported but do not end the sequence, and a
// second stop finds device_ null and does nothing.
void Mercurius::_close_()
{
    if (!device_)
        return;
    const QString fault = QStringLiteral("Failed to operate camera.");
    if (gx::GXSendCommand(device_, GX_COMMAND_ACQUISITION_STOP) != 0)
        emit errorFound(fault);
    // No frame may arrive once the device is closed or the library unloaded.
    // A library without this export must still be closed: closing ends the frames.
    if (callback_registered_) {
        if (gx::GXUnregisterCaptureCallback && gx::GXUnregisterCaptureCallback(device_) != 0)
            emit errorFound(fault);
        callback_registered_ = false;
    }
    if (gx::GXCloseDevice(device_) != 0)
        emit errorFound(fault);
    if (gx::GXCloseLib() != 0)
        emit errorFound(fault);
    device_ = nullptr;
}

// The library calls it through its callback type: it must be exactly that.
static_assert(std::is_same<decltype(&Mercurius::OnFrameCallbackFun), GXCaptureCallBack>::value,
              "the frame callback's type is not the library's");

// Must not take camera_mutex: _close_ holds it while unregistering this callback and closing the
// device.
void Mercurius::OnFrameCallbackFun(GX_FRAME_CALLBACK_PARAM* frame)
{
    if (!frame || frame->status != 0) {
        camera_error_sink(QStringLiteral("failed to grab;"));
        return;
    }
    std::lock_guard<std::mutex> lock(frame_mutex);
    // Widened to 64 bits so that the product in the size check cannot overflow; in 32 bits, 65536
    // x 65536 could wrap to 0 and pass. A 1024 x 1024 frame fills the buffer exactly.
    const qint64 w = frame->nWidth;
    const qint64 h = frame->nHeight;
    if (w <= 0 || h <= 0 || !frame->pImgBuf) {
        qCritical("invalid frame dropped.");
        return;
    }
    if (w * h > kFrameBufferSize) {
        qCritical("image buffer is not big enough.");
        return;
    }
    // The image built below wraps frame_buffer without copying, so the next frame overwrites its
    // pixels. Readers must hold frame_mutex while using them and take a deep copy to keep them;
    // plain QImage assignment shares the same memory.
    std::memcpy(frame_buffer, frame->pImgBuf, size_t(w * h));
    // Rows are exactly the width long: give the stride, or widths that are not a
    // multiple of 4 would be read with padding past the data.
    frame_image = QImage(frame_buffer, int(w), int(h), int(w), QImage::Format_Indexed8);
}
