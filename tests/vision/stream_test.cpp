// Snapshots taken while the camera library's thread delivers frames. Built
// also with ThreadSanitizer; the driver is called directly here, since Qt's
// queued calls between threads are out of the tool's sight.
#include <QImage>
#include <QPixmap>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "camlib.h"
#include "camsim_client.h"
#include "eye.h"
#include "hmwitchdoctor.h"
#include "kv_db.h"
#include "mercurius.h"
#include "testkit.h"

TEST(CameraStream, SnapWhileFramesStreamNeverMixesFramesAndStopEndsThem)
{
    testkit::SettingsEnv env;
    HmWitchDoctor wd;
    wd_instance = &wd;
    db_set_g("CONF", "cam_lib", QStringLiteral(CAMSIM_PATH));
    db_set_g("CONF", "cam_width", 256);
    db_set_g("CONF", "cam_height", 128);
    ASSERT_EQ(load_camera_library(), 1);
    CamSim sim(CAMSIM_PATH);
    ASSERT_TRUE(sim.ok());
    sim.reset();
    sim.set("fps", "1000");
    sim.set("device", "0");

    Eye eye;
    Mercurius camera;
    ASSERT_EQ(camera.start(), 0);
    ASSERT_TRUE(testkit::wait_until([&] { return sim.get("delivered").toInt() >= 3; }, 5000));

    // Snapshots on this thread and on a second one, as the alignment worker takes them.
    std::atomic<int> bad{0};
    std::thread other([&] {
        for (int i = 0; i < 300; ++i) {
            const QImage img = eye.snap().toImage();
            if (img.size() != QSize(256, 128))
                bad++;
        }
    });
    const int first = sim.get("delivered").toInt();
    for (int i = 0; i < 3000 && sim.get("delivered").toInt() < first + 50; ++i) {
        const QImage img = eye.snap().toImage();
        if (img.size() != QSize(256, 128))
            bad++;
    }
    other.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_GE(sim.get("delivered").toInt(), first + 1);

    camera.stop();  // with frames still streaming
    EXPECT_EQ(sim.state("thread"), "0");
    EXPECT_EQ(sim.state("callback"), "0");
    EXPECT_EQ(sim.violations(), QString());
    sim.reset();
    unload_camera_library();
    wd_instance = nullptr;
}
