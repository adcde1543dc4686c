#pragma once
// A camera controller on the camera library stand-in, loaded the way the
// program loads it: from the absolute path in CONF/cam_lib.
#include <QCoreApplication>
#include <QSignalSpy>
#include <QThread>
#include <gtest/gtest.h>

#include "camlib.h"
#include "camsim_client.h"
#include "eye.h"
#include "hmwitchdoctor.h"
#include "kv_db.h"
#include "log_capture.h"
#include "mercurius.h"
#include "testkit.h"

class CameraTest : public ::testing::Test {
protected:
    testkit::SettingsEnv env;
    HmWitchDoctor wd;
    CamSim sim{CAMSIM_PATH};
    LogCapture log;
    Eye eye;
    QSignalSpy errors{&eye, &Eye::errorFound};

    void SetUp() override
    {
        wd_instance = &wd;
        eye_instance = &eye;
        db_set_g(QStringLiteral("CONF"), QStringLiteral("cam_lib"), QStringLiteral(CAMSIM_PATH));
        ASSERT_EQ(load_camera_library(), 1);
        ASSERT_TRUE(sim.ok());
        sim.reset();
        sim.set("fps", "0");  // frames only on request
        eye.init();
    }

    void TearDown() override
    {
        eye.uninit();
        EXPECT_EQ(sim.violations(), QString());
        sim.reset();
        unload_camera_library();
        wd_instance = nullptr;
        eye_instance = nullptr;
    }

    // Runs Mercurius::start on the camera thread and waits for its result.
    int start_blocking()
    {
        int rc = -99;
        EXPECT_TRUE(QMetaObject::invokeMethod(eye.worker(), "start", Qt::BlockingQueuedConnection, Q_RETURN_ARG(int, rc)));
        QCoreApplication::processEvents();
        return rc;
    }
    void stop_blocking()
    {
        EXPECT_TRUE(QMetaObject::invokeMethod(eye.worker(), "stop", Qt::BlockingQueuedConnection));
        QCoreApplication::processEvents();
    }
    QStringList error_texts()
    {
        QCoreApplication::processEvents();
        QStringList out;
        for (const auto& args : errors)
            out << args.at(0).toString();
        return out;
    }
    // A frame delivered by the stand-in's frame thread, with the relayed signals processed.
    void frames(int n)
    {
        ASSERT_EQ(sim.trigger(n), n);
        QCoreApplication::processEvents();
    }
};
