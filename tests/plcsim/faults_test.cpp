// Injected faults, rule matching, hang-up and return, and baud pacing.
#include "line.h"
#include "plcsim.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using plcsim::Area;
using plcsim::FaultKind;
using plcsim::FaultRule;
using simtest::framed;
using simtest::TestLine;
using Clock = std::chrono::steady_clock;

namespace {

// framed() completes the text given here: the expected sizes below count three more bytes, two
// checksum characters and a carriage return. So kReply100 is 10 + 3 = 13 bytes, and its 0F00 is
// 0x000F with the low byte first.
const QByteArray kRead100 = framed("%EE#RDD0010000100");
const QByteArray kReply100 = framed("%EE$RD0F00");  // DT 100 = 15

// Waits (bounded) until the simulator has logged `n` exchanges.
bool await_exchanges(const plcsim::Simulator& sim, int n, int ms = 2000)
{
    // n is a total since the simulator began logging, not an increment, so tests that send several
    // requests pass i + 1. The size is looked at before the clock, so a count already reached
    // succeeds even with ms = 0.
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (sim.transcript().size() < n) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

qint64 ms_since(Clock::time_point t)
{
    // The cast drops the fraction, so the result never overstates the time: 119.9 ms counts as 119
    // and fails a lower bound of 120.
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Fields not set here keep FaultRule's defaults. The tests count on such a rule firing once, since
// expect_recovered() sends the same request again without clearing it.
FaultRule rule(FaultKind kind, int bytes = 0, int delay_ms = 0)
{
    FaultRule r;
    r.kind = kind;
    r.bytes = bytes;
    r.delay_ms = delay_ms;
    return r;
}

class Faults : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT here skips the test body but TearDown still runs, so it has to cope with
        // a null line and a simulator that did not start.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(sim.start(dir.filePath("plc")));
        sim.set_word(Area::DT, 100, 15);
        line = std::make_unique<TestLine>(sim.port());
        ASSERT_TRUE(line->ok());
    }
    void TearDown() override
    {
        // The client end closes before the simulator stops.
        line.reset();
        sim.stop();
    }
    // After a fault the next request is answered normally again.
    void expect_recovered() { EXPECT_EQ(line->exchange(kRead100), kReply100); }

    // Declared first and so destroyed last: the simulator's link lives in this directory.
    QTemporaryDir dir;
    plcsim::Simulator sim;
    std::unique_ptr<TestLine> line;
};

// After a fault, the reply to the next request is the first thing on the line
// and all of it: the unit answers in order, so nothing more of the faulted
// reply can come after that.
TEST_F(Faults, SilenceSendsNothingButStillApplies)
{
    sim.add_fault(rule(FaultKind::Silence));
    line->send(framed("%EE#WDD00100001002A00"));
    // With no reply to wait for, the log entry is the only sign that the request has been handled.
    // Looking at DT 100 sooner would race with the simulator.
    ASSERT_TRUE(await_exchanges(sim, 1));
    EXPECT_TRUE(sim.transcript()[0].reply.isEmpty());
    EXPECT_EQ(sim.word(Area::DT, 100), 42);  // the unit took it; only the reply was lost
    // The write left 42 in DT 100, and expect_recovered() compares with a reply that carries 15.
    sim.set_word(Area::DT, 100, 15);
    expect_recovered();
}

TEST_F(Faults, PartialReplyStopsAfterKBytes)
{
    sim.add_fault(rule(FaultKind::Partial, 3));
    line->send(kRead100);
    EXPECT_EQ(line->read_bytes(3), kReply100.left(3));
    ASSERT_TRUE(await_exchanges(sim, 1));
    // The log holds the bytes that went out, here "%EE", not the reply as it was before the cut.
    EXPECT_EQ(sim.transcript()[0].reply, kReply100.left(3));
    expect_recovered();
}

TEST_F(Faults, PiecesArriveApartAndAddUp)
{
    sim.add_fault(rule(FaultKind::Pieces, 4, 40));
    const auto t = Clock::now();
    EXPECT_EQ(line->exchange(kRead100), kReply100);
    // 13 bytes in pieces of 4: three gaps.
    EXPECT_GE(ms_since(t), 3 * 40);
    expect_recovered();
}

TEST_F(Faults, DelayedReplyIsWhole)
{
    sim.add_fault(rule(FaultKind::Delay, 0, 150));
    const auto t = Clock::now();
    EXPECT_EQ(line->exchange(kRead100), kReply100);
    EXPECT_GE(ms_since(t), 150);
    expect_recovered();
}

// A range draws each firing's delay anew: never below its floor, and not one
// delay repeated.
TEST_F(Faults, DelayRangeDrawsEachReplyAnew)
{
    // The delay is drawn between delay_ms and delay_max_ms, 100 to 400 here. once must be false,
    // or only the first of the six replies would be late.
    FaultRule r = rule(FaultKind::Delay, 0, 100);
    r.delay_max_ms = 400;
    r.once = false;
    sim.add_fault(r);
    std::vector<qint64> late_ms;
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(line->exchange(kRead100), kReply100) << i;
        ASSERT_TRUE(await_exchanges(sim, i + 1));
        const plcsim::Exchange e = sim.transcript()[i];
        // Both stamps are in microseconds and come from the simulator's own log, so the client's
        // scheduling does not blur the drawn delay.
        late_ms.push_back((e.reply_us - e.t_us) / 1000);
        EXPECT_GE(late_ms.back(), 100) << i;
    }
    // A fixed delay would give a spread near zero. If draws are even over the 300 ms range, six of
    // them fall within 30 ms of each other only about once in 18,000 runs.
    EXPECT_GE(*std::max_element(late_ms.begin(), late_ms.end()) - *std::min_element(late_ms.begin(), late_ms.end()),
              30);
    sim.clear_faults();
    expect_recovered();
}

TEST_F(Faults, BadBccChangesOnlyTheChecksum)
{
    sim.add_fault(rule(FaultKind::BadBcc));
    const QByteArray got = line->exchange(kRead100);
    ASSERT_EQ(got.size(), kReply100.size());
    // Cuts off the two checksum characters and the carriage return: 13 - 3 leaves the 10 bytes the
    // checksum covers.
    const QByteArray body = got.left(got.size() - 3);
    EXPECT_EQ(body, kReply100.left(kReply100.size() - 3));
    EXPECT_NE(got.mid(got.size() - 3, 2), simtest::checksum(body));
    EXPECT_TRUE(got.endsWith('\r'));
    expect_recovered();
}

TEST_F(Faults, GarbageIsNoiseWithoutAFrameEnd)
{
    sim.add_fault(rule(FaultKind::Garbage, 10));
    line->send(kRead100);
    // Read by count, because noise without a carriage return gives a reader of whole replies
    // nothing to stop at.
    const QByteArray got = line->read_bytes(10);
    EXPECT_EQ(got.size(), 10);
    EXPECT_FALSE(got.contains('\r'));
    EXPECT_FALSE(got.startsWith("%EE$"));
    expect_recovered();
}

TEST_F(Faults, DoubleReplyComesInOneWrite)
{
    sim.add_fault(rule(FaultKind::DoubleReply));
    line->send(kRead100);
    EXPECT_EQ(line->read_bytes(2 * kReply100.size()), kReply100 + kReply100);
    expect_recovered();
}

TEST_F(Faults, ErrorReplyRefusesTheRequest)
{
    FaultRule r = rule(FaultKind::ErrorReply);
    r.error_code = 61;
    sim.add_fault(r);
    EXPECT_EQ(line->exchange(framed("%EE#WDD00100001002A00")), framed("%EE!61"));
    EXPECT_EQ(sim.word(Area::DT, 100), 15);  // refused: nothing written
    expect_recovered();
}

TEST_F(Faults, HangUpThenTheLinkLeadsToANewLine)
{
    // port() is the link's path here and stays the same over a hang-up. Only the target tells the
    // old line from the new one.
    const QString before = QFileInfo(sim.port()).symLinkTarget();
    sim.add_fault(rule(FaultKind::HangUp));
    line->send(kRead100);
    EXPECT_TRUE(line->hung_up(2000));
    EXPECT_EQ(sim.hangups(), 1);
    ASSERT_TRUE(await_exchanges(sim, 1));
    EXPECT_TRUE(sim.transcript()[0].reply.isEmpty());
    // Writing on the dead line fails, as the program's port would see.
    EXPECT_FALSE(line->send(kRead100));

    const QString after = QFileInfo(sim.port()).symLinkTarget();
    EXPECT_NE(after, before);
    // The new line is opened before the assignment destroys the old one, so both exist for a
    // moment.
    line = std::make_unique<TestLine>(sim.port());
    ASSERT_TRUE(line->ok());
    expect_recovered();
}

// Started without a link path, port() names the line itself, so a client has to ask for it again
// after a hang-up.
TEST(FaultsNoLink, HangUpMovesPortToTheNewSlave)
{
    plcsim::Simulator sim;
    ASSERT_TRUE(sim.start());
    const QString before = sim.port();
    FaultRule r;
    r.kind = FaultKind::HangUp;
    sim.add_fault(r);
    {
        // The inner scope closes the dead line before the new one is opened. Waiting for the
        // hang-up also ensures that port() is compared after the change.
        TestLine line(before);
        line.send(kRead100);
        EXPECT_TRUE(line.hung_up(2000));
    }
    EXPECT_NE(sim.port(), before);
    TestLine line(sim.port());
    sim.set_word(Area::DT, 100, 15);
    EXPECT_EQ(line.exchange(kRead100), kReply100);
}

// Which requests of a fixed sequence a set of rules silences.
struct Matching {
    const char* name;
    std::vector<FaultRule> rules;
    const char* silenced;  // one character per request: 1 = silent
};

// An empty command and address -1 match anything, and nth 0 means no particular match. Otherwise
// nth counts the rule's own matches, not requests: "RD", 100, 2 picks the fifth request of the
// sequence below, the second read of DT 100.
FaultRule silence(const char* command, int address, int nth, bool once)
{
    FaultRule r;
    r.kind = FaultKind::Silence;
    r.command = command;
    r.address = address;
    r.nth = nth;
    r.once = once;
    return r;
}

class RuleMatching : public Faults, public ::testing::WithParamInterface<Matching> {};

TEST_P(RuleMatching, SilencesTheExpectedRequests)
{
    // Positions matter, as the expected strings index this list. For RCSR0501 the address is the
    // word, 50, and the last digit is the bit, so a rule for 50 matches it as well as
    // RCCR00500050.
    const QList<QByteArray> requests = {framed("%EE#RDD0010000100"), framed("%EE#WDD00100001000F00"),
                                        framed("%EE#RDD0010200102"), framed("%EE#WDD00102001020000"),
                                        framed("%EE#RDD0010000100"), framed("%EE#RDD0010200102"),
                                        framed("%EE#RCSR0501"),      framed("%EE#RCCR00500050")};
    for (const auto& r : GetParam().rules)
        sim.add_fault(r);
    QByteArray silenced;
    for (int i = 0; i < requests.size(); ++i) {
        line->send(requests[i]);
        // One request at a time, so that log entry i belongs to request i.
        ASSERT_TRUE(await_exchanges(sim, i + 1));
        const bool silent = sim.transcript()[i].reply.isEmpty();
        if (!silent) {
            // Takes the reply off the line, or the next read would get this one instead.
            EXPECT_TRUE(line->read_reply().endsWith('\r'));
        }
        silenced += silent ? '1' : '0';
    }
    EXPECT_EQ(silenced, QByteArray(GetParam().silenced));
}

// The lambda turns the name field into the test's suffix, so names must be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Sim, RuleMatching,
    ::testing::Values(Matching{"none", {}, "00000000"}, Matching{"any_once", {silence("", -1, 0, true)}, "10000000"},
                      Matching{"any_always", {silence("", -1, 0, false)}, "11111111"},
                      Matching{"third", {silence("", -1, 3, true)}, "00100000"},
                      Matching{"command", {silence("WD", -1, 0, false)}, "01010000"},
                      Matching{"command_second", {silence("RD", -1, 2, true)}, "00100000"},
                      Matching{"address", {silence("RD", 102, 0, false)}, "00100100"},
                      Matching{"address_any_command", {silence("", 100, 0, false)}, "11001000"},
                      Matching{"contact_word", {silence("RCC", 50, 0, true)}, "00000001"},
                      Matching{"contact_bit", {silence("RCS", 50, 0, true)}, "00000010"},
                      Matching{"two_rules", {silence("WD", -1, 1, true), silence("RD", 100, 2, true)}, "01001000"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Faults, ClearFaultsDropsEveryRule)
{
    sim.add_fault(silence("", -1, 0, false));
    sim.clear_faults();
    expect_recovered();
}

// At `baud` a reply cannot arrive sooner than its bytes take on the wire.
class Pacing : public Faults, public ::testing::WithParamInterface<int> {};

TEST_P(Pacing, ReplyTakesAtLeastItsWireTime)
{
    const int baud = GetParam();
    for (int i = 0; i < 20; ++i)
        sim.set_word(Area::DT, 200 + i, quint16(i));
    sim.set_baud(baud);
    const auto t = Clock::now();
    const QByteArray got = line->exchange(framed("%EE#RDD0020000219"), 5000);
    const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count();
    // Twenty words of four hex digits make 80; the other 9 are "%EE$RD", the checksum and the
    // carriage return.
    ASSERT_EQ(got.size(), 9 + 80);
    EXPECT_TRUE(got.startsWith("%EE$RD00000100"));
    // Counts 11 bit times a byte: 89 bytes at 9600 baud need at least 101,979 us. The product is
    // kept in 64 bits because 32 would overflow from 196 bytes on.
    EXPECT_GE(us, qint64(got.size()) * 11 * 1000000 / baud);
}

TEST_P(Pacing, BothWaysTheRequestCountsToo)
{
    const int baud = GetParam();
    sim.set_baud(baud);
    sim.set_pace_requests(true);
    const QByteArray request = framed("%EE#WDD0020000200E803");
    const auto t = Clock::now();
    const QByteArray got = line->exchange(request, 5000);
    const qint64 us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t).count();
    ASSERT_EQ(got, framed("%EE$WD"));
    // 24 bytes out and 9 back are 33, or 37,812 us at 9600 baud. The reply alone would account for
    // only 10,312.
    EXPECT_GE(us, qint64(request.size() + got.size()) * 11 * 1000000 / baud);
    // Carried out as without pacing.
    EXPECT_EQ(sim.word(Area::DT, 200), 1000);
}

INSTANTIATE_TEST_SUITE_P(Sim, Pacing, ::testing::Values(9600, 19200, 115200));

TEST_F(Faults, PacingAppliesToFaultedReplies)
{
    sim.set_baud(9600);
    sim.add_fault(rule(FaultKind::DoubleReply));
    const auto t = Clock::now();
    line->send(kRead100);
    EXPECT_EQ(line->read_bytes(2 * kReply100.size()), kReply100 + kReply100);
    // Both copies are paced: 26 bytes take 29.8 ms, cut to 29 by the integer division just as
    // ms_since() cuts its result.
    EXPECT_GE(ms_since(t), 26 * 11 * 1000 / 9600);
    sim.set_baud(0);
    expect_recovered();
}

// The test thread reads and writes words and the transcript while requests
// flow; every reply stays whole and every exchange is logged once.
TEST_F(Faults, ConcurrentAccessWhileServing)
{
    constexpr int kRequests = 400;
    std::atomic<bool> done{false};
    std::thread poker([&] {
        // The upper bound ends the thread even if done is never set.
        for (int i = 0; !done && i < 100000; ++i) {
            // These are the words and the contact word that the requests below read, so values
            // change in mid-read. That is why only the size and start of a reply are checked, not
            // its data.
            sim.set_word(Area::DT, 300 + i % 8, quint16(i));
            sim.set_bit(Area::WR, 60, i % 16, i % 2);
            (void)sim.word(Area::DT, 100);
            (void)sim.transcript().size();
            std::this_thread::yield();
        }
    });
    int good = 0;
    for (int i = 0; i < kRequests; ++i) {
        const QByteArray r = line->exchange(i % 2 ? framed("%EE#RDD0030000307") : framed("%EE#RCCR00600060"));
        // Eight words are 32 digits, giving 41 bytes; the single contact word gives 13.
        if (r.size() == (i % 2 ? 9 + 32 : 13) && r.startsWith("%EE$"))
            ++good;
    }
    // Nothing between starting the thread and this join may return early, so failures are counted
    // in good rather than asserted: destroying a joinable std::thread ends the program.
    done = true;
    poker.join();
    EXPECT_EQ(good, kRequests);
    EXPECT_EQ(sim.take_transcript().size(), kRequests);
}

TEST_F(Faults, StopEndsALongDelayAtOnce)
{
    sim.add_fault(rule(FaultKind::Delay, 0, 60000));
    line->send(kRead100);
    // The exchange is logged while its reply is still held back, so this returns long before the
    // 60 s are over and stop() meets the delay in progress.
    ASSERT_TRUE(await_exchanges(sim, 1));
    const auto t = Clock::now();
    // TearDown calls stop() again, so a second call must do no harm.
    sim.stop();
    EXPECT_LT(ms_since(t), 5000);  // a hung stop would hit the ctest timeout instead
}

}  // namespace
