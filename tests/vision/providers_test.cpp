// Image providers: the capture drawing and the template view.
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QBuffer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <memory>
#include <gtest/gtest.h>

#include "camlib_abi.h"
#include "eye.h"
#include "hmtempl.h"
#include "hmvision.h"
#include "kv_db.h"
#include "testkit.h"
#include "log_capture.h"
#include "mercurius.h"

namespace {

// A uniform grey frame through the real frame callback.
void deliver(int w, int h, unsigned char value)
{
    // One byte per pixel, rows packed without padding. The buffer dies when this function returns,
    // so the callback must not keep the pointer.
    std::vector<unsigned char> px(size_t(w) * size_t(h), value);
    GX_FRAME_CALLBACK_PARAM rec{};
    rec.pImgBuf = px.data();
    rec.nWidth = w;
    rec.nHeight = h;
    Mercurius::OnFrameCallbackFun(&rec);
}

class ProviderTest : public ::testing::Test {
protected:
    Eye eye;
    HmVision vision;
    void SetUp() override
    {
        // The tests hand no Eye or HmVision to the providers; these globals are the link, so they
        // must be set before a frame is delivered or an image requested.
        eye_instance = &eye;
        vision_instance = &vision;
    }
    void TearDown() override
    {
        // TearDown runs before the fixture's members are destroyed, so the globals never point at
        // dead objects.
        eye_instance = nullptr;
        vision_instance = nullptr;
    }
    QImage capture(QSize requested, QSize* size = nullptr)
    {
        Capture provider;
        // RGB32 forces the alpha to 255, which is what qRgb() yields, so pixels compare exactly
        // with the constants below.
        return provider.requestPixmap("7", size, requested).toImage().convertToFormat(QImage::Format_RGB32);
    }
};

const QRgb kRed = qRgb(255, 0, 0);
// What a frame value of 100 looks like once it is spread over the three channels.
const QRgb kGrey = qRgb(100, 100, 100);

}  // namespace

TEST_F(ProviderTest, CaptureDrawsTheWindowAndTheCrossHair)
{
    deliver(512, 512, 100);
    QSize size;
    const QImage img = capture(QSize(512, 512), &size);
    EXPECT_EQ(size, QSize(512, 512));
    struct Px {
        int x, y;
        QRgb c;
    };
    // No window size is set here, so vision's initial one applies: 200 by 200, giving (512 - 200)
    // / 2 = 156 and 156 + 200 = 356. Grey at 200,200 shows that the window is an outline, not
    // filled.
    const Px rows[] = {
        {256, 10, kRed},  {256, 500, kRed}, {10, 256, kRed}, {500, 256, kRed},    // cross-hair through the centre
        {255, 10, kRed},  {253, 10, kGrey}, {258, 10, kGrey},                      // 3 wide: 254.5 to 257.5
        {156, 200, kRed}, {356, 200, kRed}, {200, 156, kRed}, {200, 356, kRed},    // window 156..356
        {160, 200, kGrey}, {200, 200, kGrey}, {150, 200, kGrey}, {10, 10, kGrey}, {360, 200, kGrey},
    };
    for (const Px& p : rows)
        EXPECT_EQ(img.pixel(p.x, p.y), p.c) << p.x << "," << p.y;
}

TEST_F(ProviderTest, CaptureScalesAfterDrawing)
{
    deliver(512, 512, 100);
    QSize size;
    const QImage img = capture(QSize(352, 352), &size);
    EXPECT_EQ(size, QSize(352, 352));
    EXPECT_EQ(img.size(), QSize(352, 352));
    EXPECT_EQ(img.pixel(176, 5), kRed);                       // the cross-hair stays in the middle
    // 156 * 352 / 512 = 107.25, so column 107. A 200 wide window drawn after scaling would start
    // at (352 - 200) / 2 = 76 instead.
    EXPECT_EQ(img.pixel(int(156 * 352 / 512.0), 150), kRed);  // the window keeps its place
    EXPECT_EQ(img.pixel(5, 5), kGrey);
}

TEST_F(ProviderTest, WindowSizeFollowsTheVisionClientAndLargerWindowsAreClipped)
{
    deliver(512, 512, 100);
    vision.setWidth(100);
    vision.setHeight(60);
    QImage img = capture(QSize(512, 512));
    EXPECT_EQ(img.pixel(206, 240), kRed);  // left (512-100)/2 = 206
    EXPECT_EQ(img.pixel(306, 240), kRed);
    EXPECT_EQ(img.pixel(240, 226), kRed);  // top (512-60)/2 = 226
    // Column 156 was the left edge at the initial width of 200, so grey here shows that the old
    // outline is gone.
    EXPECT_EQ(img.pixel(156, 240), kGrey);

    // (512 - 600) / 2 = -44, so the edges fall at -44 and 556, beyond the pixels 0 to 511. The
    // image must neither grow nor lose its cross-hair.
    vision.setWidth(600);
    vision.setHeight(600);
    img = capture(QSize(512, 512));
    EXPECT_EQ(img.size(), QSize(512, 512));
    EXPECT_EQ(img.pixel(100, 100), kGrey);  // the rectangle lies outside the frame
    EXPECT_EQ(img.pixel(256, 100), kRed);
}

TEST_F(ProviderTest, EmptyRequestedSizeGivesAnEmptyPixmap)
{
    deliver(512, 512, 100);
    Capture provider;
    // Starts at 1 by 1 so that the last check proves the provider wrote 0 by 0; the requested
    // QSize() itself is -1 by -1.
    QSize size(1, 1);
    const QPixmap pm = provider.requestPixmap("1", &size, QSize());
    EXPECT_TRUE(pm.isNull());
    EXPECT_EQ(size, QSize(0, 0));
}

TEST_F(ProviderTest, OddFrameSizeCentresWithTruncatingHalves)
{
    deliver(301, 201, 100);
    vision.setWidth(100);
    vision.setHeight(100);
    // Requested at the frame's own size, so scaling cannot shift the lines and the rounding shows:
    // (301 - 100) / 2 is 100.5, cut to 100.
    const QImage img = capture(QSize(301, 201));
    EXPECT_EQ(img.pixel(150, 5), kRed);    // 301 / 2 = 150
    EXPECT_EQ(img.pixel(5, 100), kRed);    // 201 / 2 = 100
    EXPECT_EQ(img.pixel(100, 60), kRed);   // left (301-100)/2 = 100
    EXPECT_EQ(img.pixel(120, 50), kRed);   // top (201-100)/2 = 50
}

TEST_F(ProviderTest, TemplShowsThePlaceholderStretched)
{
    // Must exist before the provider, whose constructor emits the first message checked.
    LogCapture log;
    Templ provider;
    EXPECT_TRUE(log.has("debug: Constructing Templ"));
    QSize size;
    const QImage img = provider.requestPixmap("3", &size, QSize(352, 352)).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(size, QSize(352, 352));
    // Opposite corners share the placeholder's colour, so it covers the whole requested area.
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 20));
    EXPECT_EQ(img.pixel(351, 351), qRgb(0, 0, 20));
    // Two spaces after the colon: one belongs to the logged text, the other is QDebug's separator.
    EXPECT_TRUE(log.has("debug: templ:  QSize(352, 352)")) << log.all().join('\n').toStdString();
}

TEST_F(ProviderTest, TemplScalesTheTemplateIgnoringTheAspect)
{
    testkit::SettingsEnv env;
    // A template of two halves, left black and right white, 40 x 10, stored as the job's template.
    QImage t(40, 10, QImage::Format_RGB32);
    // A new QImage has uninitialised pixels, so the fill comes first; the loop then whitens
    // columns 20 to 39.
    t.fill(Qt::black);
    for (int y = 0; y < 10; ++y)
        for (int x = 20; x < 40; ++x)
            t.setPixel(x, y, qRgb(255, 255, 255));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    // JPEG is lossy even at quality 100, hence the grey thresholds below instead of exact colours.
    ASSERT_TRUE(t.save(&buf, "JPEG", 100));
    db_set("VISION", "templ", bytes.toBase64());
    vision.register_templ();
    ASSERT_EQ(vision.templ().size(), QSize(40, 10));

    Templ provider;
    QSize size;
    const QImage img = provider.requestPixmap("1", &size, QSize(352, 352)).toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(size, QSize(352, 352));
    // Column 40 maps back to 40 * 40 / 352 = 4, in the black half, and column 300 to 34, in the
    // white one. Keeping the aspect would give only 352 x 88, leaving row 300 outside the picture.
    EXPECT_LT(qGray(img.pixel(40, 300)), 40);    // left half stays dark, stretched over the whole height
    EXPECT_GT(qGray(img.pixel(300, 40)), 215);   // right half stays bright
}

TEST_F(ProviderTest, EngineServesBothProvidersToAnImage)
{
    deliver(512, 512, 100);
    QQmlEngine engine;
    engine.addImageProvider("templ", new Templ());  // the engine owns them
    engine.addImageProvider("capture", new Capture());
    QQmlComponent component(&engine);
    // The URL's host picks the provider by its registered name, and the rest is the id passed to
    // requestPixmap(). The aliases let the test reach both images as properties of the root.
    component.setData("import QtQuick 2.15\n"
                      "Item {\n"
                      "  property alias capture: c\n"
                      "  property alias templ: t\n"
                      "  Image { id: c; source: \"image://capture/1\"; sourceSize: Qt.size(352, 352) }\n"
                      "  Image { id: t; source: \"image://templ/1\"; sourceSize: Qt.size(352, 352) }\n"
                      "}\n",
                      QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    for (const char* name : {"capture", "templ"}) {
        QObject* image = root->property(name).value<QObject*>();
        ASSERT_TRUE(image);
        // Status 1 is Image.Ready. Waiting runs before the size checks because the implicit size
        // is only meaningful once the image has loaded.
        ASSERT_TRUE(testkit::wait_until([&] { return image->property("status").toInt() == 1; }, 5000)) << name;
        EXPECT_EQ(image->property("implicitWidth").toReal(), 352.0) << name;
        EXPECT_EQ(image->property("implicitHeight").toReal(), 352.0) << name;
    }
}
