#pragma once
// The test's end of the simulator's line: the slave opened like a serial port.
#include <QByteArray>
#include <QString>
#include <functional>

namespace simtest {

// Request body + XOR checksum (two upper-case hex digits) + CR.
QByteArray framed(const QByteArray& body);
// The two checksum digits of `body`.
QByteArray checksum(const QByteArray& body);

class TestLine {
public:
    explicit TestLine(const QString& path);
    ~TestLine();
    TestLine(const TestLine&) = delete;
    TestLine& operator=(const TestLine&) = delete;

    bool ok() const { return fd_ >= 0; }
    bool send(const QByteArray& bytes);
    // Reads until a CR came or `ms` passed; everything read so far.
    QByteArray read_reply(int ms = 2000);
    // Everything that arrives within `ms`; `reads` counts the non-empty reads.
    QByteArray read_for(int ms, int* reads = nullptr);
    // Reads until at least `n` bytes came or `ms` passed; everything read so far.
    QByteArray read_bytes(int n, int ms = 2000);
    // send + read_reply.
    QByteArray exchange(const QByteArray& frame, int ms = 2000);
    // True when the far end hung up within `ms` (a read gives EIO or POLLHUP).
    bool hung_up(int ms);

private:
    // Reads until `done` holds for what came or `ms` passed.
    QByteArray read_until(int ms, const std::function<bool(const QByteArray&)>& done, int* reads = nullptr);

    int fd_ = -1;
};

}  // namespace simtest
