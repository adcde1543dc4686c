// The handler model, driven over the line as the program drives it.
#include "line.h"
#include "plcsim.h"
#include "plcsim_machine.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

using plcsim::Area;
using simtest::framed;
using simtest::TestLine;
using Clock = std::chrono::steady_clock;

namespace {

// Low byte first, as the line carries words: 1000 is 0x03E8 and becomes "E803".
QByteArray word_text(quint16 v)
{
    const QByteArray hi = QByteArray::number(v >> 8, 16).toUpper().rightJustified(2, '0');
    const QByteArray lo = QByteArray::number(v & 0xFF, 16).toUpper().rightJustified(2, '0');
    return lo + hi;
}

// The inverse of word_text(): "E803" is turned round to "03E8" and gives 1000. Text that is not
// hex gives 0.
quint16 parse_word(const QByteArray& t) { return quint16((t.mid(2, 2) + t.left(2)).toUInt(nullptr, 16)); }

QByteArray dec(int v, int width) { return QByteArray::number(v).rightJustified(width, '0'); }

// Tries pred before looking at the clock, so a condition that already holds succeeds without a
// sleep. pred runs on the test's own thread and may use the line.
bool eventually(const std::function<bool()>& pred, int ms = 5000)
{
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Runs the machine with times of 20 to 40 ms, so that tests can wait for real moves. The helpers
// speak the line protocol, while tests use sim directly to preset registers or to write from
// outside. enable_machine() comes before start(), so the machine is in place before the first
// request.
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        plcsim::MachineConfig c;
        c.move_ms = 40;
        c.travel_ms = 40;
        c.probe_ms = 20;
        c.home_ms = 40;
        c.oneshot_ms = 20;
        c.place_ms = 30;
        c.sort_ms = 20;
        c.scene_path = dir.filePath("scene.txt");
        // Comes after the defaults, so a derived fixture changes just the settings it names, and
        // before the machine is given the configuration.
        configure(c);
        machine = sim.enable_machine(c);
        ASSERT_NE(machine, nullptr);
        ASSERT_TRUE(sim.start(dir.filePath("plc")));
        line = std::make_unique<TestLine>(sim.port());
        ASSERT_TRUE(line->ok());
    }
    void TearDown() override
    {
        line.reset();
        sim.stop();
    }
    virtual void configure(plcsim::MachineConfig&) {}

    // The program's requests, answered over the line.
    void wd(int reg, qint16 v)
    {
        // First and last register are the same, for a single word. A failed ASSERT leaves only
        // this helper; the test itself goes on.
        ASSERT_EQ(line->exchange(framed("%EE#WDD" + dec(reg, 5) + dec(reg, 5) + word_text(quint16(v)))),
                  framed("%EE$WD"));
    }
    qint16 rd(int reg)
    {
        const QByteArray r = line->exchange(framed("%EE#RDD" + dec(reg, 5) + dec(reg, 5)));
        // Thirteen bytes: six of "%EE$RD", four data digits, two checksum digits and the CR.
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_EQ(r.size(), 13) << r.constData();
        return qint16(parse_word(r.mid(6, 4)));
    }
    void wcs(int word, int bit, bool on)
    {
        // The word is decimal and the bit one hex digit: word 5, bit 10, on, becomes "R005A1".
        ASSERT_EQ(line->exchange(
                      framed("%EE#WCSR" + dec(word, 3) + QByteArray::number(bit, 16).toUpper() + (on ? "1" : "0"))),
                  framed("%EE$WC"));
    }
    bool rcs(char area, int word, int bit)
    {
        const QByteArray r =
            line->exchange(framed(QByteArray("%EE#RCS") + area + dec(word, 3) + QByteArray::number(bit, 16).toUpper()));
        EXPECT_EQ(r.size(), 10) << r.constData();
        return r.mid(6, 1) == "1";
    }
    void wcc(int word, quint16 v)
    {
        ASSERT_EQ(line->exchange(framed("%EE#WCCR" + dec(word, 4) + dec(word, 4) + word_text(v))), framed("%EE$WC"));
    }
    quint16 rcc(int word)
    {
        const QByteArray r = line->exchange(framed("%EE#RCCR" + dec(word, 4) + dec(word, 4)));
        EXPECT_EQ(r.size(), 13) << r.constData();
        return parse_word(r.mid(6, 4));
    }
    // X word 2 has the busy contacts in bits 8, 9 and 10 for X, Y and Z.
    bool busy(int axis) { return rcs('X', 2, 8 + axis); }
    QByteArray scene()
    {
        QFile f(dir.filePath("scene.txt"));
        // A file that cannot be opened looks the same as an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Starts a home search and waits, bounded, until it has ended. The model
    // runs its timers in the order they fall due, so whatever it had planned
    // for before that end has been done by then.
    void home_search_ends()
    {
        // Counts entries equal to this text. The log keeps earlier searches, so the wait is for
        // one more than before, not for the mere presence of the text.
        const auto ends = [&] { return machine->actions().count("home found: 0 0 0"); };
        const int before = ends();
        wcs(plcsim::addr::kRunWord, plcsim::addr::kHomeBit, true);
        ASSERT_TRUE(eventually([&] { return ends() > before; }));
    }
    bool logged(const QString& part)
    {
        // Searches the whole log since the machine was enabled, so a match may stem from an
        // earlier step of the same test.
        for (const QString& a : machine->actions()) {
            if (a.contains(part))
                return true;
        }
        return false;
    }

    QTemporaryDir dir;
    plcsim::Simulator sim;
    // Handed out by sim, which returns the same pointer from machine(); the test never deletes it.
    plcsim::Machine* machine = nullptr;
    std::unique_ptr<TestLine> line;
};

TEST_F(MachineTest, EnableIsOnceAndSceneStartsAtTheOrigin)
{
    EXPECT_EQ(sim.machine(), machine);
    // The second call returns the existing machine and drops its configuration, so move_ms keeps
    // the 40 from SetUp.
    EXPECT_EQ(sim.enable_machine(plcsim::MachineConfig()), machine);
    EXPECT_EQ(machine->config().move_ms, 40);
    EXPECT_EQ(scene(), "0 0 0\n");
}

// A relative move: step register, motion code, busy while moving, then the
// new position, DT 0 cleared and the scene rewritten.
struct Move {
    int code;
    quint16 step;
    qint16 start;
    qint16 end;
};

class RelativeMove : public MachineTest, public ::testing::WithParamInterface<Move> {};

TEST_P(RelativeMove, BusyThenPosition)
{
    const Move m = GetParam();
    // Codes come in pairs per axis, odd for plus and even for minus. Code 4 gives (4 - 1) / 2 = 1,
    // the Y axis, with its position in DT 102 and its step in DT 32497.
    const int axis = (m.code - 1) / 2;
    const int pos_reg = 100 + 2 * axis;
    sim.set_word(Area::DT, pos_reg, quint16(m.start));
    wd(32496 + axis, qint16(m.step));
    wd(0, qint16(m.code));
    EXPECT_TRUE(busy(axis));  // set before the write was acknowledged
    for (int other = 0; other < 3; ++other) {
        if (other != axis) {
            EXPECT_FALSE(busy(other));
        }
    }
    ASSERT_TRUE(eventually([&] { return !busy(axis); }));
    // Read right after busy drops, with no further wait: position, DT 0 and scene must be up to
    // date by then.
    EXPECT_EQ(rd(pos_reg), m.end);
    EXPECT_EQ(rd(0), 0);
    QList<QByteArray> xyz = {"0", "0", "0"};
    xyz[axis] = QByteArray::number(m.end);
    EXPECT_EQ(scene(), xyz.join(' ') + '\n');
}

// The step is unsigned and the sum is limited to the signed 16-bit range: -10 - 32768 ends at
// -32768, and 32000 + 65535 at 32767. A step of 0 still has to show busy.
INSTANTIATE_TEST_SUITE_P(Sim, RelativeMove,
                         ::testing::Values(Move{1, 100, 0, 100}, Move{2, 250, 100, -150}, Move{3, 7, 0, 7},
                                           Move{4, 7, 0, -7}, Move{5, 2048, 10, 2058}, Move{6, 5, 0, -5},
                                           Move{1, 0, 5, 5}, Move{6, 0x8000, -10, -32768},  // clamped
                                           Move{1, 65535, 32000, 32767}));

TEST_F(MachineTest, PositionWrittenFromOutsideRewritesTheScene)
{
    sim.set_word(Area::DT, 102, quint16(-20));
    // No waiting here: the file must already be rewritten when set_word() returns.
    EXPECT_EQ(scene(), "0 -20 0\n");
    wd(104, 33);
    EXPECT_EQ(scene(), "0 -20 33\n");
    EXPECT_FALSE(QFile::exists(dir.filePath("scene.txt.tmp")));
}

TEST_F(MachineTest, MoveOnABusyAxisIsIgnored)
{
    wd(32496, 10);
    wd(0, 1);
    // Changing the step during the move must not alter it. An X of 10 at the end shows both that
    // the first step was used and that the second X+ was dropped.
    wd(32496, 500);
    sim.set_word(Area::DT, 0, 1);  // a second X+ while X moves
    ASSERT_TRUE(eventually([&] { return !busy(0); }));
    EXPECT_EQ(rd(100), 10);
    EXPECT_TRUE(logged("X busy"));
}

TEST_F(MachineTest, UnknownMotionCodeIsClearedAndLogged)
{
    wd(0, 9);
    EXPECT_EQ(rd(0), 0);
    EXPECT_FALSE(busy(0));
    EXPECT_TRUE(logged("motion code 9 unknown"));
}

// Follows a teaching session: go to a socket, jog, store the corrected place, then probe. Socket n
// has its X in DT 32500 + 2 * (n - 1), which is 32504 for socket 3, and its Y in the next
// register.
TEST_F(MachineTest, GoToSocketStoreAndProbe)
{
    // Socket 3 (A1 S3) lives in DT 32504/32505.
    sim.set_word(Area::DT, 32504, 1234);
    sim.set_word(Area::DT, 32505, quint16(-567));
    wd(1, 3);
    EXPECT_TRUE(busy(0));
    EXPECT_TRUE(busy(1));
    EXPECT_FALSE(busy(2));
    ASSERT_TRUE(eventually([&] { return !busy(0) && !busy(1); }));
    EXPECT_EQ(rd(100), 1234);
    EXPECT_EQ(rd(102), -567);
    EXPECT_EQ(rd(1), 0);
    EXPECT_EQ(scene(), "1234 -567 0\n");

    // Jog, then store: the stored registers are right when the write is acknowledged.
    wd(32496, 6);
    wd(0, 1);
    ASSERT_TRUE(eventually([&] { return !busy(0); }));
    // Code -3 stores the present X and Y in the location chosen last: 1234 plus the jog of 6 gives
    // 1240. The jog in between must not lose that choice.
    wd(1, -3);
    EXPECT_EQ(rd(32504), 1240);
    EXPECT_EQ(rd(32505), -567);
    EXPECT_EQ(rd(1), 0);

    wd(1, -1);
    EXPECT_EQ(rd(32492), 1500);
    EXPECT_EQ(rd(32493), 0);
    // The height can be read as soon as the probe is acknowledged, but Z stays busy a little
    // longer, and the second probe waits for that.
    ASSERT_TRUE(eventually([&] { return !busy(2); }));
    wd(1, -2);
    EXPECT_EQ(rd(32493), 1500);
}

// Every taught cell goes to its own X/Y registers.
struct CellCase {
    int code;
    int x_reg;
    int height_l;  // -1: none
};

class TaughtCell : public MachineTest, public ::testing::WithParamInterface<CellCase> {};

TEST_P(TaughtCell, GoesThereStoresAndProbes)
{
    const CellCase c = GetParam();
    sim.set_word(Area::DT, c.x_reg, 300);
    sim.set_word(Area::DT, c.x_reg + 1, 400);
    wd(1, qint16(c.code));
    ASSERT_TRUE(eventually([&] { return !busy(0) && !busy(1); }));
    EXPECT_EQ(rd(100), 300);
    EXPECT_EQ(rd(102), 400);
    // Shifts X away from the taught 300; storing an unchanged position would leave nothing to see.
    sim.set_word(Area::DT, 100, 301);
    wd(1, -3);
    EXPECT_EQ(rd(c.x_reg), 301);
    EXPECT_EQ(rd(c.x_reg + 1), 400);
    wd(1, -1);
    if (c.height_l >= 0) {
        EXPECT_EQ(rd(c.height_l), 1500);
    } else {
        EXPECT_TRUE(logged("no height"));
    }
}

// Codes 1 to 32 follow the rule for sockets, so 32 is at 32500 + 2 * 31 = 32562. The cells from 41
// on have no such rule and are listed one by one.
INSTANTIATE_TEST_SUITE_P(Sim, TaughtCell,
                         ::testing::Values(CellCase{1, 32500, 32492}, CellCase{32, 32562, 32492},
                                           CellCase{41, 32470, 32490}, CellCase{42, 32472, 32490},
                                           CellCase{43, 32474, 32490}, CellCase{44, 32476, 32490},
                                           CellCase{45, 32478, 32494}, CellCase{46, 32460, -1}, CellCase{47, 32462, -1},
                                           CellCase{48, 32464, -1}, CellCase{49, 32480, 32494}, CellCase{50, 32670, -1},
                                           CellCase{51, 32672, -1}, CellCase{52, 32674, -1}, CellCase{53, 32482, -1}));

TEST_F(MachineTest, LocationCommandsWithoutASelectionOrUnknown)
{
    wd(1, -3);
    EXPECT_TRUE(logged("store: no location selected"));
    wd(1, -1);
    EXPECT_TRUE(logged("probe left: no height"));
    // Lies in the gap between the last socket, 32, and the first cell, 41. The code must be logged
    // and DT 1 cleared, with no axis started.
    wd(1, 33);
    EXPECT_TRUE(logged("location code 33 unknown"));
    EXPECT_EQ(rd(1), 0);
    EXPECT_FALSE(busy(0));
}

TEST_F(MachineTest, HomeSearch)
{
    sim.set_word(Area::DT, 100, 50);
    sim.set_word(Area::DT, 102, quint16(-60));
    sim.set_word(Area::DT, 104, 70);
    wcs(50, 0, true);
    EXPECT_TRUE(busy(0) && busy(1) && busy(2));
    // The relay stays on for as long as the search runs. Once it reads 0, the axes must be idle
    // and the positions and scene at zero.
    ASSERT_TRUE(eventually([&] { return !rcs('R', 50, 0); }));
    EXPECT_FALSE(busy(0) || busy(1) || busy(2));
    EXPECT_EQ(rd(100), 0);
    EXPECT_EQ(rd(102), 0);
    EXPECT_EQ(rd(104), 0);
    EXPECT_EQ(scene(), "0 0 0\n");
}

// The relays the program only ever sets to 1: the machine acts and clears them.
struct OneShot {
    int word;
    int bit;
    const char* name;
};

class OneShotRelay : public MachineTest, public ::testing::WithParamInterface<OneShot> {};

TEST_P(OneShotRelay, IsClearedAndLogged)
{
    const OneShot o = GetParam();
    wcs(o.word, o.bit, true);
    ASSERT_TRUE(eventually([&] { return !rcs('R', o.word, o.bit); }));
    // The log writes the bit in decimal, so the job time-out is "R 5.10" here although the request
    // calls it 005A.
    EXPECT_TRUE(logged(QString("R %1.%2 %3").arg(o.word).arg(o.bit).arg(o.name)));
    EXPECT_TRUE(logged(QString("R %1.%2 cleared").arg(o.word).arg(o.bit)));
}

INSTANTIATE_TEST_SUITE_P(Sim, OneShotRelay,
                         ::testing::Values(OneShot{1, 3, "N/Diff"}, OneShot{3, 0, "reel in step"},
                                           OneShot{3, 1, "reel in teeth"}, OneShot{3, 6, "reel out step"},
                                           OneShot{3, 7, "reel out teeth"}, OneShot{5, 10, "job time-out"},
                                           OneShot{50, 2, "clean up"}, OneShot{50, 3, "reset"},
                                           OneShot{50, 4, "counter reset"}));

TEST_F(MachineTest, CounterResetClearsTheJobCounts)
{
    sim.set_word(Area::DT, 32654, 7);
    sim.set_word(Area::DT, 32655, 3);
    sim.set_word(Area::DT, 32656, 500);
    wcs(50, 4, true);
    // Both counts must be 0 as soon as the write is acknowledged, and the register after them
    // keeps its value.
    EXPECT_EQ(rd(32654), 0);
    EXPECT_EQ(rd(32655), 0);
    EXPECT_EQ(rd(32656), 500);
}

TEST_F(MachineTest, OtherRelaysStayAsWritten)
{
    wcs(50, 5, true);
    wcs(20, 0, true);
    wcc(11, 0x00FF);
    EXPECT_TRUE(rcs('R', 50, 5));
    EXPECT_TRUE(rcs('R', 20, 0));
    EXPECT_EQ(rcc(11), 0x00FF);
}

TEST_F(MachineTest, AlarmWords)
{
    machine->set_alarms(0x0021, 0x0010);
    EXPECT_EQ(rcc(4), 0x0021);
    EXPECT_EQ(rcc(5), 0x0010);
    // Cleared from outside, the word stays 0; the machine does not put its alarm back.
    sim.set_word(Area::WR, 4, 0);
    EXPECT_EQ(rcc(4), 0);
}

// Each station has a block of five R words, A1 from 10, A2 from 20 and B2 from 40: request in bit
// 2 of the first, then enabled sockets, offered mask, echo and pass mask. Counters lie 16
// registers apart per station, with a pass and a fail register for each socket.
TEST_F(MachineTest, HandshakeGoesRoundAndRepeats)
{
    wcc(11, 0x000F);  // A1: sockets 1-4
    wcc(41, 0x0003);  // B2: sockets 1-2
    wcs(50, 1, true);
    ASSERT_TRUE(eventually([&] { return rcs('R', 10, 2); }));
    EXPECT_EQ(rcc(12), 0x000F);
    EXPECT_FALSE(rcs('R', 20, 2));  // A2 has no sockets enabled

    // The worker: clear the pass mask, read the mask, ..., pass mask, echo.
    wcc(14, 0);
    const quint16 mask = rcc(12);
    // 0x000D is binary 1101: sockets 1, 3 and 4 pass and socket 2 fails, which makes 3 passes and
    // 1 failure in the totals. The pass mask must be written before the echo, because the echo
    // ends the cycle and has the results counted.
    wcc(14, 0x000D);  // S2 failed
    wcc(13, mask);
    EXPECT_FALSE(rcs('R', 10, 2));  // withdrawn when the echo came
    EXPECT_EQ(machine->cycles(0), 1);
    EXPECT_EQ(rd(32590), 1);  // S1 pass
    EXPECT_EQ(rd(32591), 0);
    EXPECT_EQ(rd(32592), 0);  // S2 pass
    EXPECT_EQ(rd(32593), 1);  // S2 fail
    EXPECT_EQ(rd(32594), 1);
    EXPECT_EQ(rd(32596), 1);
    EXPECT_EQ(rd(32598), 0);  // S5 was not in the mask
    EXPECT_EQ(rd(32599), 0);
    EXPECT_EQ(rd(32654), 3);
    EXPECT_EQ(rd(32655), 1);

    // B2 goes round too, into its own counters.
    ASSERT_TRUE(eventually([&] { return rcs('R', 40, 2); }));
    EXPECT_EQ(rcc(42), 0x0003);
    wcc(44, 0x0003);
    wcc(43, 0x0003);
    EXPECT_EQ(rd(32638), 1);
    EXPECT_EQ(rd(32640), 1);
    // The totals are shared by the stations: 3 from A1 plus 2 from B2.
    EXPECT_EQ(rd(32654), 5);

    // And A1 is offered the next devices.
    ASSERT_TRUE(eventually([&] { return rcs('R', 10, 2); }));
    wcc(14, 0x0000);
    wcc(13, 0x000F);
    EXPECT_EQ(machine->cycles(0), 2);
    EXPECT_EQ(rd(32591), 1);
    // With pass mask 0 all four sockets fail, so the total goes from 1 to 5.
    EXPECT_EQ(rd(32655), 5);
}

TEST_F(MachineTest, WrongEchoKeepsTheRequest)
{
    wcc(21, 0x0001);
    wcs(50, 1, true);
    ASSERT_TRUE(eventually([&] { return rcs('R', 20, 2); }));
    // An echo that differs from the offered mask completes nothing: the request stays up and no
    // cycle is counted until the right value arrives.
    wcc(23, 0x0002);
    EXPECT_TRUE(rcs('R', 20, 2));
    EXPECT_EQ(machine->cycles(1), 0);
    EXPECT_TRUE(logged("A2 echo 0x0002 is not the mask 0x0001"));
    wcc(23, 0x0001);
    EXPECT_FALSE(rcs('R', 20, 2));
    EXPECT_EQ(machine->cycles(1), 1);
}

// A home search that lasts longer than sorting and seating a device.
class SlowHome : public MachineTest {
protected:
    // 200 ms against 20 for sorting and 30 for placing, so a placement planned before the search
    // began falls due before it ends.
    void configure(plcsim::MachineConfig& c) override { c.home_ms = 200; }
};

TEST_F(SlowHome, StoppedMachineOffersNoMoreDevices)
{
    wcc(31, 0x0001);
    wcs(50, 1, true);
    ASSERT_TRUE(eventually([&] { return rcs('R', 30, 2); }));
    // Switched off while the request is still up. That cycle may finish, but no new one may
    // follow.
    wcs(50, 1, false);
    wcc(34, 1);
    wcc(33, 1);  // the cycle in progress still completes
    EXPECT_EQ(machine->cycles(2), 1);
    EXPECT_TRUE(logged("automatic off"));
    // Past the time of the next placement (sorting and seating): nothing offered.
    home_search_ends();
    EXPECT_FALSE(rcs('R', 30, 2));
}

class ManualMachine : public MachineTest {
protected:
    void configure(plcsim::MachineConfig& c) override { c.manual = true; }
};

TEST_F(ManualMachine, TestRaisesTheRequestMachineCompletesIt)
{
    wcc(21, 0x00FF);
    wcs(50, 1, true);
    home_search_ends();             // lasts longer than a placement
    EXPECT_FALSE(rcs('R', 20, 2));  // the machine raises nothing itself

    // The mask is in place before the request bit goes up. 0x0005 offers sockets 1 and 3, and the
    // pass mask 0x0001 below lets only socket 1 pass.
    sim.set_word(Area::WR, 22, 0x0005);
    sim.set_bit(Area::WR, 20, 2, true);
    wcc(24, 0);
    EXPECT_EQ(rcc(22), 0x0005);
    wcc(24, 0x0001);
    wcc(23, 0x0005);
    EXPECT_FALSE(rcs('R', 20, 2));
    EXPECT_EQ(rd(32606), 1);  // A2 S1 pass
    EXPECT_EQ(rd(32611), 1);  // A2 S3 fail
    EXPECT_EQ(machine->cycles(1), 1);

    // Mask 0: the echo 0 still completes the cycle, nothing counted.
    sim.set_word(Area::WR, 22, 0);
    sim.set_bit(Area::WR, 20, 2, true);
    wcc(24, 0);
    wcc(23, 0);
    EXPECT_FALSE(rcs('R', 20, 2));
    EXPECT_EQ(machine->cycles(1), 2);
    EXPECT_EQ(rd(32654), 1);

    // Automatic is still on from above, so the machine now raises the request itself and offers
    // every enabled socket, not the test's last mask.
    machine->set_manual(false);  // the machine takes over
    ASSERT_TRUE(eventually([&] { return rcs('R', 20, 2); }));
    EXPECT_EQ(rcc(22), 0x00FF);
}

}  // namespace
