#pragma once
// Request parsing and reply building, as the FP0R does it.
#include "plcsim.h"

#include <QByteArray>

namespace plcsim {
class Registers;

namespace frame {

// Error codes of a "%EE!" reply.
enum Error { BccError = 40, FormatError = 41, NotSupported = 42, DataError = 61, AddressError = 66 };

// XOR of every byte as two upper-case hexadecimal digits.
QByteArray bcc(const QByteArray& bytes);
// bytes + BCC + CR.
QByteArray close(const QByteArray& bytes);
QByteArray error_reply(int code);

// What a fault rule matches on, read loosely from any frame.
struct Peek {
    QByteArray command;  // "RCS", "WCS", "RCC", "WCC", "RD", "WD" or empty
    int address = -1;    // first word / register, -1 when unreadable
};
Peek peek(const QByteArray& frame);

// The words a request wrote (first > last when it wrote nothing).
struct Written {
    Area area = Area::DT;
    int first = 0;
    int last = -1;
    bool any() const { return first <= last; }
};

// Serves one request frame (from "%" to CR) against `regs`. Returns the reply,
// or an empty array when the frame is not addressed to this unit.
QByteArray serve(const QByteArray& frame, Registers& regs, Written* written);

}  // namespace frame
}  // namespace plcsim
