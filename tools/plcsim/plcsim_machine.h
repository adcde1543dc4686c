#pragma once
// A small model of the handler behind the simulated PLC: axes, location
// commands, one-shot relays, alarms and the production handshake per site.
//
// Registers (DT) and relays (R word.bit) it works on:
//   DT 0            motion code: 1/2 X+/X-, 3/4 Y+/Y-, 5/6 Z+/Z-; cleared when the move ends
//   DT 32496-32498  step of X, Y, Z in pulses (unsigned)
//   DT 100/102/104  position X, Y, Z (signed 16-bit, clamped at the limits)
//   WX 2 bits 8-10  X, Y, Z busy while moving
//   DT 1            location code; cleared when done
//                     1-32   socket: X = DT 32500 + 2*(code-1), Y = the next one,
//                            heights left/right DT 32492/32493
//                     41-53  taught cells, see kCells in plcsim_machine.cpp
//                     -1/-2  probe: the selected location's left/right height := probe_height
//                     -3     store: the selected location's X/Y := the current X/Y
//   R 50.0          home search: all axes busy, then X = Y = Z = 0
//   R 1.3, R 3.0, R 3.1, R 3.6, R 3.7, R 50.2-50.4, R 5.10
//                   one-shot: logged, cleared after oneshot_ms
//   R 50.1          automatic run
//   site s = 0..3 (A1, A2, B1, B2), r = 10 + 10*s, d = 32590 + 16*s:
//     WR r+1 bits 0-7  socket enable
//     WR r bit 2       start request, WR r+2 socket mask (set by the machine)
//     WR r+3           done echo; WR r+4 pass mask (written by the program)
//     DT d+2k, d+2k+1  pass and fail count of socket k
//   DT 32654/32655  job pass and fail count (one per device)
//   WR 4, WR 5      alarm words (set by a test or the operator)
#include "plcsim.h"

#include <QString>
#include <QStringList>
#include <memory>

namespace plcsim {
class Registers;

struct MachineConfig {
    int move_ms = 300;     // one relative move
    int travel_ms = 500;   // going to a stored location
    int probe_ms = 300;    // Z busy during a height probe
    int home_ms = 1000;    // home search
    int oneshot_ms = 100;  // a one-shot relay stays set this long
    int place_ms = 1000;   // seating devices before a start request
    int sort_ms = 500;     // sorting devices after the done echo
    bool manual = false;   // start requests come from the test, not the machine
    qint16 probe_height = 1500;
    QString scene_path;  // "x y z" after every position change; empty = none
    bool log_to_stderr = false;
};

namespace addr {
constexpr int kMotion = 0, kLocation = 1;
constexpr int kPosX = 100, kPosY = 102, kPosZ = 104;
constexpr int kStepX = 32496;               // Y and Z follow
constexpr int kBusyWord = 2, kBusyBit = 8;  // WX 2 bits 8-10
constexpr int kSocketXY = 32500, kSocketHeightL = 32492, kSocketHeightR = 32493;
constexpr int kRunWord = 50, kRunBit = 1, kHomeBit = 0;
constexpr int kSiteCounters = 32590, kJobPass = 32654, kJobFail = 32655;
constexpr int kStartBit = 2;
inline int site_relay(int site) { return 10 + 10 * site; }
inline int site_counters(int site) { return kSiteCounters + 16 * site; }
}  // namespace addr

class Machine {
public:
    Machine(Registers& regs, const MachineConfig& config);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    MachineConfig config() const;
    // Manual: the machine raises no start request; it still completes the
    // cycle (clears the request, counts) when the program echoes the mask.
    void set_manual(bool manual);
    void set_alarms(quint16 wr4, quint16 wr5);

    // Every action taken, oldest first ("X+ 100 -> 100", "A1 request 0x000f", ...).
    QStringList actions() const;
    // Handshakes completed by site 0..3.
    int cycles(int site) const;

    // Called by the simulator after a request or a test wrote words.
    void written(Area area, int first, int last);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace plcsim
