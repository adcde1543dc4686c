/*
 * Turns one raw request frame into register reads or writes and builds the reply bytes. serve()
 * checks the header, the BCC and the command mark, then splits off the command and area code and
 * hands the remaining text to contacts() or word_range(). These answer through ok() or
 * error_reply(), which both end in close(), so a reply carries its BCC and CR. Registers change
 * only once the whole request has been checked, and `written` names a range only after such a
 * change. peek() reads the same layout without those checks.
 */
#include "plcsim_frame.h"

#include "plcsim_registers.h"

namespace plcsim {
namespace frame {
namespace {

const char kHex[] = "0123456789ABCDEF";

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Exactly `n` decimal digits at `pos`, or -1.
int decimal(const QByteArray& s, int pos, int n)
{
    if (pos + n > s.size())
        return -1;
    int v = 0;
    for (int i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

// Four hex digits, low byte first: "3412" is 0x1234. -1 when not hex.
int word_at(const QByteArray& s, int pos)
{
    // Nothing here checks the length: the caller must know that four characters follow `pos`, as
    // word_range() does from its exact size test.
    int d[4];
    for (int i = 0; i < 4; ++i) {
        d[i] = hex_value(s[pos + i]);
        if (d[i] < 0)
            return -1;
    }
    return (d[2] << 12) | (d[3] << 8) | (d[0] << 4) | d[1];
}

// Inverse of word_at(): 0x1234 goes out as "3412".
void append_word(QByteArray& out, quint16 v)
{
    out.append(kHex[(v >> 4) & 0xF]);
    out.append(kHex[v & 0xF]);
    out.append(kHex[(v >> 12) & 0xF]);
    out.append(kHex[(v >> 8) & 0xF]);
}

bool contact_area(char c, Area* a)
{
    switch (c) {
    case 'X': *a = Area::WX; return true;
    case 'Y': *a = Area::WY; return true;
    case 'R': *a = Area::WR; return true;
    default: return false;
    }
}

QByteArray ok(const char* echo, const QByteArray& data = QByteArray())
{
    return close(QByteArray("%EE$") + echo + data);
}

// A range of words: RCC/WCC (4-digit addresses) and RD/WD (5 digits). `f` is
// the text after the area code: first and last address, and for a write one
// word per address.
QByteArray word_range(bool read, Area area, int digits, const char* echo, const QByteArray& f, Registers& regs,
                      Written* written)
{
    // The length is tested twice, because the addresses must be read before the number of words is
    // known. A write to "00010003" has a count of 3 and so needs 8 + 12 = 20 characters.
    if (f.size() < 2 * digits)
        return error_reply(FormatError);
    const int first = decimal(f, 0, digits);
    const int last = decimal(f, digits, digits);
    if (first < 0 || last < 0)
        return error_reply(FormatError);
    if (last < first || !Registers::valid(first) || !Registers::valid(last))
        return error_reply(AddressError);
    const int count = last - first + 1;
    if (read) {
        if (f.size() != 2 * digits)
            return error_reply(FormatError);
        QByteArray data;
        // Held across the loop, so no other holder of this mutex can change a word halfway through
        // the range.
        std::lock_guard<std::mutex> l(regs.mutex());
        for (int a = first; a <= last; ++a)
            append_word(data, regs.at(area, a));
        return ok(echo, data);
    }
    if (f.size() != 2 * digits + 4 * count)
        return error_reply(FormatError);
    // Every word is decoded before the first put(), so a bad digit in the last word leaves the
    // registers as they were.
    std::vector<quint16> words;
    for (int i = 0; i < count; ++i) {
        const int v = word_at(f, 2 * digits + 4 * i);
        if (v < 0)
            return error_reply(DataError);
        words.push_back(quint16(v));
    }
    {
        std::lock_guard<std::mutex> l(regs.mutex());
        for (int i = 0; i < count; ++i)
            regs.put(area, first + i, words[i]);
    }
    *written = {area, first, last};
    return ok(echo);
}

// Contact commands: RCS, WCS, RCC, WCC. `f` is the text after the area code.
QByteArray contacts(const QByteArray& cmd, Area area, const QByteArray& f, Registers& regs, Written* written)
{
    if (cmd == "RCS" || cmd == "WCS") {
        // Three decimal digits of word, one hex digit of bit and, for a write, the new state:
        // "05031" sets bit 3 of word 50.
        const int want = cmd == "RCS" ? 4 : 5;
        if (f.size() != want)
            return error_reply(FormatError);
        const int word = decimal(f, 0, 3);
        const int bit = hex_value(f[3]);
        if (word < 0 || bit < 0)
            return error_reply(FormatError);
        if (cmd == "RCS")
            return ok("RC", regs.bit(area, word, bit) ? "1" : "0");
        if (f[4] != '0' && f[4] != '1')
            return error_reply(DataError);
        regs.set_bit(area, word, bit, f[4] == '1');
        *written = {area, word, word};
        return ok("WC");
    }
    const bool read = cmd == "RCC";
    return word_range(read, area, 4, read ? "RC" : "WC", f, regs, written);
}

}  // namespace

QByteArray bcc(const QByteArray& bytes)
{
    // The XOR for "%EE!40" is 0: the two E cancel, and 0x25 ^ 0x21 and 0x34 ^ 0x30 are both 4, so
    // the BCC is "00".
    unsigned char x = 0;
    for (char c : bytes)
        x ^= static_cast<unsigned char>(c);
    QByteArray out;
    out.append(kHex[x >> 4]);
    out.append(kHex[x & 0xF]);
    return out;
}

QByteArray close(const QByteArray& bytes) { return bytes + bcc(bytes) + '\r'; }

QByteArray error_reply(int code) { return close("%EE!" + QByteArray::number(code % 100).rightJustified(2, '0')); }

Peek peek(const QByteArray& frame)
{
    Peek p;
    const int hash = frame.indexOf('#');
    if (hash < 0)
        return p;
    const QByteArray rest = frame.mid(hash + 1);
    int digits = 0;
    for (const char* c : {"RCS", "WCS", "RCC", "WCC", "RD", "WD"}) {
        if (rest.startsWith(c)) {
            p.command = c;
            break;
        }
    }
    if (p.command.isEmpty())
        return p;
    if (p.command.endsWith('S'))
        digits = 3;
    else if (p.command.endsWith('C'))
        digits = 4;
    else
        digits = 5;
    // The + 1 steps over the area code: in "RDD0010000105" the five digits from index 3 give 100.
    // A short or non-decimal address stays -1.
    p.address = decimal(rest, p.command.size() + 1, digits);
    return p;
}

QByteArray serve(const QByteArray& frame, Registers& regs, Written* written)
{
    *written = Written();
    // "%", unit, at least a command mark, BCC, CR.
    if (frame.size() < 4 || frame[0] != '%' || !frame.endsWith('\r'))
        return QByteArray();
    // Another unit's frame (or no unit at all) is not answered.
    if (frame.mid(1, 2) != "EE")
        return QByteArray();
    if (frame.size() < 7)
        return error_reply(FormatError);
    const int n = frame.size() - 3;
    const QByteArray body = frame.left(n);
    const int hi = hex_value(frame[n]);
    const int lo = hex_value(frame[n + 1]);
    // Rebuilding the digits from their values lets a lower-case BCC match: "1d" is compared as
    // "1D".
    if (hi < 0 || lo < 0 || bcc(body) != QByteArray(1, kHex[hi]) + kHex[lo])
        return error_reply(BccError);
    // Seven characters are needed before body[4] to body[6] can be read below.
    if (body.size() < 7 || body[3] != '#')
        return error_reply(FormatError);

    const QByteArray two = body.mid(4, 2);
    QByteArray cmd;
    // Index of the area code: 6 after a two-letter command, 7 after a three-letter one.
    int at = 6;
    if (two == "RD" || two == "WD") {
        cmd = two;
    } else if ((two == "RC" || two == "WC") && (body[6] == 'S' || body[6] == 'C')) {
        cmd = two + body[6];
        at = 7;
    } else {
        auto letter = [](char c) { return c >= 'A' && c <= 'Z'; };
        // Two capital letters count as a command that is not served, anything else as a malformed
        // frame. "RCP" also ends here, with NotSupported.
        return error_reply(letter(two[0]) && letter(two[1]) ? NotSupported : FormatError);
    }
    // "%EE#RCS" passes the length test above but has nothing at index 7.
    if (at >= body.size())
        return error_reply(FormatError);
    const char code = body[at];
    const QByteArray fields = body.mid(at + 1);

    if (cmd == "RD" || cmd == "WD") {
        const bool read = cmd == "RD";
        if (code == 'D')
            return word_range(read, Area::DT, 5, read ? "RD" : "WD", fields, regs, written);
        // Link and file registers exist on the unit but are not modelled.
        return error_reply(code == 'L' || code == 'F' ? NotSupported : FormatError);
    }
    Area area;
    if (contact_area(code, &area))
        return contacts(cmd, area, fields, regs, written);
    return error_reply(code == 'L' ? NotSupported : FormatError);
}

}  // namespace frame
}  // namespace plcsim
