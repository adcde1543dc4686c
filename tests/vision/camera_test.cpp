// Camera driver and controller on the camera library stand-in.
#include <QImage>
#include <QPixmap>

#include "camera_fixture.h"

namespace {

// One way to make opening fail and what must be seen afterwards. The two empty texts differ in
// meaning: an empty log_line skips the log check, while an empty error_text demands that no
// errorFound was emitted.
struct OpenFailure {
    const char* name;
    const char* key;
    const char* value;
    const char* log_line;    // debug line of the failure ("" = none)
    const char* error_text;  // errorFound text ("" = none)
    bool device_was_opened;  // then the failed attempt closes device and library again
};

// Rows follow the order of the opening calls, so later rows fail deeper into the sequence. Up to
// OpenDevice there is no open device to close; from BaseInfo on the failed attempt must undo its
// work. A hex number in a key limits the failure to calls for that feature.
const OpenFailure kOpenFailures[] = {
    {"InitLib", "fail.GXInitLib", "-1", "GXInitLib() failed.", "", false},
    {"UpdateDeviceList", "fail.GXUpdateDeviceList", "-1", "GXUpdateDeviceList() failed.", "", false},
    {"NoCamera", "cameras", "0", "GXOpenDevice() failed.", "GXOpenDevice() failed.", false},
    {"OpenDevice", "fail.GXOpenDevice", "-9", "GXOpenDevice() failed.", "GXOpenDevice() failed.", false},
    {"BaseInfo", "fail.GXGetAllDeviceBaseInfo", "-1", "GXGetAllDeviceBaseInfo() failed.",
     "GXGetAllDeviceBaseInfo() failed.", true},
    {"Payload", "fail.GXGetInt.0x100007d0", "-1", "GXGetInt() failed.", "GXGetInt() failed.", true},
    {"SensorWidth", "fail.GXGetInt.0x100003e8", "-1", "", "Camera Init() failed.", true},
    {"SensorHeight", "fail.GXGetInt.0x100003e9", "-1", "", "Camera Init() failed.", true},
    {"OffsetXReset", "fail.GXSetInt.0x100003ec", "-14", "", "Camera Init() failed.", true},
    {"WidthRefused", "fail.GXSetInt.0x100003ee", "-14", "", "Camera Init() failed.", true},
    {"HeightRefused", "fail.GXSetInt.0x100003ef", "-14", "", "Camera Init() failed.", true},
    {"Register", "fail.GXRegisterCaptureCallback", "-1", "GXRegisterCaptureCallback() failed.", "", true},
    {"AcquisitionStart", "fail.GXSendCommand.0x70000bb9", "-1", "GXSendCommand() failed.", "", true},
};

class OpenFailureTest : public CameraTest, public ::testing::WithParamInterface<OpenFailure> {};

}  // namespace

// Starts twice on the same controller: once with the failure set, once with it undone ("cameras"
// goes back to 1, a fail key to 0). The second start shows that the first left nothing behind that
// blocks opening.
TEST_P(OpenFailureTest, ReportsAndLeavesTheCameraClosedForTheNextStart)
{
    const OpenFailure& f = GetParam();
    sim.set(f.key, f.value);
    EXPECT_EQ(start_blocking(), -1);
    if (*f.log_line) {
        EXPECT_TRUE(log.has(QStringLiteral("debug: ") + f.log_line)) << log.all().join('\n').toStdString();
    }
    if (*f.error_text) {
        EXPECT_EQ(error_texts(), QStringList{f.error_text});
    } else {
        EXPECT_TRUE(error_texts().isEmpty()) << error_texts().join('|').toStdString();
    }
    EXPECT_FALSE(eye.worker()->is_open());
    EXPECT_EQ(sim.state("open"), "0");
    // When the device was never opened, neither close call is expected, even in the rows where
    // GXInitLib itself succeeded.
    EXPECT_EQ(sim.count("GXCloseDevice"), f.device_was_opened ? 1 : 0);
    EXPECT_EQ(sim.count("GXCloseLib"), f.device_was_opened ? 1 : 0);
    // A refused call is counted too. In the AcquisitionStart row the one start command is
    // therefore taken off, 1 - 1 = 0, and what remains shows that no stop command was sent for an
    // acquisition that never began.
    EXPECT_EQ(sim.count("GXSendCommand") - (QString(f.key).startsWith("fail.GXSendCommand") ? 1 : 0), 0);

    // The next start opens the camera from the top and frames arrive.
    sim.set(f.key, QString(f.key) == "cameras" ? "1" : "0");
    // Drops the errors of the failed attempt, so the emptiness check at the end speaks for the
    // second start alone.
    errors.clear();
    EXPECT_EQ(start_blocking(), 0);
    EXPECT_EQ(sim.state("acquiring"), "1");
    frames(1);
    // No window size is configured here, so the frame has the default 512 by 512.
    EXPECT_EQ(eye.snap().size(), QSize(512, 512));
    EXPECT_TRUE(error_texts().isEmpty());
}

// The row's name becomes the suffix of the test name, so it must be unique in the table and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Camera, OpenFailureTest, ::testing::ValuesIn(kOpenFailures),
                         [](const ::testing::TestParamInfo<OpenFailure>& i) { return std::string(i.param.name); });

// An empty device list does not end the attempt by itself: the open call is still made, and its
// failure is what gets reported.
TEST_F(CameraTest, NoCameraLogsTheCountZeroBeforeTheOpenFails)
{
    sim.set("cameras", "0");
    EXPECT_EQ(start_blocking(), -1);
    const QStringList lines = log.all();
    const int found = lines.indexOf("debug: found camera: 0");
    // indexOf gives -1 for a missing line, and the order check below would then pass for the wrong
    // reason, so the test stops here.
    ASSERT_GE(found, 0) << lines.join('\n').toStdString();
    EXPECT_GT(lines.indexOf("debug: GXOpenDevice() failed."), found);
    EXPECT_TRUE(sim.calls().filter("GXOpenDevice(content=\"1\", open_mode=3, access_mode=4)").size() == 1);
}

// Compares the complete call log, so an extra, missing or reordered library call fails the test. A
// change to the driver's opening steps has to be mirrored here.
TEST_F(CameraTest, OpenSequencePassesWhatTheLibraryExpects)
{
    EXPECT_EQ(start_blocking(), 0);
    // Both offsets are set to 0 before the size and to their final values after it. An old offset
    // of 384 with a new width of 1024 would reach 1408 on a sensor 1280 wide. The final offsets
    // centre the window: (1280 - 512) / 2 = 384 and (1024 - 512) / 2 = 256.
    const QStringList expected = {
        "GXInitLib() -> 0",
        "GXUpdateDeviceList(num=1, timeout=1000) -> 0",
        "GXOpenDevice(content=\"1\", open_mode=3, access_mode=4) -> 0",
        "GXGetAllDeviceBaseInfo(buffer=set, size=672) -> 0",
        "GXGetEnum(feature=0x30000BB8) -> 0",
        "GXGetEnum(feature=0x30000BBD) -> 0",
        "GXGetInt(feature=0x100007D0 -> 1310720) -> 0",
        "GXGetInt(feature=0x100003E8 -> 1280) -> 0",
        "GXGetInt(feature=0x100003E9 -> 1024) -> 0",
        "GXSetInt(feature=0x100003EC, value=0) -> 0",
        "GXSetInt(feature=0x100003ED, value=0) -> 0",
        "GXSetInt(feature=0x100003EE, value=512) -> 0",
        "GXSetInt(feature=0x100003EF, value=512) -> 0",
        "GXSetInt(feature=0x100003EC, value=384) -> 0",
        "GXSetInt(feature=0x100003ED, value=256) -> 0",
        "GXRegisterCaptureCallback(user=(nil), callback=set) -> 0",
        "GXSendCommand(feature=0x70000BB9) -> 0",
    };
    EXPECT_EQ(sim.calls(), expected);
    for (const char* line : {"debug: start mercurius.", "debug: found camera: 1", "debug: VendorName: Camsim Works",
                             "debug: ModelName: CS-1280M", "debug: SN: CS000001", "debug: DisplayName: Camsim CS-1280M",
                             "debug: DeviceID: camsim-1", "debug: UserID: bench", "debug: ACCESS STATUS CMD: 1",
                             "debug: deviceClass: 2", "debug: prefer width: 512", "debug: prefer height: 512",
                             "debug: max width: 1280 / 384", "debug: max height: 1024 / 256"})
        EXPECT_TRUE(log.has(line)) << line;
    EXPECT_EQ(log.count("debug: start mercurius."), 1);  // one entry per message
    // The order is x offset, y offset, width, height.
    EXPECT_EQ(sim.state("roi"), "384,256,512,512");
    EXPECT_TRUE(error_texts().isEmpty());
}

// "Camsim Works" takes 12 of the 32 vendor bytes, leaving 20 fill characters, and "bench" takes 5
// of 64, leaving 59. A read that looked for a terminator would run on into the neighbouring field.
TEST_F(CameraTest, BaseInfoTextsWithoutTerminatorAreReadWithinTheirFields)
{
    sim.set("base_info_unterminated", "1");
    EXPECT_EQ(start_blocking(), 0);
    // Each field is filled to its end with no terminator: the text stops at the field's size.
    const QString vendor = QStringLiteral("Camsim Works") + QString(32 - 12, 'X');
    EXPECT_TRUE(log.has("debug: VendorName: " + vendor)) << log.all().join('\n').toStdString();
    EXPECT_TRUE(log.has("debug: UserID: bench" + QString(64 - 5, 'X')));
}

// A start on an open camera reports success without touching the library, so callers need not
// check first.
TEST_F(CameraTest, StartingTwiceOpensOnce)
{
    EXPECT_EQ(start_blocking(), 0);
    const int calls = sim.calls().size();
    // The first start wrote the line that must be absent below, so the log is emptied in between.
    log.clear();
    EXPECT_EQ(start_blocking(), 0);
    EXPECT_EQ(sim.calls().size(), calls);
    EXPECT_FALSE(log.has("debug: start mercurius."));
    EXPECT_TRUE(error_texts().isEmpty());
}

TEST_F(CameraTest, EyeStartAndStopGoThroughTheCameraThread)
{
    eye.start();
    ASSERT_TRUE(testkit::wait_until([&] { return sim.state("acquiring") == "1"; }, 5000));
    eye.stop();
    // GXCloseLib is the last closing call. Once "init" is 0 the device has been closed too, and
    // "open" can be read without another wait.
    ASSERT_TRUE(testkit::wait_until([&] { return sim.state("init") == "0"; }, 5000));
    EXPECT_EQ(sim.state("open"), "0");
    EXPECT_TRUE(error_texts().isEmpty());
}

TEST_F(CameraTest, StopOnAClosedCameraDoesNothing)
{
    stop_blocking();
    EXPECT_TRUE(sim.calls().isEmpty());
    EXPECT_TRUE(error_texts().isEmpty());
}

// The order is the point: acquisition stops and the callback is unregistered before the device
// closes, so no frame can arrive for a camera that is going away.
TEST_F(CameraTest, StopEndsFramesBeforeClosing)
{
    EXPECT_EQ(start_blocking(), 0);
    const int before = sim.calls().size();
    stop_blocking();
    // Cuts off the opening calls and leaves just those made by the stop.
    const QStringList stop = sim.calls().mid(before);
    EXPECT_EQ(stop, (QStringList{"GXSendCommand(feature=0x70000BBA) -> 0", "GXUnregisterCaptureCallback() -> 0",
                                 "GXCloseDevice() -> 0", "GXCloseLib() -> 0"}));
    EXPECT_EQ(sim.state("thread"), "0");
    EXPECT_EQ(sim.state("callback"), "0");
    EXPECT_FALSE(eye.worker()->is_open());
    EXPECT_TRUE(error_texts().isEmpty());
}

// A null GXUnregisterCaptureCallback pointer must be skipped, not called, and must not count as an
// error.
TEST_F(CameraTest, StopClosesALibraryWithoutTheUnregisterExport)
{
    EXPECT_EQ(start_blocking(), 0);
    // As if the export were missing: the extra step is skipped, the rest still runs.
    const auto saved = gx::GXUnregisterCaptureCallback;
    gx::GXUnregisterCaptureCallback = nullptr;
    const int before = sim.calls().size();
    stop_blocking();
    // The pointer has static lifetime and outlasts this fixture, so it is put back right after the
    // stop.
    gx::GXUnregisterCaptureCallback = saved;
    EXPECT_EQ(sim.calls().mid(before), (QStringList{"GXSendCommand(feature=0x70000BBA) -> 0", "GXCloseDevice() -> 0",
                                                     "GXCloseLib() -> 0"}));
    EXPECT_EQ(sim.state("open"), "0");
    EXPECT_FALSE(eye.worker()->is_open());
    EXPECT_TRUE(error_texts().isEmpty());
    // The stand-in notes the close with a callback still registered; that is expected here.
    EXPECT_TRUE(sim.violations().contains("GXCloseDevice with the capture callback registered"));
    // Clears the expected note, because TearDown requires the list of violations to be empty.
    sim.reset();
}

// A failing step must not cut the closing short: the remaining steps run, and the driver counts as
// closed afterwards even if the library refused.
TEST_F(CameraTest, StopFailuresAreReportedOncePerStepAndEveryStepRuns)
{
    struct Row {
        QStringList keys;
        int errors;
    };
    const Row rows[] = {
        {{"fail.GXSendCommand.0x70000bba"}, 1},
        {{"fail.GXCloseLib"}, 1},
        {{"fail.GXSendCommand.0x70000bba", "fail.GXUnregisterCaptureCallback", "fail.GXCloseLib"}, 3},
    };
    for (const Row& row : rows) {
        sim.reset();
        // Set again after the reset, as in SetUp, so that frames come on request.
        sim.set("fps", "0");
        errors.clear();
        ASSERT_EQ(start_blocking(), 0);
        // The failures are set after the start has succeeded, so they hit the closing steps alone.
        for (const QString& k : row.keys)
            sim.set(k.toUtf8().constData(), "-1");
        stop_blocking();
        // Builds a list with the same text repeated row.errors times; the last row, with three
        // failing steps, expects three equal entries.
        EXPECT_EQ(error_texts(), QStringList(QVector<QString>(row.errors, "Failed to operate camera.").toList()))
            << row.keys.join(',').toStdString();
        EXPECT_EQ(sim.count("GXCloseDevice"), 1);
        EXPECT_EQ(sim.count("GXCloseLib"), 1);
        EXPECT_FALSE(eye.worker()->is_open());
    }
    sim.reset();  // the failed steps left the stand-in's own state as it was
}

namespace {
// Sensor size, configured window and the offsets expected for them.
struct Area {
    int sensor_w, sensor_h, cam_w, cam_h;
    qint64 off_x, off_y;
};
}  // namespace

// Per axis the offset is half the unused sensor length, rounded down to a multiple of 16. For 2048
// rows and a window of 480 that is 1568 / 2 = 784, already 49 * 16, so it stays; a window as large
// as the sensor gives 0.
TEST_F(CameraTest, AreaOfInterestIsCentredOnMultiplesOf16)
{
    const Area rows[] = {
        {1280, 1024, 512, 512, 384, 256},  // the common case
        {1292, 1024, 512, 512, 384, 256},  // 390 rounds down to 384
        {512, 512, 512, 512, 0, 0},
        {1000, 1000, 200, 100, 400, 448},  // 450 rounds down to 448
        {2448, 2048, 640, 480, 896, 784},  // 904 rounds down to 896
        {1280, 1024, 511, 301, 384, 352},  // odd window: (769/2 = 384), (723/2 = 361 -> 352)
        {1280, 1024, 1024, 1024, 128, 0},
    };
    for (const Area& a : rows) {
        sim.reset();
        sim.set("fps", "0");
        sim.set("sensor", QString("%1x%2").arg(a.sensor_w).arg(a.sensor_h));
        // The window settings are changed without a new eye.init(), so this relies on each start
        // reading them afresh.
        db_set_g("CONF", "cam_width", a.cam_w);
        db_set_g("CONF", "cam_height", a.cam_h);
        log.clear();
        ASSERT_EQ(start_blocking(), 0) << a.sensor_w << "x" << a.sensor_h;
        EXPECT_EQ(sim.state("roi"), QString("%1,%2,%3,%4").arg(a.off_x).arg(a.off_y).arg(a.cam_w).arg(a.cam_h));
        EXPECT_TRUE(log.has(QString("debug: max width: %1 / %2").arg(a.sensor_w).arg(a.off_x)));
        EXPECT_TRUE(log.has(QString("debug: max height: %1 / %2").arg(a.sensor_h).arg(a.off_y)));
        // Needed before the next row, because a start on an open camera does nothing and would
        // keep the old window.
        stop_blocking();
    }
}

TEST_F(CameraTest, WindowWiderThanTheSensorIsRefused)
{
    db_set_g("CONF", "cam_width", 4096);
    EXPECT_EQ(start_blocking(), -1);
    EXPECT_EQ(error_texts(), QStringList{"Camera Init() failed."});
    EXPECT_EQ(sim.state("open"), "0");
}

TEST_F(CameraTest, FramesAreStoredAndSnapped)
{
    db_set_g("CONF", "cam_width", 1024);
    db_set_g("CONF", "cam_height", 1024);
    ASSERT_EQ(start_blocking(), 0);
    frames(1);
    // A pixmap may hold its pixels in another format, so the picture goes back to 8-bit grey
    // before the pixel comparison.
    const QImage snap = eye.snap().toImage().convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(snap.size(), QSize(1024, 1024));
    EXPECT_EQ(snap, sim.last_frame());
    EXPECT_TRUE(error_texts().isEmpty());
}

// QImage aligns its rows to 4 bytes, so a row of 511 grey pixels takes 512 bytes there. Mixing up
// the two row lengths would skew the picture by one more pixel per row, which the pixel comparison
// catches.
TEST_F(CameraTest, OddWidthFramesKeepTheirRows)
{
    db_set_g("CONF", "cam_width", 511);
    db_set_g("CONF", "cam_height", 301);
    ASSERT_EQ(start_blocking(), 0);
    frames(1);
    const QImage snap = eye.snap().toImage().convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(snap.size(), QSize(511, 301));
    EXPECT_EQ(snap, sim.last_frame());
}

// Runs two sizes through one controller. After the second start the reported size must be 640 by
// 480, with nothing kept from the 511 by 301 frame before it.
TEST_F(CameraTest, FrameSizeFollowsTheLastFrame)
{
    for (const QSize size : {QSize(511, 301), QSize(640, 480)}) {
        db_set_g("CONF", "cam_width", size.width());
        db_set_g("CONF", "cam_height", size.height());
        ASSERT_EQ(start_blocking(), 0);
        frames(1);
        EXPECT_EQ(eye.frame_size(), size);
        EXPECT_EQ(eye.frame_size(), eye.snap().size());
        stop_blocking();
    }
}

namespace {
// A setting that spoils the next frame, with the log line it must cause. An empty error_text
// demands that no errorFound was emitted.
struct BadFrame {
    const char* name;
    const char* key;
    const char* value;
    const char* log_line;
    const char* error_text;
};
// A 1024 by 1024 frame is accepted in FramesAreStoredAndSnapped, so 1025 columns are one too many.
// 65536 * 65537 is 4295032832, which wraps to 65536 in 32 bits and would look small enough; the
// size check has to be done in a wider type.
const BadFrame kBadFrames[] = {
    {"OneTooLarge", "frame_size", "1025x1024", "critical: image buffer is not big enough.", ""},
    {"ProductOverflows32Bits", "frame_size", "65536x65537", "critical: image buffer is not big enough.", ""},
    {"ZeroWidth", "frame_size", "0x100", "critical: invalid frame dropped.", ""},
    {"NegativeHeight", "frame_size", "100x-4", "critical: invalid frame dropped.", ""},
    {"NullPixels", "frame_null", "1", "critical: invalid frame dropped.", ""},
    {"BadStatus", "frame_status", "-1", "critical: failed to grab;", "failed to grab;"},
};
class BadFrameTest : public CameraTest, public ::testing::WithParamInterface<BadFrame> {};
}  // namespace

// Takes a good frame first, then a spoiled one, and expects the snapshot to be unchanged. The
// failure is set between the two, so the reference picture is sound.
TEST_P(BadFrameTest, KeepsTheLastGoodFrame)
{
    const BadFrame& b = GetParam();
    db_set_g("CONF", "cam_width", 320);
    db_set_g("CONF", "cam_height", 240);
    ASSERT_EQ(start_blocking(), 0);
    frames(1);
    const QImage good = eye.snap().toImage();
    ASSERT_EQ(good.size(), QSize(320, 240));
    sim.set(b.key, b.value);
    sim.set("seed", "99");  // a different picture, were it taken
    frames(1);
    EXPECT_EQ(eye.snap().toImage(), good);
    EXPECT_TRUE(log.has(b.log_line)) << log.all().join('\n').toStdString();
    // BadStatus is the one row that also reaches the user as an error; the other rows are dropped
    // with a log line.
    if (*b.error_text) {
        EXPECT_EQ(error_texts(), QStringList{b.error_text});
    } else {
        EXPECT_TRUE(error_texts().isEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(Camera, BadFrameTest, ::testing::ValuesIn(kBadFrames),
                         [](const ::testing::TestParamInfo<BadFrame>& i) { return std::string(i.param.name); });

// Keeps the pixmap itself across a second frame and converts it again afterwards. If it still
// referred to the frame buffer, the second conversion would show the new noise.
TEST_F(CameraTest, SnapIsACopyThatLaterFramesDoNotChange)
{
    db_set_g("CONF", "cam_width", 64);
    db_set_g("CONF", "cam_height", 64);
    sim.set("device", "0");  // noise only: every frame differs
    ASSERT_EQ(start_blocking(), 0);
    frames(1);
    const QPixmap first = eye.snap();
    const QImage before = first.toImage();
    frames(1);  // a new noise pattern over the same buffer
    // Proves that the second frame really changed the stored picture; without this the next check
    // could pass with nothing overwritten.
    EXPECT_NE(eye.snap().toImage(), before);
    EXPECT_EQ(first.toImage(), before);
}

// Closes while frames are streaming, where a callback could arrive in the middle of the shutdown.
// Waiting for five deliveries makes sure the stream is running first.
TEST_F(CameraTest, UninitWithFramesStreamingLeavesNoCallbackBehind)
{
    sim.set("fps", "500");
    ASSERT_EQ(start_blocking(), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return sim.get("delivered").toInt() >= 5; }, 5000));
    const int before = sim.calls().size();
    // TearDown calls uninit() again, so a second call must be harmless.
    eye.uninit();
    EXPECT_EQ(sim.calls().mid(before),
              (QStringList{"GXSendCommand(feature=0x70000BBA) -> 0", "GXUnregisterCaptureCallback() -> 0",
                           "GXCloseDevice() -> 0", "GXCloseLib() -> 0"}));
    EXPECT_EQ(sim.state("thread"), "0");
    EXPECT_EQ(sim.state("callback"), "0");
    // Read after uninit has returned, so a delivery later than that would change the count.
    const QString delivered = sim.get("delivered");
    EXPECT_EQ(sim.trigger(1, 100), 0);  // no frame thread is left to deliver one
    EXPECT_EQ(sim.get("delivered"), delivered);
    EXPECT_EQ(eye.worker(), nullptr);
}

// A start posted before uninit but run after the driver was retired must not open the camera. The
// camera thread is held inside a call, the start queues up behind it, uninit retires the driver,
// and only then is the thread let go to deliver the start.
TEST_F(CameraTest, StartStillQueuedAtUninitOpensNothing)
{
    // Fetched now because eye.worker() is null once uninit is done.
    Mercurius* worker = eye.worker();
    // These flags are shared between the test, camera and helper threads, hence atomic.
    std::atomic<bool> holding{false};
    std::atomic<bool> release{false};
    std::atomic<bool> delivered{false};
    // Hold the camera thread so that the start stays queued behind this call;
    // once let go, deliver it there and then, so it surely runs after the retire.
    QMetaObject::invokeMethod(worker, [&] {
        holding = true;
        testkit::wait_until([&] { return release.load(); }, 5000);
        // Delivers the queued slot calls directly, without relying on the event loop, which may
        // already have been told to quit. Qt requires this to be called from the receiver's own
        // thread, which is where this function runs.
        QCoreApplication::sendPostedEvents(worker, QEvent::MetaCall);
        delivered = true;
    });
    // The thread's loop runs and holds: a quit before the loop starts would
    // drop the queued start unseen.
    ASSERT_TRUE(testkit::wait_until([&] { return holding.load(); }, 5000));
    eye.start();
    // Let the camera thread go once uninit has retired the driver.
    QThread* helper = QThread::create([&] {
        testkit::wait_until([&] { return worker->retired(); }, 5000);
        release = true;
    });
    // The test thread is busy inside uninit when the driver is retired, so the release has to come
    // from another thread.
    helper->start();
    eye.uninit();  // disconnects, retires, stops, quits
    helper->wait(5000);
    delete helper;
    // Without this check, a GXInitLib count of 0 could just mean that the start had not been
    // delivered yet.
    ASSERT_TRUE(testkit::wait_until([&] { return delivered.load(); }, 5000));
    EXPECT_EQ(sim.count("GXInitLib"), 0);
    EXPECT_EQ(sim.state("open"), "0");
}
