// Every teach location once: its group, names, location code, X/Y registers,
// height or offset registers and the registers re-read after Save and the
// probes. The teaching page builds its cells from these rows; a test holds
// them against the numbers written out.
.pragma library
.import "PlcMap.js" as M

// Kinds of cell, one QML component each.
const REF = "ref"          // X, Y (Cell_ref)
const NOZZLE = "nozzle"    // X, Y and the nozzle's offsets (Cell_nozzle)
const IO = "io"            // X, Y and the probed heights (Cell_io)
const SOCKET = "socket"    // a programmer socket (Cell_socket)

// Location codes of the taught cells, in the PLC's order from LOC_CELL_FIRST.
const CODE_TRAY_UL = M.LOC_CELL_FIRST
const CODE_TRAY_UR = M.LOC_CELL_FIRST + 1
const CODE_TRAY_LR = M.LOC_CELL_FIRST + 2
const CODE_REEL_IN = M.LOC_CELL_FIRST + 3
const CODE_REEL_OUT = M.LOC_CELL_FIRST + 4
const CODE_REF = M.LOC_CELL_FIRST + 5
const CODE_LEFT_NOZZLE = M.LOC_CELL_FIRST + 6
const CODE_RIGHT_NOZZLE = M.LOC_CELL_FIRST + 7
const CODE_NG = M.LOC_CELL_FIRST + 8
const CODE_ANC_UL = M.LOC_CELL_FIRST + 9
const CODE_ANC_UR = M.LOC_CELL_FIRST + 10
const CODE_ANC_LR = M.LOC_CELL_FIRST + 11
const CODE_N_DIFF = M.LOC_CELL_LAST

// X registers (Y is the one after); the reference block, then the I/O block.
const X_REF = M.DT_REF_CELLS_FIRST
const X_LEFT_NOZZLE = M.DT_REF_CELLS_FIRST + 2
const X_RIGHT_NOZZLE = M.DT_REF_CELLS_FIRST + 4
const OFFSET_LEFT_NOZZLE = M.DT_REF_CELLS_FIRST + 6   // offset X, then offset Y
const OFFSET_RIGHT_NOZZLE = M.DT_REF_CELLS_FIRST + 8
const X_TRAY_UL = M.DT_IO_CELLS_FIRST
const X_TRAY_UR = M.DT_IO_CELLS_FIRST + 2
const X_TRAY_LR = M.DT_IO_CELLS_FIRST + 4
const X_REEL_IN = M.DT_IO_CELLS_FIRST + 6
const X_REEL_OUT = M.DT_IO_CELLS_FIRST + 8
const X_NG = M.DT_IO_CELLS_FIRST + 10
const X_N_DIFF = M.DT_DIFF_X
const X_ANC_UL = M.DT_TAUGHT4_FIRST
const X_ANC_UR = M.DT_TAUGHT4_FIRST + 2
const X_ANC_LR = M.DT_TAUGHT4_FIRST + 4

// Probed heights, left then right: input, socket, output.
const HEIGHTS_INPUT = M.DT_TAUGHT2_FIRST
const HEIGHTS_SOCKET = M.DT_TAUGHT2_FIRST + 2
const HEIGHTS_OUTPUT = M.DT_TAUGHT2_FIRST + 4
// What the PLC derives from the tray and reel corners (their pitches): read
// back with them, or the stale value would be pushed at the next sync.
const PITCH_TRAY = M.DT_IO_EXTRA_FIRST
const PITCH_REEL_IN = M.DT_IO_EXTRA_FIRST + 2
const PITCH_REEL_OUT = M.DT_IO_EXTRA_FIRST + 4
// What "Diff" measured, shown beside the Ref. cells and re-read with them.
const N_DIFF = M.DT_TAUGHT3

const SITES = ["A1", "A2", "B1", "B2"]

function pair(first) { return [first, first + 1] }

// One row. `heights` and `offsets` are the first of their pair (undefined
// when the location has none); `reread` lists what Save and the probes read.
function place(name, group, device, cell, kind, code, x, more) {
    var r = { "name": name, "group": group, "device": device, "cell": cell, "kind": kind, "code": code,
              "x": x, "y": x + 1, "diff": false }
    if (more.heights !== undefined) {
        r.lz = more.heights
        r.rz = more.heights + 1
    }
    if (more.offsets !== undefined) {
        r.off_x = more.offsets
        r.off_y = more.offsets + 1
    }
    if (more.diff)
        r.diff = true
    r.reread = more.reread
    return r
}

function sockets() {
    var rows = []
    for (var s = 0; s < SITES.length; ++s) {
        for (var k = 1; k <= M.LOC_SOCKETS_PER_SITE; ++k) {
            var code = s * M.LOC_SOCKETS_PER_SITE + k
            var x = M.DT_SOCKET_XY_FIRST + 2 * (code - 1)
            rows.push(place(SITES[s] + ":S" + k, SITES[s], SITES[s], "S" + k, SOCKET, code, x,
                            { heights: HEIGHTS_SOCKET, reread: pair(x).concat(pair(HEIGHTS_SOCKET)) }))
        }
    }
    return rows
}

// The rows in the order the page shows them; the name is the cell's object name.
const ROWS = [
    place("ref", "Ref.", "Ref.", "Ref.", REF, CODE_REF, X_REF,
          { reread: [N_DIFF].concat(pair(X_REF)) }),
    place("leftNozzle", "Ref.", "Ref.", "Left Nozzle", NOZZLE, CODE_LEFT_NOZZLE, X_LEFT_NOZZLE,
          { offsets: OFFSET_LEFT_NOZZLE, reread: pair(X_LEFT_NOZZLE).concat(pair(OFFSET_LEFT_NOZZLE)) }),
    place("rightNozzle", "Ref.", "Ref.", "Right Nozzle", NOZZLE, CODE_RIGHT_NOZZLE, X_RIGHT_NOZZLE,
          { offsets: OFFSET_RIGHT_NOZZLE, reread: pair(X_RIGHT_NOZZLE).concat(pair(OFFSET_RIGHT_NOZZLE)) }),
    place("nDiff", "Ref.", "Ref.", "N/Diff", REF, CODE_N_DIFF, X_N_DIFF,
          { diff: true, reread: [N_DIFF].concat(pair(X_N_DIFF)) }),
    place("ng", "NG", "NG", "X/Y", IO, CODE_NG, X_NG,
          { heights: HEIGHTS_OUTPUT, reread: pair(X_NG).concat(pair(HEIGHTS_OUTPUT)) }),
    place("reelIn", "Reel", "Reel In", "Cell", IO, CODE_REEL_IN, X_REEL_IN,
          { heights: HEIGHTS_INPUT, reread: pair(X_REEL_IN).concat(pair(HEIGHTS_INPUT), pair(PITCH_REEL_IN)) }),
    place("reelOut", "Reel", "Reel Out", "Cell", IO, CODE_REEL_OUT, X_REEL_OUT,
          { heights: HEIGHTS_OUTPUT, reread: pair(X_REEL_OUT).concat(pair(HEIGHTS_OUTPUT), pair(PITCH_REEL_OUT)) }),
    place("trayUL", "Tray", "Tray", "UL", IO, CODE_TRAY_UL, X_TRAY_UL,
          { heights: HEIGHTS_INPUT, reread: pair(X_TRAY_UL).concat(pair(HEIGHTS_INPUT), pair(PITCH_TRAY)) }),
    place("trayUR", "Tray", "Tray", "UR", IO, CODE_TRAY_UR, X_TRAY_UR,
          { heights: HEIGHTS_INPUT, reread: pair(X_TRAY_UR).concat(pair(HEIGHTS_INPUT), pair(PITCH_TRAY)) }),
    place("trayLR", "Tray", "Tray", "LR", IO, CODE_TRAY_LR, X_TRAY_LR,
          { heights: HEIGHTS_INPUT, reread: pair(X_TRAY_LR).concat(pair(HEIGHTS_INPUT), pair(PITCH_TRAY)) }),
    place("ancUL", "AncTray", "AncTray", "UL", IO, CODE_ANC_UL, X_ANC_UL,
          { reread: pair(X_ANC_UL).concat(pair(PITCH_TRAY)) }),
    place("ancUR", "AncTray", "AncTray", "UR", IO, CODE_ANC_UR, X_ANC_UR,
          { reread: pair(X_ANC_UR).concat(pair(PITCH_TRAY)) }),
    place("ancLR", "AncTray", "AncTray", "LR", IO, CODE_ANC_LR, X_ANC_LR,
          { reread: pair(X_ANC_LR).concat(pair(PITCH_TRAY)) })
].concat(sockets())

// The rows of one group ("Ref.", "NG", "Reel", "Tray", "AncTray", or a site), in order.
function group(name) { return ROWS.filter(function (r) { return r.group === name }) }
