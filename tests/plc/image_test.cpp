// The register image: keys, stores, change signals and the register API.
#include <QSettings>
#include <atomic>
#include <thread>
#include <vector>

#include "kv_db.h"
#include "plcfixture.h"
#include "plclists.h"
#include "scriptedpeer.h"

using plcsim::Area;

namespace {

// Checksums and word texts for expected values, computed here.
QByteArray bcc_text(const char* body)
{
    unsigned char x = 0;
    for (const char* p = body; *p; ++p)
        x ^= static_cast<unsigned char>(*p);
    return QByteArray::number(x, 16).toUpper().rightJustified(2, '0');
}

QString u162word_text(quint16 v)
{
    return QString::asprintf("%02x%02x", v & 0xff, v >> 8);
}

QString local_text(const char* key)
{
    QSettings s(local_settings_path(), QSettings::IniFormat);
    return s.value(QString("PLC/") + key).toString();
}

QString global_text(const char* key)
{
    QSettings s(global_settings_path(), QSettings::IniFormat);
    return s.value(QString("PLC/") + key).toString();
}

bool local_has(const char* key)
{
    QSettings s(local_settings_path(), QSettings::IniFormat);
    return s.contains(QString("PLC/") + key);
}

TEST(ImageKeys, NeverCut)
{
    EXPECT_EQ(cr_key(11), QByteArray("CR011"));
    EXPECT_EQ(cr_key(1234), QByteArray("CR1234"));
    EXPECT_EQ(cx_key(2), QByteArray("CX002"));
    EXPECT_EQ(cy_key(1), QByteArray("CY001"));
    EXPECT_EQ(dd_key(100), QByteArray("DD00100"));
    EXPECT_EQ(dd_key(32450), QByteArray("DD32450"));
    EXPECT_EQ(dd_key(0), QByteArray("DD00000"));
    EXPECT_EQ(cr_key(65535), QByteArray("CR65535"));
}

class Image : public plctest::PlcFixture {
protected:
    void SetUp() override
    {
        PlcFixture::SetUp();
        load_plc_lists();
    }
};

TEST_F(Image, NeverStoredRegisterAndTheFirstZero)
{
    EXPECT_EQ(plc->get_DD(700), 0);
    EXPECT_TRUE(plc->set_DD(700, 0));
    EXPECT_EQ(rec->take(), QStringList{"dd 700 0"});  // "0" differs from "0000"
    EXPECT_EQ(local_text("DD00700"), "0000");
    EXPECT_EQ(global_text("DD00700"), "0000");
    EXPECT_TRUE(plc->set_DD(700, 0));
    EXPECT_TRUE(rec->take().isEmpty());
    // Both still went to the PLC.
    EXPECT_EQ(plctest::requests(sim.take_transcript()),
              QStringList({"%EE#WDD00700007000000" + QString(bcc_text("%EE#WDD00700007000000")),
                           "%EE#WDD00700007000000" + QString(bcc_text("%EE#WDD00700007000000"))}));
}

TEST_F(Image, SetWordSignalsBitsThenWordBeforeTheWrite)
{
    db_set("PLC", "CR011", "0100");
    QStringList seen_at_signal;
    QObject::connect(plc.get(), &HmPlc::crChanged, plc.get(), [&](ushort, short) {
        seen_at_signal << local_text("CR011") << QString::number(sim.transcript().size());
    }, Qt::DirectConnection);
    EXPECT_TRUE(plc->set_CR(11, 5));
    EXPECT_EQ(rec->take(), QStringList({"sr 11 2 1", "cr 11 5"}));
    EXPECT_EQ(seen_at_signal, QStringList({"0500", "0"}));  // stored, nothing sent yet
    EXPECT_EQ(local_text("CR011"), "0500");
    EXPECT_EQ(sim.word(Area::WR, 11), 5);
    const auto t = plctest::requests(sim.take_transcript());
    ASSERT_EQ(t.size(), 1);
    EXPECT_TRUE(t[0].startsWith("%EE#WCCR001100110500"));
}

TEST_F(Image, AllChangedBitsInAscendingOrder)
{
    db_set("PLC", "CR012", u162word_text(0x00f0));
    EXPECT_TRUE(plc->set_CR(12, short(0x810f)));
    EXPECT_EQ(rec->take(), QStringList({"sr 12 0 1", "sr 12 1 1", "sr 12 2 1", "sr 12 3 1", "sr 12 4 0", "sr 12 5 0",
                                        "sr 12 6 0", "sr 12 7 0", "sr 12 8 1", "sr 12 15 1",
                                        QString("cr 12 %1").arg(short(0x810f))}));
}

TEST_F(Image, UpperCaseTextCountsAsChanged)
{
    db_set("PLC", "CY003", "ABCD");
    EXPECT_EQ(plc->get_CY(3), short(0xcdab));
    EXPECT_TRUE(plc->set_CY(3, short(0xcdab)));
    // Same value, different text: stored, word signal only.
    EXPECT_EQ(rec->take(), QStringList{QString("cy 3 %1").arg(short(0xcdab))});
    EXPECT_EQ(local_text("CY003"), "abcd");
    EXPECT_EQ(sim.word(Area::WY, 3), 0xcdab);
}

TEST_F(Image, DamagedEntriesReadAsZero)
{
    for (const char* bad : {"12", "zzzz", "", "12345"}) {
        db_set("PLC", "CR013", bad);
        EXPECT_EQ(plc->get_CR(13), 0) << bad;
    }
}

TEST_F(Image, SetContactWithThePortClosed)
{
    ASSERT_TRUE(close());
    rec->clear();
    EXPECT_FALSE(plc->set_SR(50, 1, true));
    EXPECT_TRUE(plc->get_SR(50, 1));
    EXPECT_EQ(local_text("CR050"), "0200");
    EXPECT_EQ(rec->take(), QStringList({"sr 50 1 1", "cr 50 2", "error plc is inactive."}));
    EXPECT_TRUE(sim.transcript().isEmpty());
}

TEST_F(Image, UpdateContactUnchangedStoresNothing)
{
    db_set("PLC", "CR050", "0200");
    sim.set_bit(Area::WR, 50, 1, true);
    EXPECT_TRUE(plc->update_SR(50, 1));
    EXPECT_TRUE(rec->take().isEmpty());
    sim.set_bit(Area::WR, 50, 1, false);
    EXPECT_TRUE(plc->update_SR(50, 1));
    EXPECT_EQ(rec->take(), QStringList({"sr 50 1 0", "cr 50 0"}));
    EXPECT_EQ(local_text("CR050"), "0000");
    const auto t = plctest::requests(sim.take_transcript());
    ASSERT_EQ(t.size(), 2);
    EXPECT_TRUE(t[0].startsWith("%EE#RCSR0501"));
}

TEST_F(Image, UpdateWordsOfEveryKind)
{
    sim.set_word(Area::WR, 50, 0x0102);
    sim.set_word(Area::WX, 2, 0x0400);
    sim.set_word(Area::WY, 1, 0x0010);
    sim.set_word(Area::DT, 100, 0x1234);
    EXPECT_TRUE(plc->update_CR(50));
    EXPECT_TRUE(plc->update_CX(2));
    EXPECT_TRUE(plc->update_CY(1));
    EXPECT_TRUE(plc->update_DD(100));
    EXPECT_EQ(rec->take(), QStringList({"sr 50 1 1", "sr 50 8 1", "cr 50 258", "sx 2 10 1", "cx 2 1024", "sy 1 4 1",
                                        "cy 1 16", "dd 100 4660"}));
    EXPECT_EQ(local_text("CR050"), "0201");
    EXPECT_EQ(local_text("CX002"), "0004");
    EXPECT_EQ(local_text("CY001"), "1000");
    EXPECT_EQ(local_text("DD00100"), "3412");
    // Unchanged: true, nothing stored or signalled.
    EXPECT_TRUE(plc->update_CR(50));
    EXPECT_TRUE(plc->update_DD(100));
    EXPECT_TRUE(rec->take().isEmpty());
    EXPECT_EQ(plctest::requests(sim.take_transcript()).mid(0, 4),
              QStringList({"%EE#RCCR00500050" + QString(bcc_text("%EE#RCCR00500050")),
                           "%EE#RCCX000200020C", "%EE#RCCY00010001" + QString(bcc_text("%EE#RCCY00010001")),
                           "%EE#RDD0010000100" "54"}));
}

TEST_F(Image, ContactsOfInputsAndOutputs)
{
    EXPECT_TRUE(plc->set_SX(2, 9, true));  // inputs: the image only
    EXPECT_TRUE(sim.transcript().isEmpty());
    EXPECT_TRUE(plc->get_SX(2, 9));
    EXPECT_TRUE(plc->set_SY(1, 10, true));
    EXPECT_TRUE(sim.bit(Area::WY, 1, 10));
    EXPECT_EQ(rec->take(), QStringList({"sx 2 9 1", "cx 2 512", "sy 1 10 1", "cy 1 1024"}));
    sim.set_bit(Area::WX, 2, 9, false);
    EXPECT_TRUE(plc->update_SX(2, 9));
    EXPECT_FALSE(plc->get_SX(2, 9));
    sim.set_bit(Area::WY, 1, 10, false);
    EXPECT_TRUE(plc->update_SY(1, 10));
    EXPECT_FALSE(plc->get_SY(1, 10));
    EXPECT_EQ(rec->take(), QStringList({"sx 2 9 0", "cx 2 0", "sy 1 10 0", "cy 1 0"}));
}

TEST_F(Image, FailedUpdateLeavesTheImage)
{
    db_set("PLC", "DD00100", "0500");
    ASSERT_TRUE(close());
    rec->clear();
    EXPECT_FALSE(plc->update_DD(100));
    EXPECT_FALSE(plc->update_CR(50));
    EXPECT_FALSE(plc->update_SR(50, 1));
    EXPECT_EQ(plc->get_DD(100), 5);
    EXPECT_EQ(rec->errors().size(), 3);
    EXPECT_EQ(rec->lines().size(), 3);  // errors only, no change signal
}

TEST_F(Image, UpdateRangeStoresEachRegister)
{
    for (int i = 0; i < 16; ++i)
        sim.set_word(Area::DT, 32590 + i, quint16(i * 3));
    // Two already hold their value: no signal for those.
    db_set("PLC", "DD32590", "0000");
    db_set("PLC", "DD32595", u162word_text(15));
    EXPECT_TRUE(plc->update_DDS(32590, 32605));
    QStringList expected;
    for (int i = 0; i < 16; ++i)
        if (i != 0 && i != 5)
            expected << QString("dd %1 %2").arg(32590 + i).arg(i * 3);
    EXPECT_EQ(rec->take(), expected);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(plc->get_DD(ushort(32590 + i)), i * 3);
    const auto t = plctest::requests(sim.take_transcript());
    ASSERT_EQ(t.size(), 1);
    EXPECT_TRUE(t[0].startsWith("%EE#RDD3259032605"));
}

TEST_F(Image, GlobalRegistersLiveInTheGlobalStoreOnly)
{
    db_set_g("P8", "global", "32450,32451");
    load_plc_lists();
    EXPECT_TRUE(plc->set_DD(32450, 7));
    EXPECT_FALSE(local_has("DD32450"));
    EXPECT_EQ(global_text("DD32450"), "0700");
    // A local entry of a global register is never read.
    db_set("PLC", "DD32450", "0900");
    EXPECT_EQ(plc->get_DD(32450), 7);
    sim.set_word(Area::DT, 32451, 3);
    EXPECT_TRUE(plc->update_DD(32451));
    EXPECT_FALSE(local_has("DD32451"));
    EXPECT_EQ(global_text("DD32451"), "0300");
    // Other registers go to both stores.
    EXPECT_TRUE(plc->set_DD(32452, 4));
    EXPECT_EQ(local_text("DD32452"), "0400");
    EXPECT_EQ(global_text("DD32452"), "0400");

    // Another job: the global registers are the same, the others fall back
    // to the last value written under any job.
    db_set_g("CONF", "Meat", "OtherJob");
    unload_local_setting();
    load_local_setting();
    EXPECT_TRUE(local_settings_path().contains("OtherJob"));
    EXPECT_EQ(plc->get_DD(32450), 7);
    EXPECT_EQ(plc->get_DD(32452), 4);
    EXPECT_TRUE(plc->set_DD(32452, 6));
    EXPECT_EQ(plc->get_DD(32452), 6);
    EXPECT_TRUE(plc->set_DD(32450, 8));
    EXPECT_FALSE(local_has("DD32450"));
}

TEST_F(Image, OutOfRangeArgumentsAreRefused)
{
    db_set("PLC", "CR011", "0100");
    EXPECT_FALSE(plc->set_SR(11, 16, true));
    EXPECT_FALSE(plc->set_SY(1, 200, true));
    EXPECT_FALSE(plc->update_SR(11, 16));
    EXPECT_FALSE(plc->update_SX(2, 16));
    EXPECT_FALSE(plc->set_SX(2, 16, true));
    EXPECT_FALSE(plc->update_DDS(10, 5));
    EXPECT_FALSE(plc->get_SR(11, 16));
    EXPECT_EQ(rec->take(), QStringList({"error invalid data", "error invalid data", "error invalid data",
                                        "error invalid data", "error invalid data", "error invalid data"}));
    EXPECT_EQ(local_text("CR011"), "0100");
    EXPECT_TRUE(sim.transcript().isEmpty());
    EXPECT_TRUE(plc->active());  // the link stays up
    EXPECT_TRUE(plc->update_DDS(5, 5));
}

TEST_F(Image, ConcurrentBitChangesOfOneWordAreNotLost)
{
    ASSERT_TRUE(close());  // image only, fast
    for (int round = 0; round < 10; ++round) {
        plc->set_CR(60, 0);
        rec->clear();
        std::vector<std::thread> threads;
        for (int b = 0; b < 16; ++b)
            threads.emplace_back([&, b] { plc->set_SR(60, uchar(b), true); });
        for (auto& t : threads)
            t.join();
        ASSERT_EQ(quint16(plc->get_CR(60)), 0xffff) << "round " << round;
        int bit_signals = 0;
        for (const QString& l : rec->lines())
            bit_signals += l.startsWith("sr 60 ");
        EXPECT_EQ(bit_signals, 16);
    }
}

// Replies no simulator sends: the word count does not match the request.
class ImageWrongCount : public ::testing::Test {
protected:
    void SetUp() override
    {
        env = std::make_unique<testkit::SettingsEnv>();
        plc = std::make_unique<HmPlc>();
        rec = std::make_unique<plctest::Recorder>(plc.get());
        plc->init();
    }
    void TearDown() override
    {
        plc->uninit();
        rec.reset();
        plc.reset();
        env.reset();
    }
    bool open(const plctest::ScriptedPeer& peer)
    {
        plc->openPlc(peer.port());
        return testkit::wait_until([&] { return plc->active(); }, 3000);
    }
    std::unique_ptr<testkit::SettingsEnv> env;
    std::unique_ptr<HmPlc> plc;
    std::unique_ptr<plctest::Recorder> rec;
};

TEST_F(ImageWrongCount, ReadOfTheWrongSizeIsAFailedRead)
{
    plctest::ScriptedPeer peer;
    QByteArray next;
    std::mutex m;
    ASSERT_TRUE(peer.start(env->root() + "/ttyScripted", [&](const QByteArray&) {
        std::lock_guard<std::mutex> l(m);
        return next;
    }));
    ASSERT_TRUE(open(peer));
    auto answer = [&](const QByteArray& body) {
        std::lock_guard<std::mutex> l(m);
        next = plctest::ScriptedPeer::reply(body);
    };
    db_set("PLC", "DD00100", "0500");
    db_set("PLC", "CR050", "0300");
    rec->clear();
    answer("%EE$RD34120F00");  // two words for one
    EXPECT_FALSE(plc->update_DD(100));
    answer("%EE$RD");  // none
    EXPECT_FALSE(plc->update_DD(100));
    answer("%EE$RC34120F00");
    EXPECT_FALSE(plc->update_CR(50));
    answer("%EE$RC");
    EXPECT_FALSE(plc->update_CR(50));
    answer("%EE$RD3412");  // one word for three
    EXPECT_FALSE(plc->update_DDS(100, 102));
    EXPECT_EQ(plc->get_DD(100), 5);
    EXPECT_EQ(plc->get_CR(50), 3);
    EXPECT_EQ(plc->get_DD(101), 0);
    EXPECT_TRUE(rec->lines().isEmpty()) << rec->lines().join(" | ").toStdString();
    EXPECT_TRUE(plc->active());
    // The right size is still taken.
    answer("%EE$RD3412");
    EXPECT_TRUE(plc->update_DD(100));
    EXPECT_EQ(plc->get_DD(100), 0x1234);
    EXPECT_EQ(peer.requests(), 6);
}

TEST_F(ImageWrongCount, ContactReplyOfTheWrongSize)
{
    plctest::ScriptedPeer peer;
    ASSERT_TRUE(peer.start(env->root() + "/ttyScripted",
                           [](const QByteArray&) { return plctest::ScriptedPeer::reply("%EE$RC10"); }));
    ASSERT_TRUE(open(peer));
    db_set("PLC", "CR050", "0000");
    EXPECT_FALSE(plc->update_SR(50, 1));
    EXPECT_EQ(plc->get_CR(50), 0);
}

}  // namespace
