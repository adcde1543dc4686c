#pragma once
// A simulated FP0R on a pseudo-terminal: a test peer for the PLC link.
// Written from the protocol alone; it shares no code with the program's frames.
#include <QByteArray>
#include <QString>
#include <QVector>
#include <memory>

namespace plcsim {

enum class Area { WR, WX, WY, DT };

// One request and what the simulator sent back (both raw, CR included).
struct Exchange {
    qint64 t_us = 0;  // steady clock, microseconds since start(), when the request's CR came
    QByteArray request;
    QByteArray reply;      // empty when it stayed silent
    qint64 reply_us = -1;  // same clock, just before the reply's last byte went out; -1 = not (yet) sent
    qint64 seq = 0;        // arrival order since start(), from 1
};

enum class FaultKind {
    Silence,      // no reply
    Partial,      // `bytes` bytes of the reply, then silence
    Pieces,       // reply in pieces of `bytes` bytes, `delay_ms` apart
    Delay,        // whole reply after `delay_ms` (or a time drawn from `delay_ms`..`delay_max_ms`)
    BadBcc,       // reply with a wrong BCC
    Garbage,      // `bytes` bytes of noise instead of a reply
    DoubleReply,  // the reply twice in one write
    ErrorReply,   // "%EE!" + `error_code` + BCC + CR
    HangUp,       // close the line (the program's port sees a hang-up)
};

// A rule counts every request it matches (command and address); it fires on
// every match (nth = 0) or on the n-th one only. The first rule that fires
// decides the reply. The request itself is still carried out (only the reply
// suffers), except for ErrorReply and HangUp, which leave the registers alone.
// Garbage sends 8 bytes when `bytes` is 0; it never holds a CR. A hang-up puts
// a new pseudo-terminal behind port() (the link is re-pointed) at once.
// A late reply (Delay) goes out when it is due whatever the program does with
// its port meanwhile: like a PLC on a real line, the simulator cannot see the
// port close, and a reopened port finds the reply it still owed. Requests that
// come in meanwhile are answered after it, in order.
struct FaultRule {
    FaultKind kind = FaultKind::Silence;
    QByteArray command;  // "RCS", "WCS", "RCC", "WCC", "RD", "WD"; empty = any
    int address = -1;    // first word / register of the request; -1 = any
    int nth = 0;         // 0 = every match; n = only the n-th match (1-based)
    bool once = true;    // drop the rule after it fired
    int bytes = 0;
    int delay_ms = 0;
    int delay_max_ms = 0;  // Delay: above delay_ms, each firing waits a time drawn evenly from the range
    int error_code = 0;    // ErrorReply: 40, 41, 42, 61, 66, ...
};

class Machine;  // the handler model (axes, relays, site handshake)
struct MachineConfig;

class Simulator {
public:
    Simulator();
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Opens the pseudo-terminal and starts serving on its own thread. When
    // `link` is given, a symlink to the slave is made there.
    bool start(const QString& link = QString());
    void stop();
    // The path to give the program as its serial port (the link, or the slave).
    QString port() const;

    // Paces output at `baud` with 11 bits a byte; 0 = as fast as possible.
    void set_baud(int baud);
    // With a baud set, also takes each request as arrived only when its last
    // byte would have come over the line (so both directions cost wire time).
    void set_pace_requests(bool on);

    void add_fault(const FaultRule& rule);
    void clear_faults();

    QVector<Exchange> transcript() const;
    void clear_transcript();
    // The transcript so far, cleared in the same step (nothing is lost between).
    QVector<Exchange> take_transcript();

    // Hang-ups so far; each one put a new pseudo-terminal behind port().
    int hangups() const;

    // The clock of the transcript's times, now.
    qint64 now_us() const;

    // Times the line was put back as start() left it (raw, no parity, not
    // exclusive) because its last client went away, closed or killed: a killed
    // client restores nothing, and the next open would find its settings.
    int line_resets() const;

    // Direct access for tests (addresses 0-65535, bits 0-15; others are ignored).
    // A write here reaches the machine model as a write over the line would.
    quint16 word(Area area, int address) const;
    void set_word(Area area, int address, quint16 value);
    bool bit(Area area, int address, int bit) const;
    void set_bit(Area area, int address, int bit, bool on);

    // The handler model; null until enable_machine().
    Machine* machine();
    // Starts the handler model (once; later calls return the same model).
    Machine* enable_machine(const MachineConfig& config);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace plcsim
