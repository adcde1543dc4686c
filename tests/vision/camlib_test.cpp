// Run-time binding of the camera library.
#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <algorithm>
#include <gtest/gtest.h>

#include "camlib.h"
#include "camsim_client.h"
#include "dirs.h"
#include "eye.h"
#include "hmwitchdoctor.h"
#include "kv_db.h"
#include "mercurius.h"
#include "testkit.h"

namespace {

// Whether each of the 57 function objects holds a callable, by name.
std::vector<std::pair<std::string, bool>> bound()
{
    std::vector<std::pair<std::string, bool>> out;
// The second argument is dropped: a row needs the name alone, once as text and once as the gx::
// object whose bool conversion tells whether it holds a target.
#define ROW(name, params) out.emplace_back(#name, bool(gx::name));
    CAMLIB_ENTRY_POINTS(ROW)
#undef ROW
    return out;
}

class CamlibTest : public ::testing::Test {
protected:
    testkit::SettingsEnv env;
    // Runs after a failed ASSERT too, so bindings made by one test do not reach the next.
    void TearDown() override { unload_camera_library(); }
    // Sets the path that load_camera_library() works from, so call it before the load.
    void use(const QString& path) { db_set_g("CONF", "cam_lib", path); }
};

}  // namespace

// Must run before anything delivers a frame in this process.
TEST(CamlibFirst, SnapBeforeTheFirstFrameIs512Square)
{
    Eye eye;
    const QPixmap pm = eye.snap();
    EXPECT_EQ(pm.size(), QSize(512, 512));
}

TEST_F(CamlibTest, TableHoldsThe57NamesInAlphabeticalOrderClosedByAnEmptyPair)
{
    use(CAMSIM_PATH);
    ASSERT_EQ(load_camera_library(), 1);
    const auto& table = camera_binding_table();
    ASSERT_EQ(table.size(), 58u);
    EXPECT_TRUE(table.back().first.empty());
    EXPECT_EQ(table.back().second, nullptr);
    std::vector<std::string> names;
    // Stops one short of the end, which leaves out the closing pair: with 58 rows the last index
    // read is 56.
    for (std::size_t i = 0; i + 1 < table.size(); ++i)
        names.push_back(table[i].first);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_EQ(names.front(), "GXCloseDevice");
    EXPECT_EQ(names.back(), "GXWriteRemoteDevicePort");
    // Names are compared letter for letter, so this one has to stay spelled exactly as the table
    // has it.
    EXPECT_NE(std::find(names.begin(), names.end(), "GXSetAcqusitionBufferNumber"), names.end());
}

TEST_F(CamlibTest, AllEntryPointsAreBound)
{
    use(CAMSIM_PATH);
    ASSERT_EQ(load_camera_library(), 1);
    EXPECT_NE(gx_library, nullptr);
    for (const auto& row : bound())
        EXPECT_TRUE(row.second) << row.first;
    for (const auto& row : camera_binding_table()) {
        if (!row.first.empty()) {
            EXPECT_NE(row.second, nullptr) << row.first;
        }
    }
}

TEST_F(CamlibTest, MissingExportLeavesOnlyThatFunctionEmptyAndStartReportsIt)
{
    // A missing export does not fail the load: the result is still 1, and the gap shows only in
    // the one empty function.
    use(CAMSIM_NOREGISTER_PATH);
    ASSERT_EQ(load_camera_library(), 1);
    for (const auto& row : bound())
        EXPECT_EQ(row.second, row.first != "GXRegisterCaptureCallback") << row.first;

    // Same path as the library just loaded, so dlopen gives this handle that very library and its
    // counters see the program's calls.
    CamSim sim(CAMSIM_NOREGISTER_PATH);
    ASSERT_TRUE(sim.ok());
    // Starts the records afresh, so the counts of 1 below belong to this test alone.
    sim.reset();
    HmWitchDoctor wd;
    wd_instance = &wd;
    Eye eye;
    QSignalSpy errors(&eye, &Eye::errorFound);
    eye.init();
    int rc = 0;
    // Blocks until the worker's thread has run start, so it needs init() first and a worker living
    // in another thread; on this thread it would wait for itself.
    QMetaObject::invokeMethod(eye.worker(), "start", Qt::BlockingQueuedConnection, Q_RETURN_ARG(int, rc));
    EXPECT_EQ(rc, -1);
    // A return value of -1 does not prove that the signal has arrived yet, so it is awaited for up
    // to 5 s.
    ASSERT_TRUE(testkit::wait_until([&] { return errors.count() == 1; }, 5000));
    EXPECT_EQ(errors.at(0).at(0).toString(), "Caught standard exception: bad_function_call");
    // The device was open when the call failed: it is closed again.
    EXPECT_EQ(sim.state("open"), "0");
    EXPECT_EQ(sim.count("GXCloseDevice"), 1);
    EXPECT_EQ(sim.count("GXCloseLib"), 1);
    eye.uninit();
    EXPECT_EQ(sim.violations(), QString());
    wd_instance = nullptr;
}

TEST_F(CamlibTest, WithoutTheLibraryNothingIsBoundAndStartReportsTheException)
{
    // An absolute path to a file that does not exist. With no library, every function object stays
    // empty, and calling an empty std::function throws std::bad_function_call, whose text is
    // expected below.
    use(env.root() + "/nowhere/libgxiapi.so");
    EXPECT_EQ(load_camera_library(), 0);
    EXPECT_EQ(gx_library, nullptr);
    for (const auto& row : bound())
        EXPECT_FALSE(row.second) << row.first;

    Eye eye;
    QSignalSpy errors(&eye, &Eye::errorFound);
    eye.init();
    eye.start();
    ASSERT_TRUE(testkit::wait_until([&] { return errors.count() == 1; }, 5000));
    EXPECT_EQ(errors.at(0).at(0).toString(), "Caught standard exception: bad_function_call");
    eye.stop();  // a closed camera: nothing to report
    eye.uninit();
    EXPECT_EQ(errors.count(), 1);
}

TEST_F(CamlibTest, UnloadWithoutALoadedLibraryReturnsZero)
{
    // Unloading twice is harmless and gives 0, which lets TearDown unload again after a test that
    // already did.
    EXPECT_EQ(unload_camera_library(), 0);
    EXPECT_EQ(gx_library, nullptr);
    use(CAMSIM_PATH);
    ASSERT_EQ(load_camera_library(), 1);
    EXPECT_NE(unload_camera_library(), 0);
    EXPECT_EQ(gx_library, nullptr);
    EXPECT_EQ(unload_camera_library(), 0);
}

TEST_F(CamlibTest, DefaultPathIsTheBinariesFolder)
{
    QTemporaryDir inst;
    ASSERT_TRUE(QDir(inst.path()).mkpath("bin"));
    ASSERT_TRUE(QFile::copy(CAMSIM_PATH, inst.path() + "/bin/libgxiapi.so"));
    // dir_bin is shared by the whole process, so the old value is kept and put back at the end.
    const QDir saved = dir_bin;
    dir_bin = QDir(inst.path() + "/bin");
    // This test sets no cam_lib, so the path is built from dir_bin and the default file name.
    EXPECT_EQ(camera_library_path(), QDir::cleanPath(inst.path() + "/bin/libgxiapi.so"));
    EXPECT_EQ(load_camera_library(), 1);
    Dl_info info{};
    // dladdr names the file that a bound address lies in. This proves that the copy was loaded and
    // not the library at CAMSIM_PATH, which exports the same names.
    ASSERT_NE(dladdr(camera_binding_table().front().second, &info), 0);
    EXPECT_EQ(QString::fromLocal8Bit(info.dli_fname), QDir::cleanPath(inst.path() + "/bin/libgxiapi.so"));
    // Unloaded here, while the copied file still exists; the temporary folder goes when the test
    // returns.
    unload_camera_library();
    dir_bin = saved;
}

TEST_F(CamlibTest, NoLibraryIsLoadedFromTheWorkingFolderOrByBareName)
{
    // A library planted in the working folder under the default name, and a
    // relative setting naming it: neither is loaded.
    QTemporaryDir cwd, bin;
    ASSERT_TRUE(QFile::copy(CAMSIM_PATH, cwd.path() + "/libgxiapi.so"));
    const QString saved_cwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(cwd.path()));
    const QDir saved = dir_bin;
    // An empty folder, so the default path names a missing file while the working folder holds a
    // file of that name. A load that succeeded would have come from the wrong place.
    dir_bin = QDir(bin.path());

    EXPECT_EQ(load_camera_library(), 0);  // default: bin/libgxiapi.so does not exist
    EXPECT_EQ(gx_library, nullptr);
    // A bare name, a dotted one, and one that cleans up to the bare name: each gives an empty path
    // and a load result of 0.
    for (const char* relative : {"libgxiapi.so", "./libgxiapi.so", "sub/../libgxiapi.so"}) {
        use(relative);
        EXPECT_EQ(camera_library_path(), QString()) << relative;
        EXPECT_EQ(load_camera_library(), 0) << relative;
        EXPECT_EQ(gx_library, nullptr);
    }
    // Left before the temporary folder is deleted, so that the process is not standing in a
    // removed directory.
    QDir::setCurrent(saved_cwd);
    dir_bin = saved;
}
