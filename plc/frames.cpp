/*
 * Builds the ASCII request frames for the PLC and takes the data back out of its replies. Each
 * request builder assembles a body, and frame_of() upper-cases it before it appends the check
 * digits and the CR, since the check covers the bytes as sent. On the way back reply_answers()
 * compares a reply's echo and length with its request, and the decoders cut off the fixed parts
 * through reply_data(). No state is kept between calls; bcc_verify() alone depends on a setting
 * from outside.
 */
#include "frames.h"

#include "hmlog.h"
#include "hmwitchdoctor.h"

namespace {

const char kHex[] = "0123456789ABCDEF";

// -1 keeps a bad character apart from the digit 0; the callers decide what it becomes.
int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

QByteArray dec_fill(quint16 v, int width)
{
    // Minimum width only: a wider number makes a longer field, never a cut one.
    QByteArray s = QByteArray::number(uint(v));
    if (s.size() < width)
        s.prepend(QByteArray(width - s.size(), '0'));
    return s;
}

QByteArray words_field(const QList<quint16>& words)
{
    QByteArray out;
    out.reserve(words.size() * 4);
    for (quint16 w : words)
        out += u162word(w);
    return out;
}

// The two zero-filled numbers of a range field, as the builders write them:
// each at least `width` digits, never with a needless leading zero, first <= last.
bool split_range(const QByteArray& field, int width, uint& first, uint& last)
{
    // A number may outgrow its width, so each split point is tried. With width 4, "1000010001"
    // first splits into "1000" and "010001", which fails on the surplus zero, then into "10000"
    // and "10001", which passes.
    for (int w = width; field.size() - w >= width; ++w) {
        const QByteArray a = field.left(w), b = field.mid(w);
        bool ok_a = false, ok_b = false;
        first = a.toUInt(&ok_a);
        last = b.toUInt(&ok_b);
        // Writing both numbers out again must give the same text, which rejects surplus zeros and
        // signs. The limit on last bounds first too, so neither cast to quint16 can cut a value.
        if (ok_a && ok_b && first <= last && last <= 0xffff && dec_fill(quint16(first), width) == a &&
            dec_fill(quint16(last), width) == b)
            return true;
    }
    return false;
}

}  // namespace

QByteArray bcc_of(const QByteArray& ba)
{
    // For "%EE#" the two E cancel out and 0x25 ^ 0x23 leaves 0x06, written as "06".
    unsigned char x = 0;
    for (char c : ba)
        x ^= static_cast<unsigned char>(c);
    QByteArray out(2, '0');
    out[0] = kHex[x >> 4];
    out[1] = kHex[x & 0x0f];
    return out;
}

QByteArray with_bcc(const QByteArray& ba) { return ba + bcc_of(ba); }

bool bcc_verify(const QByteArray& frame)
{
    // The last three bytes are the two check digits and the CR. A shorter frame gives n = 0, and
    // an empty one then mismatches: "00" against nothing.
    const int n = qMax(0, frame.size() - 3);
    const QByteArray computed = bcc_of(frame.left(n));
    const QByteArray received = frame.mid(n, 2);
    if (computed == received)
        return true;
    // Read afresh at every mismatch so a change of the setting takes effect at once.
    if (HmWitchDoctor::bcc() == QLatin1String("enforced")) {
        SPDLOG_LOGGER_ERROR(rw_logger, "bcc/raw: {}; {} != {}", printable(frame), computed, received);
        return false;
    }
    return true;
}

QByteArray dec3(quint16 v) { return dec_fill(v, 3); }
QByteArray dec4(quint16 v) { return dec_fill(v, 4); }
QByteArray dec5(quint16 v) { return dec_fill(v, 5); }

QByteArray hex_digit(quint8 v) { return QByteArray::number(uint(v), 16).toUpper(); }

// The register image stores this text and compares it as text, so the case of the digits must stay
// the same from call to call.
QByteArray u162word(quint16 v)
{
    static const char lower[] = "0123456789abcdef";
    QByteArray w(4, '0');
    w[0] = lower[(v >> 4) & 0xf];
    w[1] = lower[v & 0xf];
    w[2] = lower[(v >> 12) & 0xf];
    w[3] = lower[(v >> 8) & 0xf];
    SPDLOG_LOGGER_TRACE(plc_logger, "from u16 {0:02x}, {0:d} to word {1}", v, w);
    return w;
}

quint16 word2u16(const QByteArray& w)
{
    if (w.size() != 4)
        return 0;
    // High byte first: characters 3, 4, 1, 2.
    const char ordered[4] = {w[2], w[3], w[0], w[1]};
    // "3412" is reordered to 1, 2, 3, 4 and shifted in digit by digit: 0x1, 0x12, 0x123, 0x1234.
    unsigned v = 0;
    for (char c : ordered) {
        const int d = hex_value(c);
        if (d < 0)
            return 0;
        v = (v << 4) | unsigned(d);
    }
    SPDLOG_LOGGER_TRACE(plc_logger, "from word {0} to u16 {1:02x}, {1:d}", fmt::string_view(ordered, 4), v);
    return quint16(v);
}

quint8 byte2u8(const QByteArray& b)
{
    const int d = b.isEmpty() ? -1 : hex_value(b[0]);
    const quint8 v = d < 0 ? 0 : quint8(d);
    SPDLOG_LOGGER_TRACE(plc_logger, "from byte {0} to u8 {1:x}, {1:d}", b, v);
    return v;
}

QByteArray printable(const QByteArray& ba)
{
    QByteArray out = ba;
    out.replace('\r', "^R");
    return out;
}

bool contact_code_ok(char code) { return code == 'X' || code == 'Y' || code == 'R' || code == 'L'; }
bool data_code_ok(char code) { return code == 'D' || code == 'L' || code == 'F'; }

QByteArray frame_of(const QByteArray& body)
{
    const QByteArray up = body.toUpper();
    QByteArray f;
    f.reserve(up.size() + 3);
    f += up;
    f += bcc_of(up);
    f += '\r';
    return f;
}

// The word number is decimal and the bit one hex digit: R, word 1, bit 10 gives "%EE#RCSR001A",
// then "66" and the CR. A bit above 15 would take two digits and lengthen the frame.
QByteArray rcs_frame(char code, quint16 word, quint8 bit)
{
    return frame_of(QByteArray("%EE#RCS") + code + dec3(word) + hex_digit(bit));
}

QByteArray wcs_frame(char code, quint16 word, quint8 bit, quint8 value)
{
    return frame_of(QByteArray("%EE#WCS") + code + dec3(word) + hex_digit(bit) + hex_digit(value));
}

QByteArray rcc_frame(char code, quint16 first, quint16 last)
{
    return frame_of(QByteArray("%EE#RCC") + code + dec4(first) + dec4(last));
}

QByteArray wcc_frame(char code, quint16 first, quint16 last, const QList<quint16>& words)
{
    return frame_of(QByteArray("%EE#WCC") + code + dec4(first) + dec4(last) + words_field(words));
}

QByteArray rd_frame(char code, quint16 first, quint16 last)
{
    return frame_of(QByteArray("%EE#RD") + code + dec5(first) + dec5(last));
}

QByteArray wd_frame(char code, quint16 first, quint16 last, const QList<quint16>& words)
{
    return frame_of(QByteArray("%EE#WD") + code + dec5(first) + dec5(last) + words_field(words));
}

QByteArray panic_frame() { return frame_of(QByteArrayLiteral("%PANIC!")); }

bool reply_data(const QByteArray& reply, QByteArray& data)
{
    // Six leading and three trailing bytes are fixed, so a reply of exactly nine bytes is accepted
    // with empty data.
    if (reply.size() < 9)
        return false;
    data = reply.mid(6, reply.size() - 9);
    return true;
}

bool reply_answers(const QByteArray& request, const QByteArray& reply)
{
    if (!request.startsWith("%EE#") || request.size() < 9)
        return true;
    const QByteArray cmd3 = request.mid(4, 3);
    const QByteArray cmd2 = request.mid(4, 2);
    const bool contact = cmd3 == "RCS" || cmd3 == "WCS" || cmd3 == "RCC" || cmd3 == "WCC";
    if (!contact && cmd2 != "RD" && cmd2 != "WD")
        return true;
    const QByteArray echo = contact ? cmd3.left(1) + 'C' : cmd2;
    QByteArray data;
    if (!reply_data(reply, data) || reply.mid(4, 2) != echo)
        return false;
    // The fields after the area code, without the BCC and the CR.
    const int fields_at = 4 + (contact ? 3 : 2) + 1;
    // A read of D10 to D12 carries "0001000012" here, so its reply must hold 3 words, 12
    // characters.
    const QByteArray fields = request.mid(fields_at, request.size() - 3 - fields_at);
    uint first = 0, last = 0;
    if (cmd3 == "RCS")
        return data.size() == 1;
    if (cmd3 == "RCC")
        return split_range(fields, 4, first, last) && data.size() == 4 * int(last - first + 1);
    if (cmd2 == "RD")
        return split_range(fields, 5, first, last) && data.size() == 4 * int(last - first + 1);
    return true;  // a write: its echo is all there is
}

bool decode_contact(const QByteArray& reply, quint8& value)
{
    QByteArray data;
    if (!reply_data(reply, data) || data.size() != 1)
        return false;
    value = byte2u8(data);
    return true;
}

bool decode_words(const QByteArray& reply, QList<quint16>& words)
{
    QByteArray data;
    // Empty data passes this test and adds no words, so a caller that needs a certain number must
    // count them.
    if (!reply_data(reply, data) || data.size() % 4 != 0)
        return false;
    for (int i = 0; i < data.size(); i += 4)
        words.append(word2u16(data.mid(i, 4)));
    return true;
}
