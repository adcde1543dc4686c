#pragma once
// MEWTOCOL-COM frames of the FP0R: checksums, field encodings, request
// builders and reply decoders. Pure functions; the exchange is elsewhere.
#include <QByteArray>
#include <QList>
#include <QtGlobal>

// Block check: XOR of all bytes as two upper-case hex digits ("0C", never "C").
QByteArray bcc_of(const QByteArray& ba);
QByteArray with_bcc(const QByteArray& ba);
// Checks the two BCC digits before the final byte (the CR). A mismatch only
// counts when CONF/BCC of the global store is exactly "enforced".
bool bcc_verify(const QByteArray& frame);

QByteArray dec3(quint16 v);
QByteArray dec4(quint16 v);
QByteArray dec5(quint16 v);
QByteArray hex_digit(quint8 v);
// 16-bit word as four lower-case hex digits, low byte first (0x1234 -> "3412").
QByteArray u162word(quint16 v);
// The reverse; anything that is not exactly four hex digits gives 0.
quint16 word2u16(const QByteArray& w);
// One hex digit (either case) -> 0..15; anything else gives 0.
quint8 byte2u8(const QByteArray& b);
// For log lines: every CR shown as "^R".
QByteArray printable(const QByteArray& ba);

// Area codes each command family accepts (checked as given, before upper-casing).
bool contact_code_ok(char code);  // RCS, WCS, RCC, WCC
bool data_code_ok(char code);     // RD, WD

// Request frames, BCC and CR included. The callers check codes and ranges.
QByteArray frame_of(const QByteArray& body);  // upper-case + BCC + CR
QByteArray rcs_frame(char code, quint16 word, quint8 bit);
QByteArray wcs_frame(char code, quint16 word, quint8 bit, quint8 value);
QByteArray rcc_frame(char code, quint16 first, quint16 last);
QByteArray wcc_frame(char code, quint16 first, quint16 last, const QList<quint16>& words);
QByteArray rd_frame(char code, quint16 first, quint16 last);
QByteArray wd_frame(char code, quint16 first, quint16 last, const QList<quint16>& words);
QByteArray panic_frame();

// The data field of a "%EE$" reply: without its first 6 and last 3 bytes.
// False when the reply is too short to hold the frame's fixed parts.
bool reply_data(const QByteArray& reply, QByteArray& data);
// Whether `reply` (a "%EE$" frame) answers `request`: its command echo is the
// request's family (RC for RCS and RCC, WC for WCS and WCC, RD, WD) and a
// read's data field has the length the request's range asks for. The line has
// no sequence number, so a late answer of the same shape still passes. A frame
// outside the six commands (the panic frame) asks for no shape: true.
bool reply_answers(const QByteArray& request, const QByteArray& reply);
// RCS reply: exactly one data character.
bool decode_contact(const QByteArray& reply, quint8& value);
// RCC/RD reply: 4-digit groups in address order, appended to `words`.
bool decode_words(const QByteArray& reply, QList<quint16>& words);
