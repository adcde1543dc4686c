// The window's calls into the PLC layer, the programmer service and the
// alignment. Handlers stay one line; addresses come from PlcMap.js only.
.pragma library
.import "PlcMap.js" as M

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

// The machine's input/output option from the register image (no PLC read).
function machineIo(plc) { return plc.get_DD(M.DT_MACHINE_IO) }

// Reel one-shots: the PLC clears them after acting.
function reelInTeeth(plc) { return plc.set_SR(M.WR_STEPS, M.BIT_REEL_IN_TEETH, true) }
function reelOutTeeth(plc) { return plc.set_SR(M.WR_STEPS, M.BIT_REEL_OUT_TEETH, true) }
function reelStep(plc, bit) { return plc.set_SR(M.WR_STEPS, bit, true) }

// Moves the head back to the origin, Z first. The positions are read fresh:
// when any read fails nothing moves (a stale position would move the head
// by the wrong amount) and false is returned.
function home(plc) {
    if (!plc.update_DD(M.DT_POS_X) || !plc.update_DD(M.DT_POS_Y) || !plc.update_DD(M.DT_POS_Z))
        return false
    var x = plc.get_DD(M.DT_POS_X), y = plc.get_DD(M.DT_POS_Y), z = plc.get_DD(M.DT_POS_Z)
    plc.sz(-z)
    plc.sy(-y)
    plc.sx(-x)
    return true
}

// Registers are 16 bits wide and set_DD takes the signed value: a field that
// accepts up to 65535 shows and writes the unsigned reading of the same bits.
function toUnsigned(v) { return v < 0 ? v + 65536 : v }
function toSigned(v) { return v > 32767 ? v - 65536 : v }

// The parameter image as shown by a field accepting 0..top.
function paramValue(plc, addr, top) {
    var v = plc.get_DD(addr)
    return top > 32767 ? toUnsigned(v) : v
}

// Writes [addr, text] pairs in order; results are not looked at.
function writeParams(plc, pairs) {
    for (var i = 0; i < pairs.length; ++i)
        plc.set_DD(pairs[i][0], toSigned(parseInt(pairs[i][1], 10)))
}

// --- Teaching page and teach panels -------------------------------------

const SITES = ["A1", "A2", "B1", "B2"]
const SOCKETS_PER_SITE = M.LOC_SOCKETS_PER_SITE
// Taught heights: input pair, socket pair, output pair (L, R each).
const DT_INPUT_HEIGHT_LEFT = M.DT_TAUGHT2_FIRST
const SOCKET_HEIGHT_LEFT = M.DT_TAUGHT2_FIRST + 2
const SOCKET_HEIGHT_RIGHT = M.DT_TAUGHT2_FIRST + 3
const DT_OUTPUT_HEIGHT_LEFT = M.DT_TAUGHT2_FIRST + 4
// What "Diff" measured, shown in the N/Diff box.
const DT_N_DIFF = M.DT_TAUGHT3

// Moves the head to a taught location and selects it.
function goTo(plc, code) { return plc.dt1(code) }
// The PLC stores the present position into the selected location.
function storePosition(plc, srv, addrs) { plc.dt1(M.LOC_STORE_POSITION); srv.fresh_async(addrs) }
function probeLeft(plc, srv, addrs) { plc.dt1(M.LOC_PROBE_LEFT); srv.fresh_async(addrs) }
function probeRight(plc, srv, addrs) { plc.dt1(M.LOC_PROBE_RIGHT); srv.fresh_async(addrs) }
function nDiff(plc) { return plc.set_SR(M.WR_ND, M.BIT_ND, true) }

function refreshPositions(srv) { srv.fresh_async([M.DT_POS_X, M.DT_POS_Y, M.DT_POS_Z]) }
function jogX(plc, srv, steps) { plc.sx(steps); refreshPositions(srv) }
function jogY(plc, srv, steps) { plc.sy(steps); refreshPositions(srv) }
function jogZ(plc, srv, steps) { plc.sz(steps); refreshPositions(srv) }
// Back to Z = 0 in one move. A failed read leaves the image's Z stale, and a
// move by a stale amount would drive the nozzles wrong: then nothing moves.
function zeroZ(plc) {
    if (!plc.update_DD(M.DT_POS_Z))
        return false
    plc.sz(-plc.get_DD(M.DT_POS_Z))
    return true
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
function socketCode(siteIndex, socket) { return siteIndex * M.LOC_SOCKETS_PER_SITE + socket }
function socketX(code) { return M.DT_SOCKET_XY_FIRST + 2 * (code - 1) }
function socketCell(site, cell, code) { return { "code": code, "name": site + ":" + cell } }
function siteCells(site, mode) {
    const i = SITES.indexOf(site)
    const cells = []
    if (i < 0)
        return cells
    for (let s = 1; s <= socketCount(mode); ++s)
        cells.push(socketCell(site, "S" + s, socketCode(i, s)))
    return cells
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
function showsReel(option) { return option === 1 || option === 2 || option === 3 }
function showsTray(option) { return option === 0 || option === 1 || option === 2 || option === 4 }
function showsAncTray(option) { return option === 4 }
