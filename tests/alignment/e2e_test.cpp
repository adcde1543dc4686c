// Alignment end to end: HmCalc drives the real PLC layer against the simulated
// axes, the camera stand-in draws the device where the head stands (it follows
// the simulator's scene file), and the vision-service stand-in measures it by
// template matching. Each socket's true position is where the device sits in
// the camera's centre; its taught position starts off by a few steps.
#include <QCoreApplication>
#include <QDir>
#include <QPoint>
#include <QTemporaryDir>

#include "alignkit.h"
#include "camlib.h"
#include "camsim_client.h"
#include "kv_db.h"
#include "mercurius.h"

using align::cell_list;
using align::locations;

namespace {

struct Socket {
    int code;
    const char* name;
    QPoint truth;   // where the device is centred under the camera
    QPoint error;   // taught = truth + error
};

const Socket kSockets[] = {
    {1, "A1:S1", {1300, 1850}, {12, -7}},   {2, "A1:S2", {1600, 1700}, {-20, 15}},
    {3, "A1:S3", {1900, 1550}, {5, 5}},     {4, "A1:S4", {2200, 1400}, {0, -18}},
    {5, "A1:S5", {2500, 1250}, {25, 3}},    {6, "A1:S6", {2800, 1100}, {-9, -22}},
    {7, "A1:S7", {3100, 950}, {17, 0}},     {8, "A1:S8", {3400, 800}, {-3, 11}},
    {9, "A2:S1", {-1200, 900}, {-14, 9}},   {17, "B1:S1", {-2400, -600}, {8, 21}},
    {25, "B2:S1", {600, -3000}, {-16, -12}},
};

const Socket& socket(int code)
{
    for (const Socket& s : kSockets)
        if (s.code == code)
            return s;
    return kSockets[0];
}

class EndToEnd : public align::AlignRig {
protected:
    QTemporaryDir scene_dir;
    QString scene;
    std::unique_ptr<CamSim> cam;
    QString saved_cwd = QDir::currentPath();

    void configure_machine(plcsim::MachineConfig& c) override
    {
        scene = scene_dir.path() + "/head.txt";
        c.scene_path = scene;
    }

    void SetUp() override
    {
        AlignRig::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(visionsim::can_measure()) << "the vision-service stand-in needs OpenCV here";
        // save() also writes the template into the working folder.
        ASSERT_TRUE(QDir::setCurrent(scene_dir.path()));
        db_set_g("CONF", "cam_lib", QStringLiteral(CAMSIM_PATH));
        ASSERT_EQ(load_camera_library(), 1);
        cam = std::make_unique<CamSim>(CAMSIM_PATH);
        ASSERT_TRUE(cam->ok());
        cam->reset();
        cam->set("fps", "40");
        cam->set("scale", "1");
        cam->set("scene_file", scene);
        service.set_scale(1.0);
        service.set_default(visionsim::Reply::measure());
        eye->init();
        int rc = -99;
        ASSERT_TRUE(QMetaObject::invokeMethod(eye->worker(), "start", Qt::BlockingQueuedConnection,
                                              Q_RETURN_ARG(int, rc)));
        ASSERT_EQ(rc, 0);
        train();
        // The device is centred when the head stands on the cell being aligned.
        QObject::connect(
            calc->worker(), &Kip::vChanged, calc.get(),
            [this](QString name) {
                for (const Socket& s : kSockets)
                    if (name == QLatin1String(s.name))
                        point_camera_at(s);
            },
            Qt::DirectConnection);
        sim.clear_transcript();
    }

    void TearDown() override
    {
        if (calc)
            calc->uninit();
        if (eye)
            eye->uninit();
        if (cam)
            cam->reset();
        cam.reset();
        unload_camera_library();
        QDir::setCurrent(saved_cwd);
        AlignRig::TearDown();
    }

    // Fresh frames after a change of the scene.
    void frames(int n)
    {
        const qint64 start = cam->get("delivered").toLongLong();
        ASSERT_TRUE(testkit::wait_until([&] { return cam->get("delivered").toLongLong() >= start + n; }, 5000));
    }

    // The template: the device centred, cut from a frame with the head on target.
    void train()
    {
        cam->set("target", "0 0");
        cam->set("head", "0 0 0");
        frames(3);
        vision->save();
        cam->set("head", "");  // from now on the head is the simulator's
    }

    void point_camera_at(const Socket& s)
    {
        // In the worker thread, before the cell's location move (gtest's checks are thread-safe here).
        cam->set("target", QString("%1 %2").arg(s.truth.x()).arg(s.truth.y()));
    }

    QList<QPair<int, QString>> teach_all(const QList<int>& codes)
    {
        QList<QPair<int, QString>> cells;
        for (int code : codes) {
            const Socket& s = socket(code);
            teach(code, qint16(s.truth.x() + s.error.x()), qint16(s.truth.y() + s.error.y()));
            cells.append({code, QString::fromLatin1(s.name)});
        }
        return cells;
    }
};

struct ListRow {
    const char* name;
    QList<int> codes;
    const char* scale;  // camera pixels per axis step
};

void PrintTo(const ListRow& r, std::ostream* os) { *os << r.name; }

class Converges : public EndToEnd, public ::testing::WithParamInterface<ListRow> {};

TEST_P(Converges, EveryCellStoredWithinTwoStepsOfTheTruth)
{
    const QList<int> codes = GetParam().codes;
    // Below one pixel a step the measurement comes in whole pixels: a step or two off.
    cam->set("scale", GetParam().scale);
    service.set_scale(QString(GetParam().scale).toDouble());
    const auto cells = teach_all(codes);
    ASSERT_TRUE(run_list(cell_list(cells), 90000));

    QStringList expected;
    for (const auto& c : cells)
        expected << "v " + c.second;
    expected << "done";
    EXPECT_EQ(list_lines(), expected);

    for (int code : codes) {
        SCOPED_TRACE(socket(code).name);
        const QPoint truth = socket(code).truth;
        EXPECT_LE(std::abs(stored_x(code) - truth.x()), 2) << stored_x(code);
        EXPECT_LE(std::abs(stored_y(code) - truth.y()), 2) << stored_y(code);
        // The image holds what the PLC stored.
        EXPECT_EQ(plc->get_DD(ushort(32498 + 2 * code)), stored_x(code));
        EXPECT_EQ(plc->get_DD(ushort(32499 + 2 * code)), stored_y(code));
    }

    // Per cell: its location move, then passes of moves, then one store after
    // the last move and the two re-reads.
    const QStringList o = align::ops(sim.transcript());
    QList<int> expected_locations;
    for (int code : codes)
        expected_locations << code << -3;
    EXPECT_EQ(locations(o), expected_locations);
    for (int i = 0; i < codes.size(); ++i) {
        const int code = codes[i];
        SCOPED_TRACE(socket(code).name);
        const int from = o.indexOf(QString("WD D1=%1").arg(code));
        const int to = i + 1 < codes.size() ? o.indexOf(QString("WD D1=%1").arg(codes[i + 1])) : o.size();
        ASSERT_GE(from, 0);
        const QStringList cell = o.mid(from, to - from);
        EXPECT_EQ(cell.count("WD D1=-3"), 1);
        const int store = cell.indexOf("WD D1=-3");
        int last_move = -1;
        for (int k = 0; k < cell.size(); ++k)
            if (cell[k].startsWith("WD D0="))
                last_move = k;
        EXPECT_GT(last_move, 0);
        EXPECT_LT(last_move, store);
        EXPECT_EQ(cell.mid(store), align::cell_store(code));
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, Converges,
                         ::testing::Values(ListRow{"one_cell", {1}, "1"},
                                           ListRow{"one_per_site", {1, 9, 17, 25}, "0.5"},
                                           ListRow{"a_whole_site", {1, 2, 3, 4, 5, 6, 7, 8}, "2"}),
                         [](const ::testing::TestParamInfo<ListRow>& i) { return std::string(i.param.name); });

TEST_F(EndToEnd, AReversedAxisIsAbnormal)
{
    // The service reports X the wrong way round: every correction doubles the offset.
    service.set_sign(-1, 1);
    const auto cells = teach_all({1, 2});
    ASSERT_TRUE(run_list(cell_list(cells), 30000));
    EXPECT_EQ(list_lines(), (QStringList{"v A1:S1", "error Abnormal calc.", "error This is an early stop."}));
    const Socket& s = socket(1);
    EXPECT_EQ(stored_x(1), s.truth.x() + s.error.x());
    EXPECT_EQ(stored_y(1), s.truth.y() + s.error.y());
    EXPECT_EQ(locations(align::ops(sim.transcript())), QList<int>{1});
}

TEST_F(EndToEnd, ADeviceThatIsNotThereFails)
{
    cam->set("device", "0");
    const auto cells = teach_all({1, 2});
    ASSERT_TRUE(run_list(cell_list(cells), 30000));
    EXPECT_EQ(list_lines(), (QStringList{"v A1:S1", "error Failure calc.", "error This is an early stop."}));
    const QStringList o = align::ops(sim.transcript());
    EXPECT_EQ(o, align::cell_start(1));
    EXPECT_EQ(service.count(), 1);
}

}  // namespace
