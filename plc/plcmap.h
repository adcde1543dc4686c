#pragma once
// Every PLC address the program uses, and what the PLC program does there.
// R w.b is bit b of relay word WR w.
#include <QtGlobal>

namespace plcmap {

// --- Data registers (DT) -------------------------------------------------
// Motion command: the PLC moves the axis by its jog step.
constexpr quint16 DT_MOTION = 0;
constexpr short MOVE_X_PLUS = 1;
constexpr short MOVE_X_MINUS = 2;
constexpr short MOVE_Y_PLUS = 3;
constexpr short MOVE_Y_MINUS = 4;
constexpr short MOVE_Z_PLUS = 5;
constexpr short MOVE_Z_MINUS = 6;

// Location command: go to or select a location; negative codes measure or
// store into the selected location's registers, which the program re-reads.
constexpr quint16 DT_LOCATION = 1;
constexpr short LOC_SOCKET_FIRST = 1;  // 1-32: socket, 8 per site, A1 first
constexpr short LOC_SOCKET_LAST = 32;
constexpr short LOC_SOCKETS_PER_SITE = 8;
constexpr short LOC_CELL_FIRST = 41;   // 41-53: taught cells
constexpr short LOC_CELL_LAST = 53;
constexpr short LOC_PROBE_LEFT = -1;
constexpr short LOC_PROBE_RIGHT = -2;
constexpr short LOC_STORE_POSITION = -3;

// Current position (read).
constexpr quint16 DT_POS_X = 100;
constexpr quint16 DT_POS_Y = 102;
constexpr quint16 DT_POS_Z = 104;

// Tray indexes, taken by the PLC on R 50.5.
constexpr quint16 DT_TRAY_PICK = 1001;
constexpr quint16 DT_ANCILLARY_PICK = 1004;
constexpr quint16 DT_PLACE_INDEX = 1008;

// Machine parameters.
constexpr quint16 DT_PARAM_FIRST = 32450;
constexpr quint16 DT_PARAM_LAST = 32458;
constexpr quint16 DT_MACHINE_IO = 32458;  // 0 tray, 1 tray to tape, 2 tape to tray, 3 tape, 4 tray + ancillary
constexpr quint16 DT_PARAM2_FIRST = 32485;
constexpr quint16 DT_PARAM2_LAST = 32489;
constexpr quint16 DT_PARAM3 = 32586;

// Taught positions, nozzle offsets, heights, socket X/Y (rewritten by the PLC
// on the codes -1/-2/-3).
constexpr quint16 DT_TAUGHT_FIRST = 32460;
constexpr quint16 DT_TAUGHT_LAST = 32483;
constexpr quint16 DT_TAUGHT2_FIRST = 32490;
constexpr quint16 DT_TAUGHT2_LAST = 32495;
constexpr quint16 DT_TAUGHT3 = 32499;
constexpr quint16 DT_SOCKET_XY_FIRST = 32500;
constexpr quint16 DT_SOCKET_XY_LAST = 32563;
constexpr quint16 DT_TAUGHT4_FIRST = 32670;
constexpr quint16 DT_TAUGHT4_LAST = 32675;

// Parts of the taught block as the default address lists split it (the
// reference cells and N/Diff live in the global store, the tray, reel and NG
// cells follow the job), and the registers re-read with the tray and reel cells.
constexpr quint16 DT_REF_CELLS_FIRST = 32460;  // Ref., nozzles, nozzle offsets
constexpr quint16 DT_REF_CELLS_LAST = 32469;
constexpr quint16 DT_IO_CELLS_FIRST = 32470;   // tray, reel and NG cells, X and Y
constexpr quint16 DT_IO_CELLS_LAST = 32481;
constexpr quint16 DT_DIFF_X = 32482;           // N/Diff cell
constexpr quint16 DT_DIFF_Y = 32483;
constexpr quint16 DT_IO_EXTRA_FIRST = 32570;
constexpr quint16 DT_IO_EXTRA_LAST = 32575;

// Jog steps in pulses, one per axis (see DT_MOTION).
constexpr quint16 DT_STEP_X = 32496;
constexpr quint16 DT_STEP_Y = 32497;
constexpr quint16 DT_STEP_Z = 32498;

// Trays: rows, columns, next pick and place (the PLC advances the last two).
constexpr quint16 DT_TRAY_FIRST = 32580;
constexpr quint16 DT_TRAY_LAST = 32589;
// The tray registers the refresh job re-reads during production.
constexpr quint16 DT_TRAY_REFRESH[] = {32582, 32583, 32584, 32585, 32588, 32589};

// Counters: per-socket pass and fail counts, 16 per site; job totals.
constexpr quint16 DT_SOCKET_COUNT_FIRST = 32590;
constexpr quint16 DT_SOCKET_COUNT_LAST = 32653;
constexpr quint16 DT_SOCKET_COUNTS_PER_SITE = 16;
constexpr quint16 DT_JOB_PASS = 32654;
constexpr quint16 DT_JOB_FAIL = 32655;
constexpr quint16 DT_JOB_TARGET = 32656;

// --- Relay words (WR) ----------------------------------------------------
// Alarms, read every second. WR 4: emergency stop, power, programmer power,
// reference point, door, air (bits 0-5).
constexpr quint16 WR_ALARM = 4;
constexpr quint8 ALARM_BITS = 6;
// WR 5 bits 0-9: action alarms (probe, pick, reel, run-out, "Job done",
// ancillary); R 5.10 is set by a site worker on a job time-out.
constexpr quint16 WR_ACTION_ALARM = 5;
constexpr quint8 ACTION_ALARM_BITS = 10;
constexpr quint8 BIT_JOB_TIMEOUT = 10;

// Site handshake words: WR 10/20/30/40 and the three after +2.
constexpr quint16 WR_SITE_A1 = 10;
constexpr quint16 WR_SITE_A2 = 20;
constexpr quint16 WR_SITE_B1 = 30;
constexpr quint16 WR_SITE_B2 = 40;
constexpr quint16 SITE_WORDS[4] = {WR_SITE_A1, WR_SITE_A2, WR_SITE_B1, WR_SITE_B2};
constexpr quint8 BIT_START_REQUEST = 2;  // in the site word
constexpr quint16 SITE_SOCKET_MASK = 2;  // site word + 2: socket mask
constexpr quint16 SITE_DONE_ECHO = 3;    // site word + 3: echo of the socket mask
constexpr quint16 SITE_PASS_MASK = 4;    // site word + 4: pass mask

// Socket enable words (bit k-1 enables socket Sk), masked by the socket mode.
constexpr quint16 WR_ENABLE_A1 = 11;
constexpr quint16 WR_ENABLE_A2 = 21;
constexpr quint16 WR_ENABLE_B1 = 31;
constexpr quint16 WR_ENABLE_B2 = 41;
constexpr quint16 ENABLE_WORDS[4] = {WR_ENABLE_A1, WR_ENABLE_A2, WR_ENABLE_B1, WR_ENABLE_B2};
constexpr quint16 MASK_S1 = 0x0001;
constexpr quint16 MASK_S4 = 0x000F;
constexpr quint16 MASK_S8 = 0x00FF;

// One-shot requests: the program only sets them to 1, the PLC acts and clears.
constexpr quint16 WR_ND = 1;
constexpr quint8 BIT_ND = 3;              // R 1.3 N/Diff
constexpr quint16 WR_STEPS = 3;
constexpr quint8 BIT_REEL_IN_STEP = 0;    // R 3.0
constexpr quint8 BIT_REEL_IN_TEETH = 1;   // R 3.1
constexpr quint8 BIT_REEL_OUT_STEP = 6;   // R 3.6
constexpr quint8 BIT_REEL_OUT_TEETH = 7;  // R 3.7

// Machine control word WR 50.
constexpr quint16 WR_CONTROL = 50;
constexpr quint8 BIT_HOME = 0;            // R 50.0 probe (home search)
constexpr quint8 BIT_RUN = 1;             // R 50.1 run 1, stop 0
constexpr quint8 BIT_CLEAN_UP = 2;        // R 50.2 one-shot
constexpr quint8 BIT_RESET = 3;           // R 50.3 one-shot
constexpr quint8 BIT_COUNTER_RESET = 4;   // R 50.4 one-shot (counter update)
constexpr quint8 BIT_TRAY_APPLY = 5;      // R 50.5 pulsed: apply DT 1001/1004/1008

// R 20.0: start writes 1, stop 0 (not relied on by the PLC).
constexpr quint16 WR_START = 20;
constexpr quint8 BIT_START = 0;

// --- Inputs (WX) and outputs (WY) ----------------------------------------
// WX 2 bits 8-10: set while the X, Y or Z axis moves.
constexpr quint16 WX_AXES = 2;
constexpr quint8 BIT_BUSY_X = 8;
constexpr quint8 BIT_BUSY_Y = 9;
constexpr quint8 BIT_BUSY_Z = 10;
constexpr quint16 AXES_BUSY_MASK = (1u << BIT_BUSY_X) | (1u << BIT_BUSY_Y) | (1u << BIT_BUSY_Z);

// WY 1: nozzle suck/puff left and right (0-3), clamps A1, A2, B1, B2 (4-7), light (10).
constexpr quint16 WY_OUTPUTS = 1;
constexpr quint8 BIT_SUCK_LEFT = 0;
constexpr quint8 BIT_PUFF_LEFT = 1;
constexpr quint8 BIT_SUCK_RIGHT = 2;
constexpr quint8 BIT_PUFF_RIGHT = 3;
constexpr quint8 BIT_CLAMP_A1 = 4;
constexpr quint8 BIT_CLAMP_A2 = 5;
constexpr quint8 BIT_CLAMP_B1 = 6;
constexpr quint8 BIT_CLAMP_B2 = 7;
constexpr quint8 BIT_LIGHT = 10;

// Area codes of the frames.
constexpr char AREA_R = 'R';
constexpr char AREA_X = 'X';
constexpr char AREA_Y = 'Y';
constexpr char AREA_D = 'D';

}  // namespace plcmap
