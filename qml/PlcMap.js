// Same names and values as plc/plcmap.h (a test compares the two). R w.b is bit b of relay word WR w.
.pragma library


// --- Data registers (DT) -------------------------------------------------
// Motion command: the PLC moves the axis by its jog step.
var DT_MOTION = 0
var MOVE_X_PLUS = 1
var MOVE_X_MINUS = 2
var MOVE_Y_PLUS = 3
var MOVE_Y_MINUS = 4
var MOVE_Z_PLUS = 5
var MOVE_Z_MINUS = 6

// Location command: go to or select a location; negative codes measure or
// store into the selected location's registers, which the program re-reads.
var DT_LOCATION = 1
var LOC_SOCKET_FIRST = 1  // 1-32: socket, 8 per site, A1 first
var LOC_SOCKET_LAST = 32
var LOC_SOCKETS_PER_SITE = 8
var LOC_CELL_FIRST = 41   // 41-53: taught cells
var LOC_CELL_LAST = 53
var LOC_PROBE_LEFT = -1
var LOC_PROBE_RIGHT = -2
var LOC_STORE_POSITION = -3

// Current position (read).
var DT_POS_X = 100
var DT_POS_Y = 102
var DT_POS_Z = 104

// Tray indexes, taken by the PLC on R 50.5.
var DT_TRAY_PICK = 1001
var DT_ANCILLARY_PICK = 1004
var DT_PLACE_INDEX = 1008

// Machine parameters.
var DT_PARAM_FIRST = 32450
var DT_PARAM_LAST = 32458
var DT_MACHINE_IO = 32458  // 0 tray, 1 tray to tape, 2 tape to tray, 3 tape, 4 tray + ancillary
var DT_PARAM2_FIRST = 32485
var DT_PARAM2_LAST = 32489
var DT_PARAM3 = 32586

// Taught positions, nozzle offsets, heights, socket X/Y (rewritten by the PLC
// on the codes -1/-2/-3).
var DT_TAUGHT_FIRST = 32460
var DT_TAUGHT_LAST = 32483
var DT_TAUGHT2_FIRST = 32490
var DT_TAUGHT2_LAST = 32495
var DT_TAUGHT3 = 32499
var DT_SOCKET_XY_FIRST = 32500
var DT_SOCKET_XY_LAST = 32563
var DT_TAUGHT4_FIRST = 32670
var DT_TAUGHT4_LAST = 32675

// Jog steps in pulses, one per axis (see DT_MOTION).
var DT_STEP_X = 32496
var DT_STEP_Y = 32497
var DT_STEP_Z = 32498

// Trays: rows, columns, next pick and place (the PLC advances the last two).
var DT_TRAY_FIRST = 32580
var DT_TRAY_LAST = 32589

// Counters: per-socket pass and fail counts, 16 per site; job totals.
var DT_SOCKET_COUNT_FIRST = 32590
var DT_SOCKET_COUNT_LAST = 32653
var DT_SOCKET_COUNTS_PER_SITE = 16
var DT_JOB_PASS = 32654
var DT_JOB_FAIL = 32655
var DT_JOB_TARGET = 32656

// --- Relay words (WR) ----------------------------------------------------
// Alarms, read every second. WR 4: emergency stop, power, programmer power,
// reference point, door, air (bits 0-5).
var WR_ALARM = 4
var ALARM_BITS = 6
// WR 5 bits 0-9: action alarms (probe, pick, reel, run-out, "Job done",
// ancillary); R 5.10 is set by a site worker on a job time-out.
var WR_ACTION_ALARM = 5
var ACTION_ALARM_BITS = 10
var BIT_JOB_TIMEOUT = 10

// Site handshake words: WR 10/20/30/40 and the three after +2.
var WR_SITE_A1 = 10
var WR_SITE_A2 = 20
var WR_SITE_B1 = 30
var WR_SITE_B2 = 40
var SITE_WORDS = [WR_SITE_A1, WR_SITE_A2, WR_SITE_B1, WR_SITE_B2]
var BIT_START_REQUEST = 2  // in the site word
var SITE_SOCKET_MASK = 2  // site word + 2: socket mask
var SITE_DONE_ECHO = 3    // site word + 3: echo of the socket mask
var SITE_PASS_MASK = 4    // site word + 4: pass mask

// Socket enable words (bit k-1 enables socket Sk), masked by the socket mode.
var WR_ENABLE_A1 = 11
var WR_ENABLE_A2 = 21
var WR_ENABLE_B1 = 31
var WR_ENABLE_B2 = 41
var ENABLE_WORDS = [WR_ENABLE_A1, WR_ENABLE_A2, WR_ENABLE_B1, WR_ENABLE_B2]
var MASK_S1 = 0x0001
var MASK_S4 = 0x000F
var MASK_S8 = 0x00FF

// One-shot requests: the program only sets them to 1, the PLC acts and clears.
var WR_ND = 1
var BIT_ND = 3              // R 1.3 N/Diff
var WR_STEPS = 3
var BIT_REEL_IN_STEP = 0    // R 3.0
var BIT_REEL_IN_TEETH = 1   // R 3.1
var BIT_REEL_OUT_STEP = 6   // R 3.6
var BIT_REEL_OUT_TEETH = 7  // R 3.7

// Machine control word WR 50.
var WR_CONTROL = 50
var BIT_HOME = 0            // R 50.0 probe (home search)
var BIT_RUN = 1             // R 50.1 run 1, stop 0
var BIT_CLEAN_UP = 2        // R 50.2 one-shot
var BIT_RESET = 3           // R 50.3 one-shot
var BIT_COUNTER_RESET = 4   // R 50.4 one-shot (counter update)
var BIT_TRAY_APPLY = 5      // R 50.5 pulsed: apply DT 1001/1004/1008

// R 20.0: start writes 1, stop 0 (not relied on by the PLC).
var WR_START = 20
var BIT_START = 0

// --- Inputs (WX) and outputs (WY) ----------------------------------------
// WX 2 bits 8-10: set while the X, Y or Z axis moves.
var WX_AXES = 2
var BIT_BUSY_X = 8
var BIT_BUSY_Y = 9
var BIT_BUSY_Z = 10
var AXES_BUSY_MASK = (1 << BIT_BUSY_X) | (1 << BIT_BUSY_Y) | (1 << BIT_BUSY_Z)

// WY 1: nozzle suck/puff left and right (0-3), clamps A1, A2, B1, B2 (4-7), light (10).
var WY_OUTPUTS = 1
var BIT_SUCK_LEFT = 0
var BIT_PUFF_LEFT = 1
var BIT_SUCK_RIGHT = 2
var BIT_PUFF_RIGHT = 3
var BIT_CLAMP_A1 = 4
var BIT_CLAMP_A2 = 5
var BIT_CLAMP_B1 = 6
var BIT_CLAMP_B2 = 7
var BIT_LIGHT = 10

// Area codes of the frames.
var AREA_R = 'R'
var AREA_X = 'X'
var AREA_Y = 'Y'
var AREA_D = 'D'

