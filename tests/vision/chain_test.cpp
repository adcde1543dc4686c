// Camera library stand-in, camera driver, vision client and the measuring
// vision-service stand-in together: the offset follows the head.
#include <QDir>
#include <QTemporaryDir>

#include "camera_fixture.h"
#include "hmvision.h"
#include "visionsim.h"

namespace {
// Adds the vision client and its service to the camera fixture. The working folder is a temporary
// one because save() writes a template file there.
class ChainTest : public CameraTest {
protected:
    HmVision vision;
    visionsim::Server service;
    QTemporaryDir cwd;
    QString saved_cwd = QDir::currentPath();

    void SetUp() override
    {
        // The base sets up first and, in TearDown, is taken down last, so the camera side outlives
        // the service and the client's global pointer.
        CameraTest::SetUp();
        vision_instance = &vision;
        ASSERT_TRUE(QDir::setCurrent(cwd.path()));
        ASSERT_TRUE(service.start());
        service.set_default(visionsim::Reply::measure());
        // The port is known only once the service has started.
        db_set_g("CONF", "kvcv", QString("127.0.0.1:%1").arg(service.port()));
    }
    void TearDown() override
    {
        service.stop();
        QDir::setCurrent(saved_cwd);
        vision_instance = nullptr;
        CameraTest::TearDown();
    }
    // Teach with the head on target, then measure with the head elsewhere.
    QVariantList measure_at(const QString& head)
    {
        sim.set("head", "0 0 0");
        // save() and calc() work on the latest frame, so each waits for a frame drawn after the
        // head was set; the other order would measure the old position.
        EXPECT_EQ(sim.trigger(1), 1);
        vision.save();
        sim.set("head", head);
        EXPECT_EQ(sim.trigger(1), 1);
        return vision.calc();
    }
};
}  // namespace

TEST_F(ChainTest, OffsetIsTheHeadsDisplacementInSteps)
{
    if (!visionsim::can_measure())
        GTEST_SKIP() << "vision-service stand-in built without OpenCV";
    struct Row {
        const char* scale;
        const char* head;
        double x, y;
        int sign_x;
    };
    // With scale 0.5 and head 20 -10, the device moves by -10 and +5 pixels, and the service has
    // to turn that back into 20 and -10 steps. The last row flips the sign of x alone.
    const Row rows[] = {
        {"1", "0 0 0", 0, 0, 1},
        {"1", "7 -4 0", 7, -4, 1},
        {"0.5", "20 -10 3", 20, -10, 1},
        {"2", "-15 9 0", -15, 9, 1},
        {"1", "7 -4 0", -7, -4, -1},  // a reversed X axis in the service
    };
    // Equal to the head position used for teaching, so the device is centred when the template is
    // cut.
    sim.set("target", "0 0");
    ASSERT_EQ(start_blocking(), 0);
    for (const Row& r : rows) {
        sim.set("scale", r.scale);
        // Both sides need the same scale: one draws pixels per step, the other converts pixels
        // back to steps.
        service.set_scale(QString(r.scale).toDouble());
        service.set_sign(r.sign_x, 1);
        const QVariantList v = measure_at(r.head);
        ASSERT_EQ(v.size(), 5) << r.head;
        EXPECT_TRUE(v[0].toBool()) << r.head;
        // One pixel expressed in steps is the tolerance: 2 steps at scale 0.5, half a step at
        // scale 2.
        const double step = 1.0 / QString(r.scale).toDouble();
        EXPECT_NEAR(v[1].toDouble(), r.x, step) << r.head;
        EXPECT_NEAR(v[2].toDouble(), r.y, step) << r.head;
        EXPECT_GT(v[4].toDouble(), 0.8) << r.head;
    }
    EXPECT_TRUE(error_texts().isEmpty());
}

TEST_F(ChainTest, NoDeviceUnderTheCameraIsNotFound)
{
    if (!visionsim::can_measure())
        GTEST_SKIP() << "vision-service stand-in built without OpenCV";
    ASSERT_EQ(start_blocking(), 0);
    sim.set("head", "0 0 0");
    ASSERT_EQ(sim.trigger(1), 1);
    vision.save();
    sim.set("device", "0");
    ASSERT_EQ(sim.trigger(1), 1);
    const QVariantList v = vision.calc();
    // Not finding the device is still a measurement with five values; an empty list would mean
    // that the measurement failed.
    ASSERT_EQ(v.size(), 5);
    EXPECT_FALSE(v[0].toBool());
    EXPECT_LT(v[4].toDouble(), 0.6);
}
