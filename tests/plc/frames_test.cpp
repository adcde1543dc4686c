// Frames, checksums and codecs against the worked frames and replies.
#include <gtest/gtest.h>

#include "frames.h"
#include "kv_db.h"
#include "testkit.h"

namespace {

// Replies reach the decoders with their closing CR still attached, so it is appended here:
// "%EE$RC121" becomes ten bytes, the last one 0x0d.
QByteArray cr(const char* s) { return QByteArray(s) + '\r'; }

// One row pairs the output of a frame builder with the text expected on the line. The builder runs
// while the table is being set up, before any test body, so a row cannot depend on a fixture.
struct FrameCase {
    const char* name;
    QByteArray frame;
    QByteArray wire;  // without the CR
};

class FrameTable : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameTable, BuildsTheWireText)
{
    const FrameCase& c = GetParam();
    // Comparing the whole frame pins header, field widths, checksum and closing CR together.
    EXPECT_EQ(c.frame, c.wire + '\r') << c.name;
}

// The rows from R50.1 to the panic frame spell out their checksum; the later ones take it from
// with_bcc and so pin the fields alone. Worked by hand, the XOR over "%EE#RCSR0501" is 0x12, which
// gives the closing "12". Contact words take at least three digits, word ranges of contacts four
// and data registers five. Tests are named by index because the row names hold blanks and dots,
// which gtest does not accept in a test name.
INSTANTIATE_TEST_SUITE_P(
    Worked, FrameTable,
    ::testing::Values(
        FrameCase{"rcs R50.1", rcs_frame('R', 50, 1), "%EE#RCSR050112"},
        FrameCase{"wcs R20.0=1", wcs_frame('R', 20, 0, 1), "%EE#WCSR0200120"},
        FrameCase{"rcc WX2", rcc_frame('X', 2, 2), "%EE#RCCX000200020C"},
        FrameCase{"wcc WR11=15", wcc_frame('R', 11, 11, {15}), "%EE#WCCR001100110F0075"},
        FrameCase{"rd DT100", rd_frame('D', 100, 100), "%EE#RDD001000010054"},
        FrameCase{"rd DT32470-32481", rd_frame('D', 32470, 32481), "%EE#RDD32470324815A"},
        FrameCase{"wd DT32496=1000", wd_frame('D', 32496, 32496, {1000}), "%EE#WDD3249632496E8032F"},
        FrameCase{"panic", panic_frame(), "%PANIC!51"},
        // Data words travel upper-cased although u162word gives lower case.
        FrameCase{"wd 0xab", wd_frame('D', 1, 1, {0xab}),
                  with_bcc("%EE#WDD0000100001AB00")},
        // Bit 10 is the digit A.
        FrameCase{"rcs WX2.10", rcs_frame('X', 2, 10),
                  with_bcc("%EE#RCSX002A")},
        // Wider numbers give longer fields, never cut ones.
        FrameCase{"rcs word 1234", rcs_frame('R', 1234, 0),
                  with_bcc("%EE#RCSR12340")},
        FrameCase{"rcc words 10000-10001", rcc_frame('R', 10000, 10001),
                  with_bcc("%EE#RCCR1000010001")},
        FrameCase{"wcc two words", wcc_frame('Y', 1, 2, {0x1234, 0xffff}),
                  with_bcc("%EE#WCCY000100023412FFFF")}),
    [](const ::testing::TestParamInfo<FrameCase>& i) { return "case" + std::to_string(i.index); });

// The checksum is the XOR of the bytes, printed as two hex digits. In the first text the repeated
// "0002" cancels out and 0x0c is left, so the leading zero has to be padded in.
TEST(Bcc, TwoDigitsAlwaysUpperCase)
{
    EXPECT_EQ(bcc_of("%EE#RCCX00020002"), QByteArray("0C"));
    // No bytes leave the XOR at 0, which still prints as two digits.
    EXPECT_EQ(bcc_of(""), QByteArray("00"));
    // char(0xab) is negative where char is signed; the byte must count as 0xab, without sign
    // extension adding further digits.
    EXPECT_EQ(bcc_of(QByteArray(1, char(0xab))), QByteArray("AB"));
    EXPECT_EQ(with_bcc("%PANIC!"), QByteArray("%PANIC!51"));
}

// The digit in each decimal helper's name is a minimum width: dec3 pads 5 to "005" but leaves 1234
// at four digits. Cutting it would address a different register.
TEST(Encodings, Fields)
{
    EXPECT_EQ(dec3(5), QByteArray("005"));
    EXPECT_EQ(dec3(1234), QByteArray("1234"));
    EXPECT_EQ(dec4(11), QByteArray("0011"));
    EXPECT_EQ(dec4(65535), QByteArray("65535"));
    EXPECT_EQ(dec5(100), QByteArray("00100"));
    EXPECT_EQ(dec5(0), QByteArray("00000"));
    EXPECT_EQ(hex_digit(0), QByteArray("0"));
    EXPECT_EQ(hex_digit(1), QByteArray("1"));
    EXPECT_EQ(hex_digit(10), QByteArray("A"));
    EXPECT_EQ(hex_digit(15), QByteArray("F"));
}

// A word travels low byte first, so 0x1234 is written "3412". The refused texts include
// four-character ones such as "0x12" and "+123", which general number parsing can accept; checking
// the length alone would let them through.
TEST(Encodings, WordText)
{
    struct W {
        quint16 v;
        const char* text;
    };
    for (const W& w : {W{0x1234, "3412"}, W{15, "0f00"}, W{1000, "e803"}, W{0xffff, "ffff"}, W{0, "0000"},
                       W{0xab, "ab00"}, W{0x8000, "0080"}}) {
        EXPECT_EQ(u162word(w.v), QByteArray(w.text));
        // Reading back must undo u162word, also with the top bit set: "0080" gives 0x8000.
        EXPECT_EQ(word2u16(w.text), w.v) << w.text;
    }
    // Replies may carry upper-case digits, so both cases have to read alike; "AB00" is low byte AB
    // and high byte 00.
    EXPECT_EQ(word2u16("AB00"), 0xab);
    EXPECT_EQ(word2u16("3412"), 0x1234);
    // Anything that is not exactly four hex digits reads as 0.
    for (const char* bad : {"", "0", "12", "123", "12345", "12g4", "0x12", " 123", "+123", "-001"})
        EXPECT_EQ(word2u16(bad), 0) << bad;
}

// A digit outside hex and an empty text both give 0, so a caller cannot tell them from a real "0"
// by the value alone.
TEST(Encodings, ContactDigit)
{
    EXPECT_EQ(byte2u8("1"), 1);
    EXPECT_EQ(byte2u8("0"), 0);
    EXPECT_EQ(byte2u8("a"), 10);
    EXPECT_EQ(byte2u8("F"), 15);
    EXPECT_EQ(byte2u8("g"), 0);
    EXPECT_EQ(byte2u8(""), 0);
}

TEST(Encodings, Printable)
{
    EXPECT_EQ(printable(cr("%EE$RC121")), QByteArray("%EE$RC121^R"));
    // Every CR is replaced, not just the closing one.
    EXPECT_EQ(printable("a\rb\r"), QByteArray("a^Rb^R"));
    EXPECT_EQ(printable("plain"), QByteArray("plain"));
}

// The two families overlap in 'L' alone, so a code accepted for contacts says nothing about data
// registers. Lower case is refused in both.
TEST(AreaCodes, AcceptedPerFamily)
{
    for (char c : {'X', 'Y', 'R', 'L'})
        EXPECT_TRUE(contact_code_ok(c)) << c;
    for (char c : {'D', 'F', 'r', 'x', 'W', '\0'})
        EXPECT_FALSE(contact_code_ok(c)) << c;
    for (char c : {'D', 'L', 'F'})
        EXPECT_TRUE(data_code_ok(c)) << c;
    for (char c : {'R', 'X', 'd', 'f'})
        EXPECT_FALSE(data_code_ok(c)) << c;
}

// The same reply goes through both decoders, and the two verdicts are independent. words counts
// only when words_ok is set, contact only when contact_ok is set.
struct ReplyCase {
    QByteArray reply;
    bool words_ok;
    QList<quint16> words;
    bool contact_ok;
    quint8 contact;
};

class ReplyTable : public ::testing::TestWithParam<ReplyCase> {};

// Both decoders get an output that already holds a value, which shows that a refused reply leaves
// the caller's data as it was.
TEST_P(ReplyTable, Decodes)
{
    const ReplyCase& c = GetParam();
    QList<quint16> words{0xdead};  // appended to, never replaced
    EXPECT_EQ(decode_words(c.reply, words), c.words_ok) << c.reply.constData();
    QList<quint16> expected{0xdead};
    if (c.words_ok)
        expected += c.words;
    EXPECT_EQ(words, expected);
    // 7 is not the expected contact value of a row, so a decoder that writes on failure is
    // noticed.
    quint8 v = 7;
    EXPECT_EQ(decode_contact(c.reply, v), c.contact_ok);
    EXPECT_EQ(v, c.contact_ok ? c.contact : 7);
}

// The length of the data between the six-character head and the two checksum characters decides:
// one character is a contact, multiples of four are words, and three fit neither. No data counts
// as zero words, as a write reply has none. The decoders do not check the BCC: "%EE$RCZZZZ00" is
// decoded although its XOR is 0x10.
INSTANTIATE_TEST_SUITE_P(
    Worked, ReplyTable,
    ::testing::Values(ReplyCase{cr("%EE$RC121"), false, {}, true, 1},
                      ReplyCase{cr("%EE$RC341214"), true, {0x1234}, false, 0},
                      ReplyCase{cr("%EE$RD0F00341265"), true, {15, 0x1234}, false, 0},
                      ReplyCase{cr("%EE$WC15"), true, {}, false, 0},
                      ReplyCase{cr("%EE$WD12"), true, {}, false, 0},
                      // A group that is not hex reads as 0, the decode still succeeds.
                      ReplyCase{cr("%EE$RCZZZZ00"), true, {0}, false, 0},
                      ReplyCase{cr("%EE$RCG00"), false, {}, true, 0},
                      ReplyCase{cr("%EE$RC12300"), false, {}, false, 0},
                      // Too short to hold the fixed parts.
                      ReplyCase{cr("%EE$"), false, {}, false, 0}));

// A reply is only taken for the request it answers: command family and, for
// reads, the data length of the requested range.
struct AnswerCase {
    const char* name;
    // The complete frame as sent; for reads, the expected reply length follows from the range
    // inside it.
    QByteArray request;
    QByteArray reply_body;  // without BCC and CR
    bool answers;
};

class AnswerTable : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTable, ReplyMustAnswerItsRequest)
{
    const AnswerCase& c = GetParam();
    // Each body gets a correct BCC and CR, so nothing but its shape can decide the verdict.
    EXPECT_EQ(reply_answers(c.request, with_bcc(c.reply_body) + '\r'), c.answers) << c.name;
}

// A read of n words needs 4 * n data characters: DT32470 to DT32481 is 12 registers, hence 48.
// Ranges across 9999 are listed because their fields differ in width: 9999 to 10001 is sent as
// "999910001" and still means three words. The row names become test names, so they must be unique
// and free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Shapes, AnswerTable,
    ::testing::Values(
        AnswerCase{"rcs", rcs_frame('R', 50, 1), "%EE$RC1", true},
        AnswerCase{"rcs_two_chars", rcs_frame('R', 50, 1), "%EE$RC10", false},
        AnswerCase{"rcs_empty", rcs_frame('R', 50, 1), "%EE$RC", false},
        AnswerCase{"rcs_gets_rd", rcs_frame('R', 50, 1), "%EE$RD1", false},
        AnswerCase{"rcc_one", rcc_frame('R', 61, 61), "%EE$RC3412", true},
        AnswerCase{"rcc_three", rcc_frame('X', 2, 4), "%EE$RC000011112222", true},
        AnswerCase{"rcc_short", rcc_frame('X', 2, 4), "%EE$RC00001111", false},
        AnswerCase{"rcc_gets_rd", rcc_frame('R', 61, 61), "%EE$RD3412", false},
        AnswerCase{"rcc_gets_contact", rcc_frame('R', 61, 61), "%EE$RC1", false},
        AnswerCase{"rcc_wide_fields", rcc_frame('R', 9999, 10001), "%EE$RC000011112222", true},
        AnswerCase{"rcc_wide_both", rcc_frame('R', 10000, 10001), "%EE$RC00001111", true},
        AnswerCase{"rd_one", rd_frame('D', 100, 100), "%EE$RD0F00", true},
        AnswerCase{"rd_twelve", rd_frame('D', 32470, 32481), "%EE$RD" + QByteArray(48, '0'), true},
        AnswerCase{"rd_two_for_one", rd_frame('D', 100, 100), "%EE$RD34120F00", false},
        AnswerCase{"rd_none", rd_frame('D', 100, 100), "%EE$RD", false},
        AnswerCase{"rd_gets_rc", rd_frame('D', 100, 100), "%EE$RC0F00", false},
        AnswerCase{"wcs", wcs_frame('R', 20, 0, 1), "%EE$WC", true},
        AnswerCase{"wcc", wcc_frame('R', 11, 11, {15}), "%EE$WC", true},
        AnswerCase{"wcs_gets_wd", wcs_frame('R', 20, 0, 1), "%EE$WD", false},
        AnswerCase{"wd", wd_frame('D', 32496, 32496, {1000}), "%EE$WD", true},
        AnswerCase{"wd_gets_wc", wd_frame('D', 32496, 32496, {1000}), "%EE$WC", false},
        AnswerCase{"wd_gets_read", wd_frame('D', 32496, 32496, {1000}), "%EE$RD0F00", false},
        AnswerCase{"too_short", rd_frame('D', 100, 100), "%EE", false},
        // The panic frame asks for no particular answer.
        AnswerCase{"panic", panic_frame(), "%EE$WD", true}),
    [](const ::testing::TestParamInfo<AnswerCase>& i) { return std::string(i.param.name); });

// The settings environment is a member, so it spans all the setting changes and checks in the test
// body.
class BccSetting : public ::testing::Test {
protected:
    testkit::SettingsEnv env;
};

TEST_F(BccSetting, VerifyFollowsTheSetting)
{
    const QByteArray good = cr("%EE$RC121");
    // The body is the same, but its XOR is 0x21, so "22" is off by one.
    const QByteArray bad = cr("%EE$RC122");
    EXPECT_TRUE(bcc_verify(good));
    EXPECT_FALSE(bcc_verify(bad));  // default "enforced"
    db_set_g("CONF", "BCC", "enforced");
    EXPECT_FALSE(bcc_verify(bad));
    // Only the exact text enforces.
    for (const char* other : {"off", "Enforced", "", "enforced "}) {
        // The setting takes effect on the next call, without a reload.
        db_set_g("CONF", "BCC", QString::fromLatin1(other));
        EXPECT_TRUE(bcc_verify(bad)) << other;
    }
    db_set_g("CONF", "BCC", "enforced");
    EXPECT_FALSE(bcc_verify(bad));
    // The final byte is not examined.
    QByteArray other_end = good;
    other_end[other_end.size() - 1] = 'x';
    EXPECT_TRUE(bcc_verify(other_end));
    // Name and wire text stay empty because only the frame is used. Enforcement is on again here,
    // so these built requests must carry a matching checksum.
    for (const FrameCase& f : {FrameCase{"", rcs_frame('R', 50, 1), ""}, FrameCase{"", panic_frame(), ""}})
        EXPECT_TRUE(bcc_verify(f.frame));
}

}  // namespace
