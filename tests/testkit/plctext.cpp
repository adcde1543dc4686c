/*
 * Turns a raw request frame into a one-line text. The frame loses a trailing carriage return, must
 * pass the header and checksum tests, and is then cut at fixed positions chosen by its command
 * letters.
 */
#include "plctext.h"

namespace testkit {
namespace {
// The last two characters hold the XOR of those before them in padded uppercase hex, so an XOR of
// 10 must read "0A".
bool bcc_ok(const QByteArray& f)
{
    if (f.size() < 3)
        return false;
    unsigned char x = 0;
    for (int i = 0; i < f.size() - 2; ++i)
        x ^= static_cast<unsigned char>(f[i]);
    return f.right(2) == QByteArray::number(x, 16).toUpper().rightJustified(2, '0');
}

// Decimal field of `n` digits, or -1.
int field(const QByteArray& s, int from, int n)
{
    if (s.size() < from + n)
        return -1;
    bool ok = false;
    const int v = s.mid(from, n).toInt(&ok, 10);
    return ok ? v : -1;
}

QString range_text(int first, int last)
{
    return last == first ? QString::number(first) : QStringLiteral("%1-%2").arg(first).arg(last);
}

// One request frame as a short text (the format of the alignment tests' transcript).
}  // namespace

QString op_text(const QByteArray& request)
{
    QByteArray f = request;
    if (f.endsWith('\r'))
        f.chop(1);
    const QString raw = QStringLiteral("? ") + QString::fromLatin1(f);
    if (!f.startsWith("%EE#") || !bcc_ok(f))
        return raw;
    const QByteArray body = f.mid(4, f.size() - 6);
    const QByteArray cmd3 = body.left(3);
    if (cmd3 == "RCC" || cmd3 == "WCC") {
        // RCCR00100012 gives 10 and 12, shown as "RCC R10-12".
        const int first = field(body, 4, 4), last = field(body, 8, 4);
        if (first < 0 || last < 0)
            return raw;
        return QStringLiteral("%1 %2%3").arg(QString::fromLatin1(cmd3)).arg(QChar::fromLatin1(body[3])).arg(range_text(first, last));
    }
    if (body.startsWith("RD") || body.startsWith("WD")) {
        const int first = field(body, 3, 5), last = field(body, 8, 5);
        if (first < 0 || last < 0)
            return raw;
        const QString head = QString::fromLatin1(body.left(2)) + QLatin1Char(' ') + QChar::fromLatin1(body[2]);
        // A one-word write is 17 characters: 3 letters, two 5-digit addresses and 4 data digits.
        if (body.startsWith("RD") || last != first || body.size() != 17)
            return head + range_text(first, last);
        // Data digits FDFF are swapped to FFFD, which prints as -3 once signed.
        bool hex = false;
        // Low byte first on the wire.
        const quint16 v = quint16((body.mid(15, 2) + body.mid(13, 2)).toUInt(&hex, 16));
        return hex ? QStringLiteral("%1=%2").arg(head + QString::number(first)).arg(qint16(v)) : raw;
    }
    // Other commands keep their digits verbatim, such as "WCS R05011".
    return QString::fromLatin1(cmd3) + QStringLiteral(" ") + QString::fromLatin1(body.mid(3));
}

}  // namespace testkit
