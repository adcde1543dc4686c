// Bulk synchronisation and refresh against the simulator.
#include <QThreadPool>
#include <cmath>

#include "kv_db.h"
#include "plcfixture.h"
#include "plclists.h"
#include "plctexts.h"

using plcsim::Area;

namespace {

QList<quint16> range(int first, int last)
{
    QList<quint16> out;
    for (int a = first; a <= last; ++a)
        out << quint16(a);
    return out;
}

QList<quint16> default_sync()
{
    return range(32470, 32481) + range(32490, 32496) + QList<quint16>{32498} + range(32500, 32563) +
           range(32570, 32575) + QList<quint16>{32586} + range(32654, 32656);
}

QList<quint16> default_global()
{
    return range(32450, 32458) + range(32460, 32469) + QList<quint16>{32485, 32486, 32499, 32482, 32483} +
           range(32487, 32489);
}

TEST(PlcLists, Defaults)
{
    testkit::SettingsEnv env;
    load_plc_lists();
    EXPECT_EQ(plc_sync_list(), default_sync());
    EXPECT_EQ(plc_sync_list().size(), 94);
    EXPECT_FALSE(plc_sync_list().contains(32497));
    const QList<quint16> g = default_global();
    EXPECT_EQ(plc_global_set(), std::set<quint16>(g.begin(), g.end()));
    EXPECT_EQ(plc_global_set().size(), 27u);
    EXPECT_EQ(plc_r_set(), (std::set<quint16>{11, 21, 31, 41}));
    // The texts, in their order: the global list is not ascending.
    auto text_of = [](const QList<quint16>& l) {
        QStringList parts;
        for (quint16 a : l)
            parts << QString::number(a);
        return parts.join(',');
    };
    EXPECT_EQ(default_sync_list_text(), text_of(default_sync()));
    EXPECT_EQ(default_global_list_text(), text_of(default_global()));
    EXPECT_EQ(default_r_list_text(), "11,21,31,41");
    EXPECT_TRUE(plc_is_global(32450));
    EXPECT_FALSE(plc_is_global(32470));
    // Defaults are not written back.
    EXPECT_FALSE(testkit::read_file(env.globalFile()).contains("P8"));
}

TEST(PlcLists, Parsing)
{
    EXPECT_EQ(parse_plc_list("32470,,32471"), (QList<quint16>{32470, 0, 32471}));
    EXPECT_EQ(parse_plc_list(""), (QList<quint16>{0}));
    EXPECT_EQ(parse_plc_list("7,abc,70000,-1,65535,"), (QList<quint16>{7, 0, 0, 0, 65535, 0}));
    EXPECT_EQ(parse_plc_list("5,5,5"), (QList<quint16>{5, 5, 5}));  // duplicates kept

    testkit::SettingsEnv env;
    db_set_g("P8", "sync", "32470,,32471");
    db_set_g("P8", "global", "x,32450");
    db_set_g("P8", "r", "");
    load_plc_lists();
    EXPECT_EQ(plc_sync_list(), (QList<quint16>{32470, 0, 32471}));
    EXPECT_EQ(plc_global_set(), (std::set<quint16>{0, 32450}));
    EXPECT_EQ(plc_r_set(), (std::set<quint16>{0}));
}

TEST(PlcLists, SocketModeSource)
{
    testkit::SettingsEnv env;
    EXPECT_EQ(plc_socket_mode(), "S4");
    db_set("CONF", "Mode", "S8");
    EXPECT_EQ(plc_socket_mode(), "S8");
    set_socket_mode_source([] { return QString("S1"); });
    EXPECT_EQ(plc_socket_mode(), "S1");
    set_socket_mode_source(nullptr);
    EXPECT_EQ(plc_socket_mode(), "S8");
    EXPECT_EQ(socket_mode_mask("S1"), 0x0001);
    EXPECT_EQ(socket_mode_mask("S4"), 0x000f);
    EXPECT_EQ(socket_mode_mask("S8"), 0x00ff);
    for (const char* other : {"S2", "s4", "", "S16"})
        EXPECT_EQ(socket_mode_mask(other), 0) << other;
}

class Sync : public plctest::PlcFixture {
protected:
    void SetUp() override
    {
        PlcFixture::SetUp();
        load_plc_lists();
    }
    void TearDown() override
    {
        set_socket_mode_source(nullptr);
        PlcFixture::TearDown();
    }
    bool run_task(void (HmPlc::*start)(), const char* stop_line, int count = 1)
    {
        (plc.get()->*start)();
        return testkit::wait_until([&] { return rec->lines().count(stop_line) >= count; }, 60000) &&
               QThreadPool::globalInstance()->waitForDone(10000);
    }
    static QStringList progress_of(const QStringList& lines)
    {
        QStringList out;
        for (const QString& l : lines)
            if (l.startsWith("progress "))
                out << l.mid(9);
        return out;
    }
};

TEST_F(Sync, DefaultListsPushInOrderWithProgress)
{
    // Some image values, the socket-enable words fully on.
    db_set("PLC", "DD32470", plctest::wire_word(0x0102).toLower());
    db_set_g("PLC", "DD32450", plctest::wire_word(77).toLower());
    for (const char* k : {"CR011", "CR021", "CR031", "CR041"})
        db_set("PLC", k, "ff00");
    sim.clear_transcript();
    rec->clear();

    ASSERT_TRUE(run_task(&HmPlc::do_sync, "sync_stop"));
    const QStringList lines = rec->lines();
    EXPECT_EQ(lines.first(), "sync_start");
    EXPECT_EQ(lines.last(), "sync_stop");

    QStringList expected_progress;
    for (int n = 1; n <= 94; ++n)
        expected_progress << QString::number(n / 125.0, 'g', 10);
    expected_progress << "0.5";
    for (int n = 95; n <= 125; ++n)
        expected_progress << QString::number(n / 125.0, 'g', 10);
    EXPECT_EQ(progress_of(lines), expected_progress);
    EXPECT_EQ(progress_of(lines).at(93), QString::number(0.752, 'g', 10));
    EXPECT_EQ(progress_of(lines).last(), "1");

    // 94 + 27 + 4 + 4 writes, in the stated order.
    QStringList expected;
    for (quint16 a : default_sync())
        expected << plctest::wd(a, a == 32470 ? 0x0102 : 0);
    for (quint16 a : plc_global_set())
        expected << plctest::wd(a, a == 32450 ? 77 : 0);
    for (int w : {11, 21, 31, 41})
        expected << plctest::wcc('R', w, 0x00ff);
    for (int w : {11, 21, 31, 41})
        expected << plctest::wcc('R', w, 0x000f);
    const QStringList got = plctest::requests(sim.take_transcript());
    EXPECT_EQ(got.size(), 129);
    EXPECT_EQ(got, expected);

    // Masking cleared bits 4-7 of each word, in the image too, with their signals.
    for (int w : {11, 21, 31, 41}) {
        QStringList bits;
        for (const QString& l : lines)
            if (l.startsWith(QString("sr %1 ").arg(w)) || l.startsWith(QString("cr %1 ").arg(w)))
                bits << l;
        EXPECT_EQ(bits, QStringList({QString("sr %1 4 0").arg(w), QString("sr %1 5 0").arg(w),
                                     QString("sr %1 6 0").arg(w), QString("sr %1 7 0").arg(w),
                                     QString("cr %1 15").arg(w)}));
        EXPECT_EQ(plc->get_CR(ushort(w)), 15);
        EXPECT_EQ(sim.word(Area::WR, w), 15);
    }
    // Registers missing from the image are now stored as "0000".
    EXPECT_TRUE(testkit::read_file(env->localFile()).contains("DD32471=0000"));
}

struct MaskCase {
    const char* mode;
    quint16 word;
};

class SyncMask : public Sync, public ::testing::WithParamInterface<MaskCase> {};

TEST_P(SyncMask, EnableWordsFollowTheSocketMode)
{
    db_set_g("P8", "sync", "");
    db_set_g("P8", "global", "");
    db_set_g("P8", "r", "11");
    load_plc_lists();
    db_set("CONF", "Mode", GetParam().mode);
    for (const char* k : {"CR011", "CR021", "CR031", "CR041"})
        db_set("PLC", k, "ff00");
    sim.clear_transcript();
    rec->clear();
    plc->sync();
    const quint16 w = GetParam().word;
    const QStringList got = plctest::requests(sim.take_transcript());
    QStringList expected = {plctest::wd(0, 0), plctest::wd(0, 0), plctest::wcc('R', 11, 0x00ff)};
    for (int word : {11, 21, 31, 41})
        expected << plctest::wcc('R', word, w);
    EXPECT_EQ(got, expected);
    for (int word : {11, 21, 31, 41}) {
        EXPECT_EQ(quint16(plc->get_CR(ushort(word))), w);
        EXPECT_EQ(sim.word(Area::WR, word), w);
    }
    // Cleared bits are signalled, kept bits are not.
    QStringList bits;
    for (const QString& l : rec->lines())
        if (l.startsWith("sr 21 "))
            bits << l;
    QStringList expected_bits;
    for (int b = 0; b < 8; ++b)
        if (!(w & (1 << b)))
            expected_bits << QString("sr 21 %1 0").arg(b);
    EXPECT_EQ(bits, expected_bits);
    EXPECT_EQ(progress_of(rec->lines()), QStringList({QString::number(1 / 3.0, 'g', 10), "0.5",
                                                      QString::number(2 / 3.0, 'g', 10), "1"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, SyncMask,
                         ::testing::Values(MaskCase{"S1", 0x0001}, MaskCase{"S4", 0x000f}, MaskCase{"S8", 0x00ff},
                                           MaskCase{"S2", 0x0000}, MaskCase{"s4", 0x0000}),
                         [](const ::testing::TestParamInfo<MaskCase>& i) { return std::string(i.param.mode); });

TEST_F(Sync, HalfComesRightAfterTheSyncList)
{
    db_set_g("P8", "sync", "32470");
    db_set_g("P8", "global", "32450");
    db_set_g("P8", "r", "11");
    load_plc_lists();
    rec->clear();
    plc->sync();
    EXPECT_EQ(progress_of(rec->lines()), QStringList({QString::number(1 / 3.0, 'g', 10), "0.5",
                                                      QString::number(2 / 3.0, 'g', 10), "1"}));
}

TEST_F(Sync, ClosedPortStartsAndStopsWithoutProgress)
{
    db_set("PLC", "DD32470", "0500");
    ASSERT_TRUE(close());
    rec->clear();
    ASSERT_TRUE(run_task(&HmPlc::do_sync, "sync_stop"));
    const QStringList lines = rec->lines();
    EXPECT_EQ(lines, QStringList({"sync_start", "error plc is inactive.", "sync_stop"}));
    EXPECT_EQ(plc->get_DD(32470), 5);
    EXPECT_TRUE(sim.transcript().isEmpty());
}

TEST_F(Sync, StopsAtTheFirstFailedPush)
{
    plcsim::FaultRule r;
    r.kind = plcsim::FaultKind::ErrorReply;
    r.error_code = 61;
    r.command = "WD";
    r.address = 32472;
    sim.add_fault(r);
    rec->clear();
    ASSERT_TRUE(run_task(&HmPlc::do_sync, "sync_stop"));
    EXPECT_EQ(progress_of(rec->lines()).size(), 2);
    const auto t = sim.take_transcript();
    // Calls after the fault fail without reaching the line.
    EXPECT_EQ(t.size(), 3);
    EXPECT_TRUE(testkit::wait_until([&] { return rec->errors().contains("bad ack."); }, 3000));
}

TEST_F(Sync, TwoSyncsRunOneAfterTheOther)
{
    rec->clear();
    plc->do_sync();
    plc->do_sync();
    ASSERT_TRUE(testkit::wait_until([&] { return rec->lines().count("sync_stop") == 2; }, 60000));
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QStringList marks;
    for (const QString& l : rec->lines())
        if (l.startsWith("sync_"))
            marks << l;
    EXPECT_EQ(marks, QStringList({"sync_start", "sync_stop", "sync_start", "sync_stop"}));
    const QStringList lines = rec->lines();
    const int second = lines.lastIndexOf("sync_start");
    EXPECT_EQ(progress_of(lines.mid(0, second)).size(), 126);
    EXPECT_EQ(progress_of(lines.mid(second)).size(), 126);
    EXPECT_EQ(sim.take_transcript().size(), 258);
}

TEST_F(Sync, UpdatePullsTheListedRegisters)
{
    for (quint16 a : default_sync())
        sim.set_word(Area::DT, a, quint16(a - 32000));
    for (quint16 a : default_global())
        sim.set_word(Area::DT, a, quint16(a - 32400));
    sim.clear_transcript();
    rec->clear();
    ASSERT_TRUE(run_task(&HmPlc::do_update, "update_stop"));
    EXPECT_EQ(rec->lines().first(), "update_start");
    EXPECT_EQ(rec->lines().last(), "update_stop");
    for (quint16 a : default_sync())
        EXPECT_EQ(plc->get_DD(a), a - 32000);
    for (quint16 a : default_global())
        EXPECT_EQ(plc->get_DD(a), a - 32400);
    QStringList expected;
    for (quint16 a : default_sync())
        expected << plctest::rd(a, a);
    for (quint16 a : plc_global_set())
        expected << plctest::rd(a, a);
    EXPECT_EQ(plctest::requests(sim.take_transcript()), expected);
}

TEST_F(Sync, UpdateGoesOnPastFailedReads)
{
    ASSERT_TRUE(close());
    rec->clear();
    ASSERT_TRUE(run_task(&HmPlc::do_update, "update_stop"));
    EXPECT_EQ(rec->errors().size(), 94 + 27);
}

TEST_F(Sync, SyncAndUpdateTasksExcludeEachOther)
{
    rec->clear();
    plc->do_sync();
    plc->do_update();
    plc->do_sync();
    ASSERT_TRUE(testkit::wait_until([&] { return rec->lines().count("sync_stop") == 2 &&
                                                 rec->lines().count("update_stop") == 1; }, 60000));
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(10000));
    QStringList marks;
    for (const QString& l : rec->lines())
        if (l.startsWith("sync_s") || l.startsWith("update_"))
            marks << l;
    ASSERT_EQ(marks.size(), 6);
    for (int i = 0; i < 6; i += 2) {
        EXPECT_TRUE(marks[i].endsWith("start")) << i;
        EXPECT_EQ(marks[i].section('_', 0, 0), marks[i + 1].section('_', 0, 0));
        EXPECT_TRUE(marks[i + 1].endsWith("stop"));
    }
}

}  // namespace
