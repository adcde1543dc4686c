// The camera library stand-in's scene: the device moves with the head position.
#include <QImage>
#include <QSaveFile>
#include <QTemporaryDir>
#include <optional>

#include "camera_fixture.h"

namespace {

// Centre of the device's dark body in a frame, if one is drawn.
std::optional<QPointF> body_centre(const QImage& frame)
{
    const QImage g = frame.convertToFormat(QImage::Format_Grayscale8);
    qint64 n = 0;
    double sx = 0, sy = 0;
    for (int y = 0; y < g.height(); ++y) {
        const uchar* row = g.constScanLine(y);
        for (int x = 0; x < g.width(); ++x)
            if (row[x] == 35) {
                ++n;
                sx += x;
                sy += y;
            }
    }
    if (n < 100)
        return std::nullopt;
    return QPointF(sx / n + 0.5, sy / n + 0.5);
}

// Environment settings of the stand-in, taken on its next reset and dropped again at the end.
struct Env {
    QList<QByteArray> names;
    void set(const char* name, const QByteArray& value)
    {
        qputenv(name, value);
        names << name;
    }
    ~Env()
    {
        for (const auto& n : names)
            qunsetenv(n.constData());
    }
};

void write_scene(const QString& path, const QByteArray& line)
{
    QSaveFile f(path);  // replaced in one step, as the PLC simulator does
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(line);
    ASSERT_TRUE(f.commit());
}

class SceneTest : public CameraTest {
protected:
    std::optional<QPointF> centre_after_frame()
    {
        if (sim.trigger(1) != 1)
            return std::nullopt;
        return body_centre(eye.snap().toImage());
    }
};

}  // namespace

TEST_F(SceneTest, InProcessHeadPositionPlacesTheDevice)
{
    sim.set("target", "1000 2000");
    sim.set("scale", "0.5");
    ASSERT_EQ(start_blocking(), 0);
    struct Row {
        const char* head;
        double x, y;
    };
    const Row rows[] = {
        {"1000 2000 0", 256, 256},
        {"1040 1980 5", 236, 266},   // centre + (target - head) * 0.5
        {"900 2100 -7", 306, 206},
    };
    for (const Row& r : rows) {
        sim.set("head", r.head);
        const auto c = centre_after_frame();
        ASSERT_TRUE(c) << r.head;
        EXPECT_NEAR(c->x(), r.x, 1.0) << r.head;
        EXPECT_NEAR(c->y(), r.y, 1.0) << r.head;
    }
    sim.set("head", "1000 3000 0");  // 500 px below the centre: outside the frame
    const auto none = centre_after_frame();
    EXPECT_FALSE(none);
}

TEST_F(SceneTest, SceneFileFromTheEnvironmentMovesTheDevice)
{
    QTemporaryDir dir;
    const QString scene = dir.filePath("head.txt");
    write_scene(scene, "500 -300 12\n");
    Env env;
    env.set("BREVIX_CAMSIM_SCENE", QFile::encodeName(scene));
    env.set("BREVIX_CAMSIM_TARGET", "520 -300");
    env.set("BREVIX_CAMSIM_SCALE", "2");
    env.set("BREVIX_CAMSIM_OPTIONS", "fps=0;sensor=800x600");
    sim.reset();
    ASSERT_EQ(start_blocking(), 0);
    EXPECT_EQ(sim.state("roi"), "144,32,512,512");  // the 800 x 600 sensor came from the options

    auto c = centre_after_frame();
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->x(), 256 + 40, 1.0);
    EXPECT_NEAR(c->y(), 256, 1.0);

    write_scene(scene, "530 -310 12\n");
    c = centre_after_frame();
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->x(), 256 - 20, 1.0);
    EXPECT_NEAR(c->y(), 256 + 20, 1.0);

    write_scene(scene, "garbage\n");  // a line that does not parse keeps the last position
    c = centre_after_frame();
    ASSERT_TRUE(c);
    EXPECT_NEAR(c->x(), 256 - 20, 1.0);

    write_scene(scene, "1000 -300 0\n");  // 960 px to the left: no device
    EXPECT_FALSE(centre_after_frame());
}

TEST_F(SceneTest, NoDeviceSettingDrawsOnlyTheBackground)
{
    sim.set("device", "0");
    ASSERT_EQ(start_blocking(), 0);
    EXPECT_FALSE(centre_after_frame());
    sim.set("device", "1");
    EXPECT_TRUE(centre_after_frame());
}

TEST_F(SceneTest, StandInRecordsWhatTheProgramGotWrong)
{
    // The stand-in's own checks, called directly with wrong arguments.
    ASSERT_EQ(gx::GXInitLib(), 0);
    uint32_t n = 0;
    ASSERT_EQ(gx::GXUpdateDeviceList(&n, 1000), 0);
    char content[] = "2";
    GX_OPEN_PARAM p{content, GX_OPEN_BY_INDEX, GX_ACCESS_EXCLUSIVE};
    GX_DEV_HANDLE h = nullptr;
    EXPECT_NE(gx::GXOpenDevice(&p, &h), 0);
    content[0] = '1';
    ASSERT_EQ(gx::GXOpenDevice(&p, &h), 0);
    GX_DEVICE_BASE_INFO info[2];
    size_t size = sizeof info;  // two records for one camera
    EXPECT_NE(gx::GXGetAllDeviceBaseInfo(info, &size), 0);
    EXPECT_NE(gx::GXSetInt(h, GX_INT_OFFSET_X, 8), 0);  // not a multiple of 16
    EXPECT_EQ(gx::GXCloseDevice(h), 0);
    EXPECT_EQ(gx::GXCloseLib(), 0);
    const QString v = sim.violations();
    EXPECT_TRUE(v.contains("unexpected open parameters")) << v.toStdString();
    EXPECT_TRUE(v.contains("size 1344, expected 672")) << v.toStdString();
    EXPECT_TRUE(v.contains("not a multiple of 16")) << v.toStdString();
    sim.reset();  // these were meant
}
