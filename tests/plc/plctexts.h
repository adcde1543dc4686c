#pragma once
// Expected wire texts, computed in the tests on purpose (not with the
// program's frame code).
#include <QByteArray>
#include <QString>
#include <cstdarg>

namespace plctest {

inline QByteArray fmtb(const char* f, ...) __attribute__((format(printf, 1, 2)));
inline QByteArray fmtb(const char* f, ...)
{
    va_list ap;
    va_start(ap, f);
    const QByteArray out = QString::vasprintf(f, ap).toLatin1();
    va_end(ap);
    return out;
}

inline QByteArray bcc_text(const QByteArray& body)
{
    unsigned char x = 0;
    for (char c : body)
        x ^= static_cast<unsigned char>(c);
    return QByteArray::number(x, 16).toUpper().rightJustified(2, '0');
}

// Request text as the transcript shows it without the CR.
inline QString wire(const QByteArray& body) { return QString::fromLatin1(body + bcc_text(body)); }

// A word low byte first, upper case as on the wire.
inline QByteArray wire_word(quint16 v) { return fmtb("%02X%02X", v & 0xff, v >> 8); }

inline QString wd(int reg, quint16 v)
{
    return wire(fmtb("%%EE#WDD%05d%05d", reg, reg) + wire_word(v));
}

inline QString wcc(char code, int word, quint16 v)
{
    return wire(fmtb("%%EE#WCC%c%04d%04d", code, word, word) + wire_word(v));
}

inline QString wcs(char code, int word, int bit, int v)
{
    return wire(fmtb("%%EE#WCS%c%03d%X%d", code, word, bit, v));
}

inline QString rd(int first, int last) { return wire(fmtb("%%EE#RDD%05d%05d", first, last)); }

inline QString rcc(char code, int first, int last)
{
    return wire(fmtb("%%EE#RCC%c%04d%04d", code, first, last));
}

}  // namespace plctest
