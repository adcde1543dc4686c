// Requests over a real pseudo-terminal: replies, error replies, ranges, transcript.
#include "line.h"
#include "plcsim.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

using plcsim::Area;
using simtest::framed;
using simtest::TestLine;

namespace {

// gtest builds a new fixture for each test, so no test sees registers or transcript entries left
// by another. SetUp goes directory, simulator, line, as each step needs the one before. An ASSERT
// that fails there skips the test body, but TearDown still runs.
class SimFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        link = dir.filePath("plc");
        ASSERT_TRUE(sim.start(link));
        line = std::make_unique<TestLine>(sim.port());
        ASSERT_TRUE(line->ok());
    }
    void TearDown() override
    {
        // Closes the slave before the simulator stops. After a SetUp that failed early, line is
        // still null and reset() does nothing.
        line.reset();
        sim.stop();
    }
    // Members are destroyed in reverse order, so the directory must stay first: line and sim are
    // then gone before the directory holding the link is deleted.
    QTemporaryDir dir;
    QString link;
    plcsim::Simulator sim;
    std::unique_ptr<TestLine> line;
};

TEST_F(SimFixture, PortIsTheLinkToTheSlave)
{
    EXPECT_EQ(sim.port(), link);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo(link).symLinkTarget().startsWith("/dev/pts/"));
}

TEST_F(SimFixture, StopRemovesTheLink)
{
    line.reset();
    sim.stop();
    EXPECT_FALSE(QFileInfo(link).isSymLink());
}

// The worked frames and replies, byte for byte.
struct Worked {
    const char* name;
    Area area;
    int address;
    quint16 value;  // preset before the request
    const char* request;
    const char* reply;
};

class WorkedFrames : public SimFixture, public ::testing::WithParamInterface<Worked> {};

TEST_P(WorkedFrames, AnswerAsTheUnitDoes)
{
    const Worked& w = GetParam();
    sim.set_word(w.area, w.address, w.value);
    // The table leaves the CR off both strings, so it is added here. Its checksums are written out
    // instead of computed with framed(), so a mistake in checksum() cannot cancel out the same
    // mistake in the simulator.
    EXPECT_EQ(line->exchange(QByteArray(w.request) + '\r'), QByteArray(w.reply) + '\r');
}

// In the rcs cases R0501 is word 50, bit 1: 0x0002 has that bit set and gives 1, 0xFFFD has every
// bit but that one and gives 0. Words travel low byte first, so 0x1234 comes back as 3412 and E803
// in wd means 0x03E8 = 1000. The lambda makes each name the suffix of its test, so names must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Sim, WorkedFrames,
                         ::testing::Values(Worked{"rcs_on", Area::WR, 50, 0x0002, "%EE#RCSR050112", "%EE$RC121"},
                                           Worked{"rcs_off", Area::WR, 50, 0xFFFD, "%EE#RCSR050112", "%EE$RC020"},
                                           Worked{"wcs", Area::WR, 20, 0, "%EE#WCSR0200120", "%EE$WC15"},
                                           Worked{"rcc", Area::WX, 2, 0x1234, "%EE#RCCX000200020C", "%EE$RC341214"},
                                           Worked{"wcc", Area::WR, 11, 0, "%EE#WCCR001100110F0075", "%EE$WC15"},
                                           Worked{"rd", Area::DT, 100, 15, "%EE#RDD001000010054", "%EE$RD0F0061"},
                                           Worked{"wd", Area::DT, 32496, 0, "%EE#WDD3249632496E8032F", "%EE$WD12"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimFixture, WritesLandInTheRegisters)
{
    line->exchange("%EE#WCSR0200120\r");
    line->exchange("%EE#WCCR001100110F0075\r");
    line->exchange("%EE#WDD3249632496E8032F\r");
    EXPECT_TRUE(sim.bit(Area::WR, 20, 0));
    EXPECT_EQ(sim.word(Area::WR, 20), 1);
    EXPECT_EQ(sim.word(Area::WR, 11), 15);
    EXPECT_EQ(sim.word(Area::DT, 32496), 1000);
    // The same contact written with 0: bit 0 was the only one set in word 20, so the whole word
    // falls from 1 to 0.
    line->exchange(framed("%EE#WCSR02000"));
    EXPECT_EQ(sim.word(Area::WR, 20), 0);
}

TEST_F(SimFixture, TwoRegistersLowByteFirst)
{
    sim.set_word(Area::DT, 7, 15);
    sim.set_word(Area::DT, 8, 0x1234);
    // Registers follow in ascending order, each low byte first: 15 is 0F00, 0x1234 is 3412, and 65
    // is the checksum.
    EXPECT_EQ(line->exchange(framed("%EE#RDD0000700008")), "%EE$RD0F00341265\r");
}

TEST_F(SimFixture, LowerCaseHexDataIsAccepted)
{
    EXPECT_EQ(line->exchange(framed("%EE#WDD0001000010ab00")), framed("%EE$WD"));
    EXPECT_EQ(sim.word(Area::DT, 10), 0xAB);
}

// Whole ranges, at both ends of each area.
TEST_F(SimFixture, RangesReadAndWriteEveryWord)
{
    // Twelve taught-position registers in one read.
    for (int i = 0; i < 12; ++i)
        sim.set_word(Area::DT, 32470 + i, quint16(0x0101 * (i + 1)));
    // Register i holds the byte i + 1 twice, so the last, 32481, is 0x0C0C and reads as "0C0C".
    // Equal bytes make this a check of register order, not of byte order.
    QByteArray want = "%EE$RD";
    for (int i = 0; i < 12; ++i) {
        const QByteArray b = QByteArray::number(i + 1, 16).toUpper().rightJustified(2, '0');
        want += b + b;
    }
    EXPECT_EQ(line->exchange("%EE#RDD32470324815A\r"), framed(want));

    // The last ten data registers.
    QByteArray wd = "%EE#WDD6552665535";
    // The low byte counts up and the high byte is 80 throughout: the last register, 65535, is sent
    // as "0980" and must hold 0x8009.
    for (int i = 0; i < 10; ++i)
        wd += QByteArray::number(i, 16).toUpper().rightJustified(2, '0') + "80";
    EXPECT_EQ(line->exchange(framed(wd)), framed("%EE$WD"));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(sim.word(Area::DT, 65526 + i), 0x8000 + i);

    // Output words 0-2 and relay words 9998-9999 by word ranges.
    EXPECT_EQ(line->exchange(framed("%EE#WCCY000000020100020003FF")), framed("%EE$WC"));
    // The data 0100, 0200 and 03FF is low byte first, hence 1, 2 and 0xFF03.
    EXPECT_EQ(sim.word(Area::WY, 0), 1);
    EXPECT_EQ(sim.word(Area::WY, 1), 2);
    EXPECT_EQ(sim.word(Area::WY, 2), 0xFF03);
    // Word 9998 is left untouched and reads 0000, and 0xBEEF follows as EFBE.
    sim.set_word(Area::WR, 9999, 0xBEEF);
    EXPECT_EQ(line->exchange(framed("%EE#RCCR99989999")), framed("%EE$RC0000EFBE"));

    // Contacts of every area kind are separate.
    sim.set_bit(Area::WX, 2, 10, true);
    // The bit number is one hex digit after a three-digit decimal word, so 002A is word 2, bit 10.
    EXPECT_EQ(line->exchange(framed("%EE#RCSX002A")), framed("%EE$RC1"));
    EXPECT_EQ(line->exchange(framed("%EE#RCSY003A")), framed("%EE$RC0"));
    EXPECT_EQ(line->exchange(framed("%EE#RCSR002A")), framed("%EE$RC0"));
}

// Requests the unit refuses, with the error code it answers.
struct Refused {
    const char* name;
    // The complete frame including checksum and CR, because some cases need a checksum that is
    // wrong on purpose.
    QByteArray frame;
    int code;
};

class RefusedFrames : public SimFixture, public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedFrames, GetTheErrorReply)
{
    const Refused& r = GetParam();
    // DT 5 is the register the refused writes aim at, apart from wd_beyond. The preset differs
    // from the data they carry, so even a partly executed write would show, such as the single
    // word of wd_word_count, whose range names two registers.
    sim.set_word(Area::DT, 5, 0x7777);
    const QByteArray code = QByteArray::number(r.code);
    EXPECT_EQ(line->exchange(r.frame), framed("%EE!" + code));
    EXPECT_EQ(sim.word(Area::DT, 5), 0x7777);  // nothing was written
}

// The code 40 cases spell out a bad checksum; the others use framed(), so that the refusal must
// come from the body. By these cases 41 is a malformed request, 42 a command or area not served,
// 61 bad data and 66 a range that runs backwards or past the last register. The FF in
// bcc_of_a_write can never match, since the XOR of ASCII characters stays below 80.
INSTANTIATE_TEST_SUITE_P(
    Sim, RefusedFrames,
    ::testing::Values(
        Refused{"bcc_wrong", "%EE#RCSR050113\r", 40}, Refused{"bcc_not_hex", "%EE#RCSR0501G2\r", 40},
        Refused{"bcc_of_a_write", "%EE#WDD00005000050100FF\r", 40},
        Refused{"no_command_mark", framed("%EE$RCSR0501"), 41}, Refused{"word_too_long", framed("%EE#RCSR10000"), 41},
        Refused{"word_not_decimal", framed("%EE#RCSR05A1"), 41}, Refused{"bit_not_hex", framed("%EE#RCSR050G"), 41},
        Refused{"lower_case_area", framed("%EE#RCSr0501"), 41}, Refused{"rd_short", framed("%EE#RDD000050000"), 41},
        Refused{"wd_word_count", framed("%EE#WDD00005000060100"), 41},
        Refused{"wd_no_data", framed("%EE#WDD0000500005"), 41},
        Refused{"rcc_area_for_data", framed("%EE#RCCD00050005"), 41},
        Refused{"rd_area_for_contacts", framed("%EE#RDR0000500005"), 41},
        Refused{"unknown_command", framed("%EE#MRD0000500005"), 42},
        Refused{"rcp_not_served", framed("%EE#RCP1R0000"), 42}, Refused{"link_relays", framed("%EE#RCSL0000"), 42},
        Refused{"file_registers", framed("%EE#RDF0000500005"), 42}, Refused{"wcs_value", framed("%EE#WCSR05012"), 61},
        Refused{"wd_not_hex", framed("%EE#WDD000050000501GG"), 61},
        Refused{"rd_last_before_first", framed("%EE#RDD0000600005"), 66},
        Refused{"rd_beyond", framed("%EE#RDD6553565536"), 66},
        Refused{"wd_beyond", framed("%EE#WDD99999999990100"), 66},
        Refused{"rcc_last_before_first", framed("%EE#RCCR00110010"), 66}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimFixture, OtherUnitsAndPanicAreNotAnswered)
{
    sim.set_bit(Area::WR, 50, 1, true);
    line->send(framed("%01#RCSR0501"));
    line->send("%PANIC!51\r");
    // Answered in order: the first bytes back are this request's answer.
    EXPECT_EQ(line->exchange("%EE#RCSR050112\r"), "%EE$RC121\r");
    const auto t = sim.transcript();
    // Requests left unanswered are still recorded, with an empty reply, so all three are listed.
    // The size is asserted first because the lines below index into the list.
    ASSERT_EQ(t.size(), 3);
    EXPECT_TRUE(t[0].reply.isEmpty());
    EXPECT_EQ(t[1].request, "%PANIC!51\r");
    EXPECT_TRUE(t[1].reply.isEmpty());
}

TEST_F(SimFixture, NoiseBeforeAFrameIsDropped)
{
    sim.set_bit(Area::WR, 50, 1, true);
    // Two kinds of noise: text with a CR of its own, and a start "%E" cut off by the next "%". The
    // frame has to begin again at the later "%", and neither piece may leave a transcript entry.
    EXPECT_EQ(line->exchange("xx\r%E%EE#RCSR050112\r"), "%EE$RC121\r");
    const auto t = sim.transcript();
    ASSERT_EQ(t.size(), 1);
    EXPECT_EQ(t[0].request, "%EE#RCSR050112\r");
}

TEST_F(SimFixture, RequestInPiecesIsAssembled)
{
    sim.set_word(Area::DT, 100, 15);
    // Only the last piece has the CR that ends the request, so the three sends must give one reply
    // and one transcript entry.
    line->send("%EE#RD");
    line->send("D00100001");
    line->send("0054\r");
    // Nothing came for the first piece: the first bytes back are the whole answer.
    EXPECT_EQ(line->read_reply(), "%EE$RD0F0061\r");
    EXPECT_EQ(sim.transcript().size(), 1);
}

TEST_F(SimFixture, TranscriptKeepsOrderTimeAndReplies)
{
    // A write, the read that returns its value, a wrong checksum and a read of three words: the
    // refused request must be recorded in its place like the rest.
    const QList<QByteArray> frames = {framed("%EE#WDD0000100001FFFF"), framed("%EE#RDD0000100001"), "%EE#RCSR050113\r",
                                      framed("%EE#RCCR00100012")};
    QList<QByteArray> replies;
    for (const auto& f : frames)
        replies << line->exchange(f);
    const auto t = sim.transcript();
    ASSERT_EQ(t.size(), frames.size());
    for (int i = 0; i < t.size(); ++i) {
        EXPECT_EQ(t[i].request, frames[i]);
        EXPECT_EQ(t[i].reply, replies[i]);
        if (i > 0) {
            // Times may be equal but must not go back.
            EXPECT_GE(t[i].t_us, t[i - 1].t_us);
        }
    }
    EXPECT_EQ(t[1].reply, framed("%EE$RDFFFF"));
    EXPECT_EQ(t[2].reply, framed("%EE!40"));

    // Taking hands over the entries and empties the list in one step; recording goes on
    // afterwards, as the next exchange shows.
    const auto taken = sim.take_transcript();
    EXPECT_EQ(taken.size(), frames.size());
    EXPECT_TRUE(sim.transcript().isEmpty());
    line->exchange(frames[1]);
    EXPECT_EQ(sim.transcript().size(), 1);
    sim.clear_transcript();
    EXPECT_TRUE(sim.transcript().isEmpty());
}

TEST_F(SimFixture, TheLineSurvivesTheOtherEndClosing)
{
    // The program opens and closes its port; the line must stay up.
    for (int i = 0; i < 3; ++i) {
        // The old line must be closed before the new one is opened. Assigning directly would
        // construct the second TestLine first, and the slave would never be without an opener,
        // which is the state under test.
        line.reset();
        line = std::make_unique<TestLine>(sim.port());
        ASSERT_TRUE(line->ok());
        EXPECT_EQ(line->exchange(framed("%EE#RDD0000000000")), framed("%EE$RD0000"));
    }
}

TEST(SimLifecycle, StartWithoutLinkGivesTheSlaveAndRestarts)
{
    plcsim::Simulator sim;
    ASSERT_TRUE(sim.start());
    EXPECT_TRUE(sim.port().startsWith("/dev/pts/"));
    EXPECT_FALSE(sim.start());  // already serving
    {
        TestLine line(sim.port());
        EXPECT_EQ(line.exchange(framed("%EE#RDD0000000000")), framed("%EE$RD0000"));
    }
    sim.stop();
    // A second stop must do no harm and leave the simulator able to start again.
    sim.stop();
    ASSERT_TRUE(sim.start());
    TestLine line(sim.port());
    EXPECT_EQ(line.exchange(framed("%EE#RDD0000000000")), framed("%EE$RD0000"));
}

TEST(SimLifecycle, RefusesToReplaceARegularFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("taken");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    plcsim::Simulator sim;
    // The path is occupied by something that is not a link, so start() has to fail and leave the
    // file there.
    EXPECT_FALSE(sim.start(path));
    EXPECT_TRUE(QFileInfo(path).isFile());
}

TEST(SimLifecycle, WordAccessOutsideTheAreasIsIgnored)
{
    plcsim::Simulator sim;
    sim.set_word(Area::DT, 65536, 1);
    sim.set_word(Area::DT, -1, 1);
    sim.set_bit(Area::WR, 0, 16, true);
    EXPECT_EQ(sim.word(Area::DT, 65536), 0);
    // Catches a bit number that wraps: 16 taken modulo 16 would set bit 0 and make this word 1.
    EXPECT_EQ(sim.word(Area::WR, 0), 0);
    EXPECT_FALSE(sim.bit(Area::WR, 0, 16));
}

}  // namespace
