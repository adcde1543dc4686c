// The register image: keys, stores, change signals and the register API.
#include <QRegularExpression>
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
    // Worked out without bcc_of, so an error there cannot hide in the expected value too. The body
    // ends at the first zero byte.
    unsigned char x = 0;
    for (const char* p = body; *p; ++p)
        x ^= static_cast<unsigned char>(*p);
    // Pads to two upper-case digits, so 0x0c becomes "0C".
    return QByteArray::number(x, 16).toUpper().rightJustified(2, '0');
}

// The stored form is low byte first in lower case: 0x00f0 gives "f000". The tests use it both to
// prepare entries and to state what they expect.
QString u162word_text(quint16 v)
{
    return QString::asprintf("%02x%02x", v & 0xff, v >> 8);
}

// Reads the job's own settings file through QSettings, past the layer under test. A missing key
// gives an empty text, which differs from a stored "0000".
QString local_text(const char* key)
{
    QSettings s(local_settings_path(), QSettings::IniFormat);
    return s.value(QString("PLC/") + key).toString();
}

// The same lookup in the global store, which also receives the registers that are kept per job.
QString global_text(const char* key)
{
    QSettings s(global_settings_path(), QSettings::IniFormat);
    return s.value(QString("PLC/") + key).toString();
}

// Tells a missing entry from an empty one, which local_text cannot do.
bool local_has(const char* key)
{
    QSettings s(local_settings_path(), QSettings::IniFormat);
    return s.contains(QString("PLC/") + key);
}

// Three digits for contact words and five for data registers are minimum widths. Cutting 1234 to
// three digits would make two registers share one entry.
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
        // Comes after the base set-up. A test that changes the list of global registers has to
        // call it again.
        load_plc_lists();
    }
};

TEST_F(Image, NeverStoredRegisterAndTheFirstZero)
{
    // A register without an entry reads as 0, the same value as a stored zero; the two differ only
    // in the text compared on a write.
    EXPECT_EQ(plc->get_DD(700), 0);
    EXPECT_TRUE(plc->set_DD(700, 0));
    EXPECT_EQ(rec->take(), QStringList{"dd 700 0"});  // "0" differs from "0000"
    EXPECT_EQ(local_text("DD00700"), "0000");
    EXPECT_EQ(global_text("DD00700"), "0000");
    // Now the stored text is "0000" as well, so there is no signal, yet the write is sent again:
    // an unchanged image does not save the exchange.
    EXPECT_TRUE(plc->set_DD(700, 0));
    EXPECT_TRUE(rec->take().isEmpty());
    // Both still went to the PLC.
    EXPECT_EQ(plctest::requests(sim.take_transcript()),
              QStringList({"%EE#WDD00700007000000" + QString(bcc_text("%EE#WDD00700007000000")),
                           "%EE#WDD00700007000000" + QString(bcc_text("%EE#WDD00700007000000"))}));
}

TEST_F(Image, SetWordSignalsBitsThenWordBeforeTheWrite)
{
    // "0100" is the value 1. Going to 5 changes 1 ^ 5 = 4, so bit 2 is signalled and bit 0 is not.
    db_set("PLC", "CR011", "0100");
    QStringList seen_at_signal;
    // The slot runs inside the emission and records the store and the transcript as a receiver
    // would find them at that moment.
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
    // 0x00f0 ^ 0x810f is 0x81ff: bits 0 to 8 and bit 15 change. Bits 4 to 7 go to 0, the others to
    // 1.
    db_set("PLC", "CR012", u162word_text(0x00f0));
    EXPECT_TRUE(plc->set_CR(12, short(0x810f)));
    // Ten bit signals come first and the word last. The word is signalled as a signed short, so
    // 0x810f appears as -32497.
    EXPECT_EQ(rec->take(), QStringList({"sr 12 0 1", "sr 12 1 1", "sr 12 2 1", "sr 12 3 1", "sr 12 4 0", "sr 12 5 0",
                                        "sr 12 6 0", "sr 12 7 0", "sr 12 8 1", "sr 12 15 1",
                                        QString("cr 12 %1").arg(short(0x810f))}));
}

TEST_F(Image, UpperCaseTextCountsAsChanged)
{
    // Low byte AB and high byte CD, so the value is 0xcdab. Word changes are detected on the text,
    // bit changes on the value, which is why a mere change of case reaches crChanged's counterpart
    // for CY but no bit signal.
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
    // None of these is exactly four hex digits. The read gives 0 and reports no failure to the
    // caller.
    for (const char* bad : {"12", "zzzz", "", "12345"}) {
        db_set("PLC", "CR013", bad);
        EXPECT_EQ(plc->get_CR(13), 0) << bad;
    }
}

TEST_F(Image, SetContactWithThePortClosed)
{
    ASSERT_TRUE(close());
    rec->clear();
    // False means that the PLC was not written, not that nothing happened: the image is changed
    // and signalled before the gate refuses the call.
    EXPECT_FALSE(plc->set_SR(50, 1, true));
    EXPECT_TRUE(plc->get_SR(50, 1));
    // Bit 1 is the value 2, stored low byte first as "0200".
    EXPECT_EQ(local_text("CR050"), "0200");
    EXPECT_EQ(rec->take(), QStringList({"sr 50 1 1", "cr 50 2", "error plc is inactive."}));
    EXPECT_TRUE(sim.transcript().isEmpty());
}

TEST_F(Image, UpdateContactUnchangedStoresNothing)
{
    db_set("PLC", "CR050", "0200");
    // Simulator and image agree on this contact, so the first update has nothing to store or
    // signal.
    sim.set_bit(Area::WR, 50, 1, true);
    EXPECT_TRUE(plc->update_SR(50, 1));
    EXPECT_TRUE(rec->take().isEmpty());
    sim.set_bit(Area::WR, 50, 1, false);
    EXPECT_TRUE(plc->update_SR(50, 1));
    // Updating one contact rewrites the stored word around it, so the word signal follows the bit
    // signal here too.
    EXPECT_EQ(rec->take(), QStringList({"sr 50 1 0", "cr 50 0"}));
    EXPECT_EQ(local_text("CR050"), "0000");
    const auto t = plctest::requests(sim.take_transcript());
    ASSERT_EQ(t.size(), 2);
    // Word 050 and bit 1 are requested: a contact update asks for that one contact and not for its
    // whole word.
    EXPECT_TRUE(t[0].startsWith("%EE#RCSR0501"));
}

TEST_F(Image, UpdateWordsOfEveryKind)
{
    // 0x0102 has bits 1 and 8 set and is 258 in decimal, so two bit signals precede the word
    // signal. It is stored as "0201".
    sim.set_word(Area::WR, 50, 0x0102);
    sim.set_word(Area::WX, 2, 0x0400);
    sim.set_word(Area::WY, 1, 0x0010);
    sim.set_word(Area::DT, 100, 0x1234);
    EXPECT_TRUE(plc->update_CR(50));
    EXPECT_TRUE(plc->update_CX(2));
    EXPECT_TRUE(plc->update_CY(1));
    // Data registers have no contacts, so 0x1234 gives a single signal with 4660.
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
    // The first four requests belong to the first round; the two repeated reads after them also
    // went to the PLC and are left out of this comparison.
    EXPECT_EQ(plctest::requests(sim.take_transcript()).mid(0, 4),
              QStringList({"%EE#RCCR00500050" + QString(bcc_text("%EE#RCCR00500050")),
                           "%EE#RCCX000200020C", "%EE#RCCY00010001" + QString(bcc_text("%EE#RCCY00010001")),
                           "%EE#RDD0010000100" "54"}));
}

TEST_F(Image, ContactsOfInputsAndOutputs)
{
    // Returns true without an exchange. The value lasts until the next update of that contact, as
    // the update_SX call below shows.
    EXPECT_TRUE(plc->set_SX(2, 9, true));  // inputs: the image only
    EXPECT_TRUE(sim.transcript().isEmpty());
    EXPECT_TRUE(plc->get_SX(2, 9));
    // Outputs are written through to the PLC; bit 10 gives the word value 1024 in the signal that
    // follows.
    EXPECT_TRUE(plc->set_SY(1, 10, true));
    EXPECT_TRUE(sim.bit(Area::WY, 1, 10));
    EXPECT_EQ(rec->take(), QStringList({"sx 2 9 1", "cx 2 512", "sy 1 10 1", "cy 1 1024"}));
    sim.set_bit(Area::WX, 2, 9, false);
    // The update takes the simulator's state and so overwrites the 1 that was put into the image
    // by hand.
    EXPECT_TRUE(plc->update_SX(2, 9));
    EXPECT_FALSE(plc->get_SX(2, 9));
    sim.set_bit(Area::WY, 1, 10, false);
    EXPECT_TRUE(plc->update_SY(1, 10));
    EXPECT_FALSE(plc->get_SY(1, 10));
    EXPECT_EQ(rec->take(), QStringList({"sx 2 9 0", "cx 2 0", "sy 1 10 0", "cy 1 0"}));
}

TEST_F(Image, FailedUpdateLeavesTheImage)
{
    // A known value in the entry shows later that a failed read did not put a 0 in its place.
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
    // Register 32590 + i holds 3 * i, so every expected value follows from its address.
    for (int i = 0; i < 16; ++i)
        sim.set_word(Area::DT, 32590 + i, quint16(i * 3));
    // Two already hold their value: no signal for those.
    db_set("PLC", "DD32590", "0000");
    // i = 5 gives 15, the value already stored here, so no signal is due. For i = 0 the entry had
    // to be "0000", because a missing one would count as changed.
    db_set("PLC", "DD32595", u162word_text(15));
    // Sixteen registers in one exchange; 14 of them differ from the image and are signalled in
    // ascending order.
    EXPECT_TRUE(plc->update_DDS(32590, 32605));
    QStringList expected;
    for (int i = 0; i < 16; ++i)
        if (i != 0 && i != 5)
            expected << QString("dd %1 %2").arg(32590 + i).arg(i * 3);
    EXPECT_EQ(rec->take(), expected);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(plc->get_DD(ushort(32590 + i)), i * 3);
    const auto t = plctest::requests(sim.take_transcript());
    // One request for the whole range, with first and last register in five digits each.
    ASSERT_EQ(t.size(), 1);
    EXPECT_TRUE(t[0].startsWith("%EE#RDD3259032605"));
}

TEST_F(Image, GlobalRegistersLiveInTheGlobalStoreOnly)
{
    db_set_g("P8", "global", "32450,32451");
    // The list is read when it is loaded, so the changed setting needs this second call.
    load_plc_lists();
    EXPECT_TRUE(plc->set_DD(32450, 7));
    // A write to a listed register must not leave a job entry behind.
    EXPECT_FALSE(local_has("DD32450"));
    EXPECT_EQ(global_text("DD32450"), "0700");
    // A local entry of a global register is never read.
    db_set("PLC", "DD32450", "0900");
    EXPECT_EQ(plc->get_DD(32450), 7);
    // Updates from the PLC have to follow the same rule as writes.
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
    // The local store has to be dropped and loaded again for the new job to take effect; the path
    // check below confirms the switch.
    unload_local_setting();
    load_local_setting();
    EXPECT_TRUE(local_settings_path().contains("OtherJob"));
    EXPECT_EQ(plc->get_DD(32450), 7);
    // The new job has no entry of its own for this register, so the 4 comes from the global store.
    EXPECT_EQ(plc->get_DD(32452), 4);
    EXPECT_TRUE(plc->set_DD(32452, 6));
    // Once written under the new job, the value is found again at once.
    EXPECT_EQ(plc->get_DD(32452), 6);
    EXPECT_TRUE(plc->set_DD(32450, 8));
    // The rule for listed registers still holds after the change of job.
    EXPECT_FALSE(local_has("DD32450"));
}

TEST_F(Image, OutOfRangeArgumentsAreRefused)
{
    // Bit 0 is set beforehand, so a refused call that touched the word anyway would show in the
    // final comparison.
    db_set("PLC", "CR011", "0100");
    // Bits run from 0 to 15. Unlike a call on an inactive layer, this one is refused before the
    // image is touched.
    EXPECT_FALSE(plc->set_SR(11, 16, true));
    EXPECT_FALSE(plc->set_SY(1, 200, true));
    EXPECT_FALSE(plc->update_SR(11, 16));
    EXPECT_FALSE(plc->update_SX(2, 16));
    EXPECT_FALSE(plc->set_SX(2, 16, true));
    // A range must not end before it starts; equal ends are a valid range of one register, as the
    // last line shows.
    EXPECT_FALSE(plc->update_DDS(10, 5));
    // The getter answers false without an error, which is why six errors are expected from seven
    // refused calls.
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
    // Lost updates depend on timing, so several rounds give the threads more chances to collide.
    for (int round = 0; round < 10; ++round) {
        // Resets the word; the signals this causes are dropped by the clear that follows.
        plc->set_CR(60, 0);
        rec->clear();
        std::vector<std::thread> threads;
        // Sixteen threads set one bit each of the same stored word. Setting a bit means reading
        // the word, changing it and storing it, and two threads interleaving there would lose one
        // of the bits.
        for (int b = 0; b < 16; ++b)
            threads.emplace_back([&, b] { plc->set_SR(60, uchar(b), true); });
        for (auto& t : threads)
            t.join();
        // get_CR returns a signed short, so 0xffff would compare as -1 without the cast.
        ASSERT_EQ(quint16(plc->get_CR(60)), 0xffff) << "round " << round;
        int bit_signals = 0;
        for (const QString& l : rec->lines())
            bit_signals += l.startsWith("sr 60 ");
        // Each bit goes from 0 to 1 once, so a missing or repeated signal changes the count.
        EXPECT_EQ(bit_signals, 16);
    }
}

// Replies no simulator sends: the word count does not match the request.
class ImageWrongCount : public ::testing::Test {
protected:
    // The settings environment comes first and the layer after it; the recorder is attached before
    // init(), so it sees what init() reports.
    void SetUp() override
    {
        env = std::make_unique<testkit::SettingsEnv>();
        plc = std::make_unique<HmPlc>();
        rec = std::make_unique<plctest::Recorder>(plc.get());
        plc->init();
    }
    // The reverse order: the recorder goes before the layer it listens to, and the settings
    // environment outlives both.
    void TearDown() override
    {
        plc->uninit();
        rec.reset();
        plc.reset();
        env.reset();
    }
    // openPlc() returns before the layer is usable, so the result comes from polling active() for
    // up to three seconds.
    bool open(const plctest::ScriptedPeer& peer)
    {
        plc->openPlc(peer.port());
        return testkit::wait_until([&] { return plc->active(); }, 3000);
    }
    std::unique_ptr<testkit::SettingsEnv> env;
    std::unique_ptr<HmPlc> plc;
    std::unique_ptr<plctest::Recorder> rec;
};

TEST_F(ImageWrongCount, ReplyThatDoesNotAnswerIsAFault)
{
    plctest::ScriptedPeer peer;
    // Written by the test and read by the peer's callback, which may run on another thread; m
    // guards both sides.
    QByteArray next;
    std::mutex m;
    ASSERT_TRUE(peer.start(env->root() + "/ttyScripted", [&](const QByteArray&) {
        std::lock_guard<std::mutex> l(m);
        return next;
    }));
    ASSERT_TRUE(open(peer));
    // Sets the answer for the requests that follow, until it is replaced.
    auto answer = [&](const QByteArray& body) {
        std::lock_guard<std::mutex> l(m);
        next = plctest::ScriptedPeer::reply(body);
    };
    // Values that must survive all the bad replies below; both registers are checked after each
    // case.
    db_set("PLC", "DD00100", "0500");
    db_set("PLC", "CR050", "0300");
    // Pairs a reply with the call it must not satisfy. The calls are stored as functions, so they
    // run one at a time, after their reply has been set.
    struct Case {
        const char* reply;
        std::function<bool()> call;
    };
    const Case cases[] = {
        {"%EE$RD34120F00", [&] { return plc->update_DD(100); }},  // two words for one
        {"%EE$RD", [&] { return plc->update_DD(100); }},          // none
        {"%EE$RC3412", [&] { return plc->update_DD(100); }},      // a word, but of a contact read
        {"%EE$RC34120F00", [&] { return plc->update_CR(50); }},
        {"%EE$RD3412", [&] { return plc->update_CR(50); }},
        {"%EE$RD3412", [&] { return plc->update_DDS(100, 102); }},  // one word for three
        {"%EE$WC", [&] { return plc->wdd(100, 1); }},               // a write, but not of a register
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        // The recorder is emptied per case, so the single "bad ack." belongs to this exchange.
        rec->clear();
        answer(c.reply);
        EXPECT_FALSE(c.call());
        // The line is out of step: it is closed like after any bad answer.
        ASSERT_TRUE(testkit::wait_until([&] { return !plc->active(); }, 3000));
        EXPECT_EQ(rec->errors(), QStringList{"bad ack."});
        EXPECT_EQ(plc->get_DD(100), 5);
        EXPECT_EQ(plc->get_CR(50), 3);
        // The range read got one word for three registers. None of it may be stored: 100 keeps its
        // 5 and 101 its missing entry.
        EXPECT_EQ(plc->get_DD(101), 0);
        // The fault closed the link, so the next case needs it opened again.
        ASSERT_TRUE(open(peer));
    }
    // The right size is still taken.
    answer("%EE$RD3412");
    EXPECT_TRUE(plc->update_DD(100));
    EXPECT_EQ(plc->get_DD(100), 0x1234);
    // Seven refused exchanges and the good one at the end.
    EXPECT_EQ(peer.requests(), 8);
    EXPECT_EQ(peer.probes(), 7);  // one after every failure, before the next request
}

TEST_F(ImageWrongCount, ContactReplyOfTheWrongSize)
{
    plctest::ScriptedPeer peer;
    // "10" is two characters where a contact needs exactly one. Taking the first would set bit 1,
    // which the check of the whole word would show.
    ASSERT_TRUE(peer.start(env->root() + "/ttyScripted",
                           [](const QByteArray&) { return plctest::ScriptedPeer::reply("%EE$RC10"); }));
    ASSERT_TRUE(open(peer));
    db_set("PLC", "CR050", "0000");
    EXPECT_FALSE(plc->update_SR(50, 1));
    EXPECT_EQ(plc->get_CR(50), 0);
}

}  // namespace

namespace {

// The register API's own records: level, source function and text.
struct LogCase {
    // Used as the test's name, so it must be unique and hold letters, digits and underscores only.
    const char* name;
    bool closed;  // the port closed first
    // May be null, when the row needs nothing set in the simulator.
    std::function<void(plcsim::Simulator&)> prepare;
    std::function<void(HmPlc&)> call;
    // Expected as "level|function|text", in the order written; the leading category is cut off
    // before the comparison.
    QStringList records;
};

// PlcFixture is already a test fixture, so the parameter comes in through WithParamInterface
// rather than through a second fixture base.
class ImageLog : public plctest::PlcFixture, public ::testing::WithParamInterface<LogCase> {};

TEST_P(ImageLog, OperationRecords)
{
    const LogCase& c = GetParam();
    // The rows rely on these two entries: register 11 holds 1 and DT200 holds 5. The "_same" rows
    // put the same values into the simulator.
    db_set("PLC", "CR011", "0100");
    db_set("PLC", "DD00200", "0500");
    if (c.closed) {
        ASSERT_TRUE(close());
        // Its last close record is written after portClosed: no capture before that.
        ASSERT_TRUE(transport_idle());
    }
    // Runs before the capture begins, so its own effects cannot add records.
    if (c.prepare)
        c.prepare(sim);
    QStringList got;
    {
        // The capture spans just the one call, apart from reading the result, so set-up and
        // teardown stay out of it.
        plctest::LogCapture cap;
        c.call(*plc);
        // Keeps the lines of category "plc" whose third field names an HmPlc method.
        // "plc|info|HmPlc::get_CR|get_CR 11 -> 1" is then compared from "info" on.
        for (const QString& l : cap.lines())
            if (l.startsWith("plc|") && l.section('|', 2, 2).startsWith("HmPlc::"))
                got << l.section('|', 1);
    }
    EXPECT_EQ(got, c.records) << got.join("\n").toStdString();
}

// Builds the prepare step of a row. The arguments are copied into the function, because it runs
// long after the table has been written.
auto set_word(plcsim::Area a, int w, quint16 v)
{
    return [=](plcsim::Simulator& s) { s.set_word(a, w, v); };
}

// Texts are compared exactly, blanks and spelling included, so rewording a record means changing
// its row. Two notations meet here: the trace prints the value, the update record the stored text,
// so 0x0403 is also seen as "0304". In the failed rows the read trace still shows 0, so that line
// alone does not prove a successful read. The update_DDS row reports register 200 as changed
// because its image holds 5 and the simulator 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ImageLog,
    ::testing::Values(
        LogCase{"get_CR", false, nullptr, [](HmPlc& p) { p.get_CR(11); }, {"info|HmPlc::get_CR|get_CR 11 -> 1"}},
        LogCase{"get_CX", false, nullptr, [](HmPlc& p) { p.get_CX(2); }, {"info|HmPlc::get_CX|get_CX 2 -> 0"}},
        LogCase{"get_CY", false, nullptr, [](HmPlc& p) { p.get_CY(1); }, {"info|HmPlc::get_CY|get_CY 1 -> 0"}},
        LogCase{"get_SR", false, nullptr, [](HmPlc& p) { p.get_SR(11, 0); },
                {"info|HmPlc::get_SR|get_SR 11, 0 -> true"}},
        LogCase{"get_SX", false, nullptr, [](HmPlc& p) { p.get_SX(2, 9); },
                {"info|HmPlc::get_SX|get_SX 2, 9 -> false"}},
        LogCase{"get_SY", false, nullptr, [](HmPlc& p) { p.get_SY(1, 10); },
                {"info|HmPlc::get_SY|get_SY 1, 10 -> false"}},
        LogCase{"get_DD", false, nullptr, [](HmPlc& p) { p.get_DD(200); }, {"info|HmPlc::get_DD|get_DD, 200 -> 5"}},
        LogCase{"set_CR", false, nullptr, [](HmPlc& p) { p.set_CR(11, 5); },
                {"trace|HmPlc::wccr|wccr: 0011 -> 0005,     5", "info|HmPlc::set_CR|set_CR 11 -> 5"}},
        LogCase{"set_CX", false, nullptr, [](HmPlc& p) { p.set_CX(2, 1000); },
                {"trace|HmPlc::wccx|wccx: 0002 -> 03e8,  1000", "info|HmPlc::set_CX|set_CX 2 -> 1000"}},
        LogCase{"set_CY", false, nullptr, [](HmPlc& p) { p.set_CY(1, 3); },
                {"trace|HmPlc::wccy|wccy: 0001 -> 0003,     3", "info|HmPlc::set_CY|set_CY 1 -> 3"}},
        LogCase{"set_SR", false, nullptr, [](HmPlc& p) { p.set_SR(50, 1, true); },
                {"trace|HmPlc::wcsr|wcsr: 50,1 -> true", "info|HmPlc::set_SR|set_SR 50, 1 -> true"}},
        LogCase{"set_SY", false, nullptr, [](HmPlc& p) { p.set_SY(1, 10, true); },
                {"trace|HmPlc::wcsy|wcsy: 1, 10 -> true", "info|HmPlc::set_SY|set_SY 1, 10 -> true"}},
        LogCase{"set_SX", false, nullptr, [](HmPlc& p) { p.set_SX(2, 9, true); },
                {"info|HmPlc::set_SX|set_SX 2 -> 9, true"}},
        LogCase{"set_DD", false, nullptr, [](HmPlc& p) { p.set_DD(700, 1000); },
                {"trace|HmPlc::wdd|wdd: 00700 -> 03e8,  1000", "info|HmPlc::set_DD|set_DD 700 -> 1000"}},
        LogCase{"update_CR", false, set_word(plcsim::Area::WR, 50, 2), [](HmPlc& p) { p.update_CR(50); },
                {"trace|HmPlc::rccr|rccr: 0050 -> 0002,     2", "info|HmPlc::update_CR|update_CR 50 -> 0200, emited"}},
        LogCase{"update_CR_same", false, set_word(plcsim::Area::WR, 11, 1), [](HmPlc& p) { p.update_CR(11); },
                {"trace|HmPlc::rccr|rccr: 0011 -> 0001,     1", "info|HmPlc::update_CR|update_CR 11 -> 0100"}},
        LogCase{"update_CR_failed", true, nullptr, [](HmPlc& p) { p.update_CR(50); },
                {"trace|HmPlc::rccr|rccr: 0050 -> 0000,     0", "info|HmPlc::update_CR|update_CR 50 ~> ack"}},
        LogCase{"update_CX", false, set_word(plcsim::Area::WX, 2, 0xffff), [](HmPlc& p) { p.update_CX(2); },
                {"trace|HmPlc::rccx|rccx: 0002 -> ffff, 65535", "info|HmPlc::update_CX|update_CX 2 -> ffff, emited"}},
        LogCase{"update_CY", false, set_word(plcsim::Area::WY, 1, 0x0403), [](HmPlc& p) { p.update_CY(1); },
                {"trace|HmPlc::rccy|rccy: 0001 -> 0403,  1027", "info|HmPlc::update_CY|update_CY 1 -> 0304, emited"}},
        LogCase{"update_SR", false, set_word(plcsim::Area::WR, 50, 2), [](HmPlc& p) { p.update_SR(50, 1); },
                {"trace|HmPlc::rcsr|rcsr: 50, 1 -> 1", "info|HmPlc::update_SR|update_SR 50, 1 -> true, emited"}},
        LogCase{"update_SR_same", false, set_word(plcsim::Area::WR, 11, 1), [](HmPlc& p) { p.update_SR(11, 0); },
                {"trace|HmPlc::rcsr|rcsr: 11, 0 -> 1", "info|HmPlc::update_SR|update_SR 11, 0 -> true"}},
        LogCase{"update_SR_failed", true, nullptr, [](HmPlc& p) { p.update_SR(50, 1); },
                {"trace|HmPlc::rcsr|rcsr: 50, 1 -> 0", "info|HmPlc::update_SR|update_SR 50, 1"}},
        LogCase{"update_SX", false, set_word(plcsim::Area::WX, 2, 0x0200), [](HmPlc& p) { p.update_SX(2, 9); },
                {"trace|HmPlc::rcsx|rcsx: 0002 -> 0001,     1", "info|HmPlc::update_SX|update_SX 2, 9 -> true, emited"}},
        LogCase{"update_SX_failed", true, nullptr, [](HmPlc& p) { p.update_SX(2, 9); },
                {"trace|HmPlc::rcsx|rcsx: 0002 -> 0000,     0", "info|HmPlc::update_SX|update_SX 2, 9"}},
        LogCase{"update_SY", false, set_word(plcsim::Area::WY, 1, 0x0400), [](HmPlc& p) { p.update_SY(1, 10); },
                {"trace|HmPlc::rcsy|rcsy: 1, 10 -> 1", "info|HmPlc::update_SY|update_SY 1, 10 -> true, emited"}},
        LogCase{"update_SY_failed", true, nullptr, [](HmPlc& p) { p.update_SY(1, 10); },
                {"trace|HmPlc::rcsy|rcsy: 1, 10 -> 0", "info|HmPlc::update_SY|update_SY 1, 10"}},
        LogCase{"update_DD", false, set_word(plcsim::Area::DT, 100, 0x1234), [](HmPlc& p) { p.update_DD(100); },
                {"trace|HmPlc::rdd|rdd: 00100 -> 1234,  4660", "info|HmPlc::update_DD|update_DD 100 -> 3412. emitted"}},
        LogCase{"update_DD_same", false, set_word(plcsim::Area::DT, 200, 5), [](HmPlc& p) { p.update_DD(200); },
                {"trace|HmPlc::rdd|rdd: 00200 -> 0005,     5", "info|HmPlc::update_DD|update_DD 200 -> 0500."}},
        LogCase{"update_DD_failed", true, nullptr, [](HmPlc& p) { p.update_DD(100); },
                {"trace|HmPlc::rdd|rdd: 00100 -> 0000,     0", "error|HmPlc::update_DD|update_DD 100 failed."}},
        LogCase{"update_DDS", false, set_word(plcsim::Area::DT, 199, 0x1234), [](HmPlc& p) { p.update_DDS(199, 200); },
                {"info|HmPlc::update_DDS|update_DDs 199 -> 3412. emitted", "info|HmPlc::update_DDS|update_DDs 200 -> 0000. emitted",
                 "info|HmPlc::update_DDS|update_DDS 199 ~ 200"}},
        LogCase{"update_DDS_failed", true, nullptr, [](HmPlc& p) { p.update_DDS(199, 200); },
                {"info|HmPlc::update_DDS|update_DDS 199 ~ 200"}},
        LogCase{"start", false, nullptr, [](HmPlc& p) { p.start(); }, {"trace|HmPlc::wcsr|wcsr: 20,0 -> true"}},
        LogCase{"stop", false, nullptr, [](HmPlc& p) { p.stop(); }, {"trace|HmPlc::wcsr|wcsr: 20,0 -> false"}},
        LogCase{"probe", false, nullptr, [](HmPlc& p) { p.probe(); }, {"trace|HmPlc::wcsr|wcsr: 50,0 -> true"}}),
    [](const ::testing::TestParamInfo<LogCase>& i) { return std::string(i.param.name); });

// Entry and exit lines must nest: the inner write ends before set_DD does.
TEST_F(Image, ScopeTracerAroundSetDd)
{
    QStringList tracer;
    {
        plctest::LogCapture cap;
        EXPECT_TRUE(plc->set_DD(700, 1));
        // The tracer lines are picked out and cut before the cost, which differs from run to run;
        // what is left can be compared exactly.
        for (const QString& t : cap.texts("plc"))
            if (t.startsWith("Entered into: ") || t.startsWith("Exited from: "))
                tracer << t.section(", cost: ", 0, 0);
        // A second pass checks what was cut off: method name, a whole number and the unit, with
        // nothing after it.
        for (const QString& t : cap.texts("plc")) {
            if (t.startsWith("Exited from: ")) {
                EXPECT_TRUE(QRegularExpression("^Exited from: HmPlc::(set_DD|wdd), cost: \\d+ ms$").match(t).hasMatch())
                    << t.toStdString();
            }
        }
    }
    EXPECT_EQ(tracer, QStringList({"Entered into: HmPlc::set_DD", "Entered into: HmPlc::wdd", "Exited from: HmPlc::wdd",
                                   "Exited from: HmPlc::set_DD"}));
}

}  // namespace
