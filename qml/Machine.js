// The window's calls into the PLC layer, the programmer service and the
// alignment. Handlers stay one line; addresses come from PlcMap.js only.
.pragma library
.import "PlcMap.js" as M
.import "Locations.js" as L

// --- Main window ---------------------------------------------------------

function writePlc(plc) { plc.do_sync() }
function readPlc(plc) { plc.do_update() }
function probe(plc) { return plc.probe() }
function openPlc(plc, port) { plc.openPlc(port) }
function closePlc(plc) { plc.closePlc() }
function drive(plc) { plc.test() }
function panic(plc) { plc.panic() }
function startService(srv) { srv.start_srv() }
function stopService(srv) { srv.stop_srv() }
function pollStatus(srv) { srv.get_status_async() }
function stopCalc(calc) { calc.stop() }

// Output Y 1.10: the light over the work area.
function light(plc, on) { return plc.set_SY(M.WY_OUTPUTS, M.BIT_LIGHT, on) }

// The machine's input/output options (DT_MACHINE_IO): where the devices come
// from and go to.
const IO_TRAY = 0
const IO_TRAY_TO_TAPE = 1
const IO_TAPE_TO_TRAY = 2
const IO_TAPE = 3
const IO_TRAY_ANCILLARY = 4

// The option from the register image (no PLC read).
function machineIo(plc) { return plc.get_DD(M.DT_MACHINE_IO) }

// Reel one-shots: the PLC clears them after acting.
function reelInTeeth(plc) { return plc.set_SR(M.WR_STEPS, M.BIT_REEL_IN_TEETH, true) }
function reelOutTeeth(plc) { return plc.set_SR(M.WR_STEPS, M.BIT_REEL_OUT_TEETH, true) }
function reelStep(plc, bit) { return plc.set_SR(M.WR_STEPS, bit, true) }

// How Home and Zero ended: the moves went out; a position could not be read
// (nothing moved); or a move did not go out (the moves after it were not sent).
const MOVED = 0
const POSITION_UNREAD = 1
const NOT_MOVED = 2

// Moves the head back to the origin, Z first. The positions are read fresh:
// when any read fails nothing moves (a stale position would move the head
// by the wrong amount). Once the moves are out, X, Y and Z are re-read as
// after a jog, so the panels show where the head stopped.
function home(plc, srv) {
    if (!plc.update_DD(M.DT_POS_X) || !plc.update_DD(M.DT_POS_Y) || !plc.update_DD(M.DT_POS_Z))
        return POSITION_UNREAD
    var x = plc.get_DD(M.DT_POS_X), y = plc.get_DD(M.DT_POS_Y), z = plc.get_DD(M.DT_POS_Z)
    if (!moveZ(plc, -z) || !moveY(plc, -y) || !moveX(plc, -x))
        return NOT_MOVED
    refreshPositions(srv)
    return MOVED
}

// Registers are 16 bits wide and set_DD takes the signed value: a field that
// accepts up to 65535 shows and writes the unsigned reading of the same bits.
function toUnsigned(v) { return v < 0 ? v + 65536 : v }
function toSigned(v) { return v > 32767 ? v - 65536 : v }

// A parameter register as the operator reads it: the unsigned word, whatever
// the field accepts (a value outside the field's range is shown as it is).
function paramValue(plc, addr) { return toUnsigned(plc.get_DD(addr)) }

// Writes [addr, number] pairs in order and stops at the first write that
// fails: its index, or -1 when all went out.
function writeParams(plc, pairs) {
    for (var i = 0; i < pairs.length; ++i)
        if (!plc.set_DD(pairs[i][0], toSigned(pairs[i][1])))
            return i
    return -1
}

// --- Teaching page and teach panels -------------------------------------

const SITES = L.SITES

// Moves the head to a taught location and selects it; false when the
// command did not go out.
function goTo(plc, code) { return plc.dt1(code) }
// A command on the selected location (store, probe); its registers are
// re-read only when the command went out, so a failed one never shows the
// old numbers as if they were stored.
function onLocation(plc, srv, code, addrs) {
    if (!plc.dt1(code))
        return false
    srv.fresh_async(addrs)
    return true
}
// The PLC stores the present position into the selected location.
function storePosition(plc, srv, addrs) { return onLocation(plc, srv, M.LOC_STORE_POSITION, addrs) }
function probeLeft(plc, srv, addrs) { return onLocation(plc, srv, M.LOC_PROBE_LEFT, addrs) }
function probeRight(plc, srv, addrs) { return onLocation(plc, srv, M.LOC_PROBE_RIGHT, addrs) }
function nDiff(plc) { return plc.set_SR(M.WR_ND, M.BIT_ND, true) }

function refreshPositions(srv) { srv.fresh_async([M.DT_POS_X, M.DT_POS_Y, M.DT_POS_Z]) }
// A relative move by `steps` pulses: the step size, then the motion command
// of its sense (the frames of plc.sx/sy/sz). The step is the 16-bit
// negation for a negative move (-32768 gives 0x8000). No command goes out
// after a step that did not, so the axis never moves by a stale step.
function move(plc, stepReg, plus, minus, steps) {
    var step = steps < 0 ? -steps : steps
    if (step > 32767)
        step -= 65536
    return plc.set_DD(stepReg, step) && plc.dt0(steps < 0 ? minus : plus)
}
function moveX(plc, steps) { return move(plc, M.DT_STEP_X, M.MOVE_X_PLUS, M.MOVE_X_MINUS, steps) }
function moveY(plc, steps) { return move(plc, M.DT_STEP_Y, M.MOVE_Y_PLUS, M.MOVE_Y_MINUS, steps) }
function moveZ(plc, steps) { return move(plc, M.DT_STEP_Z, M.MOVE_Z_PLUS, M.MOVE_Z_MINUS, steps) }
// A jog, then the positions re-read once the axes stop; false (and no
// re-read) when the move did not go out.
function jogged(moved, srv) {
    if (moved)
        refreshPositions(srv)
    return moved
}
function jogX(plc, srv, steps) { return jogged(moveX(plc, steps), srv) }
function jogY(plc, srv, steps) { return jogged(moveY(plc, steps), srv) }
function jogZ(plc, srv, steps) { return jogged(moveZ(plc, steps), srv) }
// Ends as Home does (MOVED, POSITION_UNREAD, NOT_MOVED).
// A failed read leaves the image's Z stale, and a move by a stale amount
// would drive the nozzles wrong: then nothing moves.
function zeroZ(plc) {
    if (!plc.update_DD(M.DT_POS_Z))
        return POSITION_UNREAD
    return moveZ(plc, -plc.get_DD(M.DT_POS_Z)) ? MOVED : NOT_MOVED
}
function setOutput(plc, bit, on) { return plc.set_SY(M.WY_OUTPUTS, bit, on) }

function setWindow(vision, w, h) { vision.width = w; vision.height = h }
// The largest size of the proportions w : h that fits a square of side `side`.
function fitInto(side, w, h) {
    if (!(w > 0) || !(h > 0))
        return Qt.size(side, side)
    return w >= h ? Qt.size(side, Math.max(1, Math.round(side * h / w)))
                  : Qt.size(Math.max(1, Math.round(side * w / h)), side)
}

// Sockets in use per site for a socket mode; 0 for an unknown mode.
function socketCount(mode) {
    if (mode === "S1") return 1
    if (mode === "S4") return 4
    if (mode === "S8") return 8
    return 0
}
function socketCell(site, cell, code) { return { "code": code, "name": site + ":" + cell } }
// The site's sockets in use by the mode, in order, from the location table.
function siteCells(site, mode) {
    return L.group(site).slice(0, socketCount(mode)).map(function (r) { return socketCell(r.device, r.cell, r.code) })
}
function allCells(mode) {
    let cells = []
    for (const site of SITES)
        cells = cells.concat(siteCells(site, mode))
    return cells
}
// Starts the alignment of the cells, in order.
function align(calc, cells) { calc.calc(JSON.stringify(cells)) }

// Which location groups the machine's input/output option has.
function showsReel(option) { return option === IO_TRAY_TO_TAPE || option === IO_TAPE_TO_TRAY || option === IO_TAPE }
function showsTray(option) {
    return option === IO_TRAY || option === IO_TRAY_TO_TAPE || option === IO_TAPE_TO_TRAY || option === IO_TRAY_ANCILLARY
}
function showsAncTray(option) { return option === IO_TRAY_ANCILLARY }

// --- Production page -----------------------------------------------------

// Tray registers, from DT_TRAY_FIRST on: rows, columns, next pick column and
// row, next place column and row, two unused, ancillary pick column and row.
var TRAY_ROWS = M.DT_TRAY_FIRST
var TRAY_COLS = M.DT_TRAY_FIRST + 1
var TRAY_PICK_COL = M.DT_TRAY_FIRST + 2
var TRAY_PICK_ROW = M.DT_TRAY_FIRST + 3
var TRAY_PLACE_COL = M.DT_TRAY_FIRST + 4
var TRAY_PLACE_ROW = M.DT_TRAY_FIRST + 5
var ANC_PICK_COL = M.DT_TRAY_FIRST + 8
var ANC_PICK_ROW = M.DT_TRAY_FIRST + 9

function isRunning(plc) { return plc.get_SR(M.WR_CONTROL, M.BIT_RUN) }
function startRun(plc) { return plc.set_SR(M.WR_CONTROL, M.BIT_RUN, true) }
function stopRun(plc) { return plc.set_SR(M.WR_CONTROL, M.BIT_RUN, false) }
// One-shots: the PLC clears them.
function cleanUp(plc) { return plc.set_SR(M.WR_CONTROL, M.BIT_CLEAN_UP, true) }
function resetMachine(plc) { return plc.set_SR(M.WR_CONTROL, M.BIT_RESET, true) }
function stopCamera(eye) { eye.stop() }

// Socket n (1-8) of site k (0 A1 .. 3 B2): its pass counter, the fail counter
// after it, and its enable relay [word, bit].
function socketPass(k, n) { return M.DT_SOCKET_COUNT_FIRST + M.DT_SOCKET_COUNTS_PER_SITE * k + 2 * (n - 1) }
function socketFail(k, n) { return socketPass(k, n) + 1 }
function socketEnable(k, n) { return [M.ENABLE_WORDS[k], n - 1] }
function socketEnabled(plc, relay) { return plc.get_SR(relay[0], relay[1]) }
function setSocketEnabled(plc, relay, on) { return plc.set_SR(relay[0], relay[1], on) }

function trayRows(plc) { return plc.get_DD(TRAY_ROWS) }
function trayCols(plc) { return plc.get_DD(TRAY_COLS) }
function isTrayRegister(dda) { return dda >= TRAY_ROWS && dda <= TRAY_PLACE_ROW }
function isAncillaryRegister(dda) { return dda === TRAY_ROWS || dda === TRAY_COLS || dda === ANC_PICK_COL || dda === ANC_PICK_ROW }

// Next pick (ii) and place (oi) cell, counted row by row.
function trayIndexes(plc, cols) {
    return { ii: plc.get_DD(TRAY_PICK_ROW) * cols + plc.get_DD(TRAY_PICK_COL),
             oi: plc.get_DD(TRAY_PLACE_ROW) * cols + plc.get_DD(TRAY_PLACE_COL) }
}
function ancillaryIndex(plc, cols) { return plc.get_DD(ANC_PICK_ROW) * cols + plc.get_DD(ANC_PICK_COL) }

// Colours of n cells; each [from, to, colour] paints over the ones before it.
function paintRanges(n, ranges) {
    var c = []
    for (var i = 0; i < n; ++i)
        c.push("aqua")
    for (var r = 0; r < ranges.length; ++r)
        for (var j = Math.max(0, ranges[r][0]); j < Math.min(n, ranges[r][1]); ++j)
            c[j] = ranges[r][2]
    return c
}
// Placed devices green, emptied cells black, devices still to pick aqua.
function trayColours(option, n, ii, oi) {
    if (option === IO_TRAY || option === IO_TRAY_ANCILLARY)
        return paintRanges(n, [[0, oi, "green"], [oi, ii, "black"], [ii, n, "aqua"]])
    if (option === IO_TAPE_TO_TRAY)
        return paintRanges(n, [[0, oi, "green"], [oi, n, "black"]])
    if (option === IO_TRAY_TO_TAPE)
        return paintRanges(n, [[0, ii, "black"], [ii, n, "aqua"]])
    return paintRanges(n, [])
}
function ancillaryColours(n, ii) { return paintRanges(n, [[0, ii, "black"], [ii, n, "aqua"]]) }

// Each returns true when every write went out; a failed write ends it there.
function applyTray(plc, rows, cols) {
    return plc.set_DD(TRAY_ROWS, rows) && plc.set_DD(TRAY_COLS, cols)
}

// Job quantity: R 50.4 asks the PLC to clear its counters.
function updateCounters(plc, qty) {
    return plc.set_SR(M.WR_CONTROL, M.BIT_COUNTER_RESET, true) && plc.set_DD(M.DT_JOB_TARGET, qty)
}

// Relocation: the positions fresh from the PLC.
function readRelocation(plc, ancillary) {
    var regs = [TRAY_PICK_COL, TRAY_PICK_ROW, TRAY_PLACE_COL, TRAY_PLACE_ROW]
    if (ancillary)
        regs.push(ANC_PICK_COL, ANC_PICK_ROW)
    for (var i = 0; i < regs.length; ++i)
        plc.update_DD(regs[i])
    return { pick_row: plc.get_DD(TRAY_PICK_ROW), pick_col: plc.get_DD(TRAY_PICK_COL),
             place_row: plc.get_DD(TRAY_PLACE_ROW), place_col: plc.get_DD(TRAY_PLACE_COL),
             anc_row: plc.get_DD(ANC_PICK_ROW), anc_col: plc.get_DD(ANC_PICK_COL) }
}

// Writes the new positions and their cell indexes (the ancillary tray counts
// with the main tray's columns), pulses R 50.5 so the PLC takes them, and
// re-reads what the PLC made of them. A failed write ends it before R 50.5:
// the PLC is never asked to take half a relocation. True when all went out.
function relocate(plc, ancillary, p) {
    var cols = plc.get_DD(TRAY_COLS)
    var writes = [[TRAY_PICK_ROW, p.pick_row], [TRAY_PICK_COL, p.pick_col],
                  [TRAY_PLACE_ROW, p.place_row], [TRAY_PLACE_COL, p.place_col],
                  [M.DT_TRAY_PICK, p.pick_row * cols + p.pick_col],
                  [M.DT_PLACE_INDEX, p.place_row * cols + p.place_col]]
    if (ancillary)
        writes.push([ANC_PICK_ROW, p.anc_row], [ANC_PICK_COL, p.anc_col],
                    [M.DT_ANCILLARY_PICK, p.anc_row * cols + p.anc_col])
    for (var w = 0; w < writes.length; ++w)
        if (!plc.set_DD(writes[w][0], writes[w][1]))
            return false
    if (!plc.set_SR(M.WR_CONTROL, M.BIT_TRAY_APPLY, true))
        return false
    var regs = [TRAY_PICK_COL, TRAY_PICK_ROW, TRAY_PLACE_COL, TRAY_PLACE_ROW, ANC_PICK_COL, ANC_PICK_ROW]
    for (var i = 0; i < regs.length; ++i)
        plc.update_DD(regs[i])
    return plc.set_SR(M.WR_CONTROL, M.BIT_TRAY_APPLY, false)
}
