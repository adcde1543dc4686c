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
