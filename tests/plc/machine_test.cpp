// Machine commands: the frames they send, and waiting for the axes.
#include <QElapsedTimer>
#include <atomic>
#include <thread>

#include "kv_db.h"
#include "plcfixture.h"
#include "plcmap.h"
#include "plcsim_machine.h"
#include "plctexts.h"

using plcsim::Area;

namespace {

// One row of the command table. The test runs call on the open layer, compares what it returns
// with result, and compares the requests the simulator received with frames, in order. A command
// that returns nothing yields an invalid QVariant, and an empty frames list demands that nothing
// went out on the line.
struct CommandCase {
    const char* name;
    std::function<QVariant(HmPlc&)> call;
    QVariant result;
    QStringList frames;
};

class MachineCommands : public plctest::PlcFixture, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(MachineCommands, SendTheirFrames)
{
    const CommandCase& c = GetParam();
    // The digits are low byte first: 7b then 00 is 0x007b, or 123. The row "x" expects this number
    // with no frames, so x() has to answer from the image alone.
    db_set("PLC", "DD00100", "7b00");  // X = 123 in the image
    // Cleared after the setup, so that the lists compared below hold only what the call itself
    // caused.
    sim.clear_transcript();
    rec->clear();
    const QVariant r = c.call(*plc);
    EXPECT_EQ(r, c.result);
    // The whole list is compared, so an extra, missing or reordered frame fails the row as well as
    // a wrong one.
    EXPECT_EQ(plctest::requests(sim.take_transcript()), c.frames);
    EXPECT_TRUE(rec->errors().isEmpty());
}

using plctest::rcc;
using plctest::rd;
using plctest::wcs;
using plctest::wd;

// A signed step goes out as two writes: first its magnitude to DT 32496, 32497 or 32498, then a
// code to DT 0 that carries axis and direction (1/2 for X, 3/4 for Y, 5/6 for Z, plus before
// minus). So sx(-2) sends 2 and then code 2, and a zero step takes the plus code. The magnitude of
// -32768 does not fit a short, so its word is 0x8000. dt1 does no such split: -3 goes out as
// 0xfffd.
INSTANTIATE_TEST_SUITE_P(
    Table, MachineCommands,
    ::testing::Values(
        CommandCase{"start", [](HmPlc& p) { return QVariant(p.start()); }, true, {wcs('R', 20, 0, 1)}},
        CommandCase{"stop", [](HmPlc& p) { return QVariant(p.stop()); }, true, {wcs('R', 20, 0, 0)}},
        CommandCase{"probe", [](HmPlc& p) { return QVariant(p.probe()); }, true, {wcs('R', 50, 0, 1)}},
        CommandCase{"dt0", [](HmPlc& p) { return QVariant(p.dt0(3)); }, true, {wd(0, 3)}},
        CommandCase{"dt1_store", [](HmPlc& p) { return QVariant(p.dt1(-3)); }, true, {wd(1, 0xfffd)}},
        CommandCase{"dt1_socket", [](HmPlc& p) { return QVariant(p.dt1(32)); }, true, {wd(1, 32)}},
        CommandCase{"sx_zero", [](HmPlc& p) { p.sx(0); return QVariant(); }, QVariant(), {wd(32496, 0), wd(0, 1)}},
        CommandCase{"sx_plus", [](HmPlc& p) { p.sx(2048); return QVariant(); }, QVariant(),
                    {wd(32496, 2048), wd(0, 1)}},
        CommandCase{"sx_minus", [](HmPlc& p) { p.sx(-2); return QVariant(); }, QVariant(), {wd(32496, 2), wd(0, 2)}},
        CommandCase{"sx_min", [](HmPlc& p) { p.sx(-32768); return QVariant(); }, QVariant(),
                    {wd(32496, 0x8000), wd(0, 2)}},
        CommandCase{"sy_plus", [](HmPlc& p) { p.sy(100); return QVariant(); }, QVariant(), {wd(32497, 100), wd(0, 3)}},
        CommandCase{"sy_minus", [](HmPlc& p) { p.sy(-100); return QVariant(); }, QVariant(),
                    {wd(32497, 100), wd(0, 4)}},
        CommandCase{"sz_plus", [](HmPlc& p) { p.sz(5); return QVariant(); }, QVariant(), {wd(32498, 5), wd(0, 5)}},
        CommandCase{"sz_minus", [](HmPlc& p) { p.sz(-5); return QVariant(); }, QVariant(), {wd(32498, 5), wd(0, 6)}},
        CommandCase{"x", [](HmPlc& p) { return QVariant(int(p.x())); }, 123, {}},
        CommandCase{"y", [](HmPlc& p) { return QVariant(int(p.y())); }, 0, {}},
        CommandCase{"ux", [](HmPlc& p) { p.ux(); return QVariant(); }, QVariant(), {rd(100, 100)}},
        CommandCase{"uy", [](HmPlc& p) { p.uy(); return QVariant(); }, QVariant(), {rd(102, 102)}},
        CommandCase{"uz", [](HmPlc& p) { p.uz(); return QVariant(); }, QVariant(), {rd(104, 104)}},
        CommandCase{"idle", [](HmPlc& p) { return QVariant(p.idle()); }, true, {rcc('X', 2, 2)}},
        CommandCase{"clear", [](HmPlc& p) { return QVariant(p.clear()); }, true, {}},
        CommandCase{"reset", [](HmPlc& p) { return QVariant(p.reset()); }, true, {}},
        CommandCase{"clr", [](HmPlc& p) { p.clr(); return QVariant(); }, QVariant(), {}},
        CommandCase{"test", [](HmPlc& p) { p.test(); return QVariant(); }, QVariant(), {}}),
    [](const ::testing::TestParamInfo<CommandCase>& i) { return std::string(i.param.name); });

class Machine : public plctest::PlcFixture {};

TEST_F(Machine, StepIsStoredButNotSignalledByStartStop)
{
    EXPECT_TRUE(plc->start());
    EXPECT_TRUE(plc->stop());
    EXPECT_TRUE(plc->probe());
    EXPECT_TRUE(rec->lines().isEmpty());  // contacts written directly, no image
    EXPECT_FALSE(testkit::read_file(env->localFile()).contains("CR020"));
    plc->sz(-5);
    EXPECT_EQ(plc->get_DD(32498), 5);
    // Only the step register reports a change; the direction code sz() also writes to DT 0 leaves
    // no line here.
    EXPECT_EQ(rec->take(), QStringList{"dd 32498 5"});
}

TEST_F(Machine, InactiveCommands)
{
    ASSERT_TRUE(close());
    rec->clear();
    EXPECT_FALSE(plc->start());
    EXPECT_FALSE(plc->dt0(1));
    plc->sx(-7);  // step still stored
    EXPECT_EQ(plc->get_DD(32496), 7);
    // Low byte first again: 0001 is 0x0100, which is bit 8.
    db_set("PLC", "CX002", "0001");  // X busy in the image
    EXPECT_FALSE(plc->idle());
    EXPECT_TRUE(sim.transcript().isEmpty());
}

TEST_F(Machine, IdleFollowsTheBusyBits)
{
    // Each busy bit is set alone, so a check that missed one of the three axes would fail here.
    for (int bit : {8, 9, 10}) {
        sim.set_word(Area::WX, 2, quint16(1u << bit));
        EXPECT_FALSE(plc->idle()) << bit;
    }
    // 0xf8ff leaves out just 0x0700, bits 8 to 10, so idle() must ignore the rest of the word.
    sim.set_word(Area::WX, 2, 0xf8ff);  // every other bit set
    EXPECT_TRUE(plc->idle());
}

TEST_F(Machine, WaitWithTheAxesAlreadyStill)
{
    bool r = false;
    QElapsedTimer t;
    t.start();
    ASSERT_TRUE(run_off_thread<bool>([&] { return plc->wait(); }, &r, 5000));
    EXPECT_TRUE(r);
    // wait() takes about 100 ms even when nothing moves; the bound of 95 leaves room for timer
    // rounding.
    EXPECT_GE(t.elapsed(), 95);
    EXPECT_EQ(plctest::requests(sim.take_transcript()), QStringList{rcc('X', 2, 2)});
}

TEST_F(Machine, WaitUntilTheBitsClear)
{
    // Bits 8 and 9: two axes are busy, and they are released one at a time below.
    sim.set_word(Area::WX, 2, 0x0300);
    auto fut = std::async(std::launch::async, [&] { return plc->wait(); });
    // Several requests on the line show that wait() keeps polling while the bits are set.
    ASSERT_TRUE(testkit::wait_until([&] { return sim.transcript().size() >= 3; }, 5000));
    // A zero timeout only looks at the state of the future, without blocking the test.
    EXPECT_NE(fut.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // One axis stops and the other still runs, so wait() must go on.
    sim.set_word(Area::WX, 2, 0x0100);
    ASSERT_TRUE(testkit::wait_until([&] { return sim.transcript().size() >= 6; }, 5000));
    EXPECT_NE(fut.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    sim.set_word(Area::WX, 2, 0x0000);
    ASSERT_TRUE(testkit::wait_until(
        [&] { return fut.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5000));
    EXPECT_TRUE(fut.get());
    EXPECT_TRUE(rec->errors().isEmpty());
}

TEST_F(Machine, WaitEndsWhenTheLinkGoesDown)
{
    sim.set_word(Area::WX, 2, 0x0400);  // Z stays busy
    auto fut = std::async(std::launch::async, [&] { return plc->wait(); });
    // By the second request wait() is inside its polling loop, so the close comes in the middle of
    // a wait.
    ASSERT_TRUE(testkit::wait_until([&] { return sim.transcript().size() >= 2; }, 5000));
    plc->closePlc();
    ASSERT_TRUE(testkit::wait_until(
        [&] { return fut.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5000));
    EXPECT_FALSE(fut.get());
    // It stopped (it has returned) instead of asking an inactive layer every
    // 100 ms; each of its calls recorded its error before returning.
    EXPECT_LE(rec->errors().count("plc is inactive."), 1);
}

TEST_F(Machine, WaitEndsWhenALineFaultDropsTheLink)
{
    sim.set_word(Area::WX, 2, 0x0100);
    auto fut = std::async(std::launch::async, [&] { return plc->wait(); });
    ASSERT_TRUE(testkit::wait_until([&] { return sim.transcript().size() >= 2; }, 5000));
    // Added only once polling is under way, so that the silence falls on a running wait().
    plcsim::FaultRule r;
    r.kind = plcsim::FaultKind::Silence;
    sim.add_fault(r);
    ASSERT_TRUE(testkit::wait_until(
        [&] { return fut.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5000));
    EXPECT_FALSE(fut.get());
    EXPECT_TRUE(wait_inactive());
}

TEST_F(Machine, WaitFailsWhenTheReadFails)
{
    // The image says still, but the PLC could not be asked: no success.
    db_set("PLC", "CX002", "0000");
    plcsim::FaultRule r;
    r.kind = plcsim::FaultKind::HangUp;
    // Limits the fault to contact reads, the kind of request idle() sends.
    r.command = "RCC";
    sim.add_fault(r);
    // Starts as true, so the false expected below can only come from wait().
    bool result = true;
    ASSERT_TRUE(run_off_thread<bool>([&] { return plc->wait(); }, &result, 5000));
    EXPECT_FALSE(result);
    // A failed read ends the wait at once: no second request follows.
    EXPECT_EQ(sim.transcript().size(), 1);
}

TEST_F(Machine, JogMovesTheSimulatedAxis)
{
    plcsim::MachineConfig cfg;
    // Longer than one 100 ms polling interval, so the axes are still moving when wait() begins to
    // ask.
    cfg.move_ms = 250;
    ASSERT_TRUE(sim.enable_machine(cfg));
    // Both jogs are sent without a pause between them, so the one wait() below has to cover two
    // moving axes.
    plc->sx(300);
    plc->sy(-40);
    bool still = false;
    ASSERT_TRUE(run_off_thread<bool>([&] { return plc->wait(); }, &still, 5000));
    EXPECT_TRUE(still);
    // x() and y() read only the image, so the positions must be fetched from the PLC first.
    plc->ux();
    plc->uy();
    EXPECT_EQ(plc->x(), 300);
    EXPECT_EQ(plc->y(), -40);
    EXPECT_TRUE(plc->idle());
}

}  // namespace
