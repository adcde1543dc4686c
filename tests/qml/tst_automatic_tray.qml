import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/PlcMap.js" as M

// The production page's tray panel and the relocation popup on the real
// window; what they write is read from the PLC simulator's transcript.
TestCase {
    id: tc
    name: "AutomaticTray"
    when: windowShown

    WindowRig { id: win }
    AutomaticKit { id: kit; win: win; tc: tc }

    readonly property int rows: M.DT_TRAY_FIRST
    readonly property int cols: M.DT_TRAY_FIRST + 1
    readonly property int pickCol: M.DT_TRAY_FIRST + 2
    readonly property int pickRow: M.DT_TRAY_FIRST + 3
    readonly property int placeCol: M.DT_TRAY_FIRST + 4
    readonly property int placeRow: M.DT_TRAY_FIRST + 5
    readonly property int ancCol: M.DT_TRAY_FIRST + 8
    readonly property int ancRow: M.DT_TRAY_FIRST + 9

    function initTestCase() {
        win.open(tc)
        // The status polling and the service's refresh loop read registers
        // every second (the loop the tray positions too): both off, so every
        // read in the transcript is the page's own.
        tryVerify(function () { return win.window.status_timer.running }, 10000)
        win.action("status")
        verify(!win.window.status_timer.running)
        win.stopService(tc)
    }
    function cleanupTestCase() { win.close(tc) }
    function init() {
        var w = kit.window()
        if (w.reloc.visible)
            w.reloc.close()
        setOption(0)
        tray(4, 5, 1, 2, 0, 1)
        kit.show()
        sim.clear()
    }
    function cleanup() { compare(rig.warning_texts(), [], "QML warnings") }

    // The machine's input/output option as the PLC reports it.
    function setOption(v) {
        kit.plcHolds(M.DT_MACHINE_IO, v)
        compare(kit.window().option, v)
    }
    function tray(r, c, pc, pr, qc, qr) {
        kit.plcHolds(rows, r)
        kit.plcHolds(cols, c)
        kit.plcHolds(pickCol, pc)
        kit.plcHolds(pickRow, pr)
        kit.plcHolds(placeCol, qc)
        kit.plcHolds(placeRow, qr)
    }
    // The cells' colours in index order (one pass over the grid's children).
    function colours(name) {
        var kids = findChild(kit.part(name), "cells").children
        var out = []
        for (var i = 0; i < kids.length; ++i) {
            var n = String(kids[i].objectName)
            if (n.indexOf("cell_") === 0)
                out[parseInt(n.slice(5), 10)] = colourName(kids[i].color)
        }
        return out
    }
    function colourName(c) {
        var names = ["aqua", "black", "green"]
        for (var i = 0; i < names.length; ++i)
            if (Qt.colorEqual(c, names[i]))
                return names[i]
        return String(c)
    }
    function expect(runs) {
        var out = []
        for (var i = 0; i < runs.length; ++i)
            for (var j = 0; j < runs[i][1]; ++j)
                out.push(runs[i][0])
        return out
    }
    function cellText(name, i) { return findChild(findChild(kit.part(name), "cell_" + i), "index").text }

    function test_panel_shown_for_options_data() {
        return [
            { tag: "tray", option: 0, shown: true, anc: false },
            { tag: "tray to tape", option: 1, shown: true, anc: false },
            { tag: "tape to tray", option: 2, shown: true, anc: false },
            { tag: "tape", option: 3, shown: false, anc: false },
            { tag: "tray + ancillary", option: 4, shown: true, anc: true },
        ]
    }
    function test_panel_shown_for_options(data) {
        setOption(data.option)
        compare(kit.part("trayPanel").visible, data.shown)
        compare(kit.part("ancillary").visible, data.anc)
        compare(kit.part("ancillary").title, "Ancillary Tray")
        compare(kit.part("tray").title, "Tray")
    }

    function test_colours_data() {
        return [
            { tag: "option 0", option: 0, tray: [["green", 5], ["black", 6], ["aqua", 9]] },
            { tag: "option 4", option: 4, tray: [["green", 5], ["black", 6], ["aqua", 9]] },
            { tag: "option 1", option: 1, tray: [["black", 11], ["aqua", 9]] },
            { tag: "option 2", option: 2, tray: [["green", 5], ["black", 15]] },
        ]
    }
    // 4 rows, 5 columns; next pick row 2 column 1 (ii 11), next place row 1 column 0 (oi 5).
    function test_colours(data) {
        setOption(data.option)
        tray(4, 5, 1, 2, 0, 1)
        var mark = rig.log_mark()
        kit.reload()
        verify(rig.log_since(mark).indexOf("com.qt.category: row: 4 col: 5 ii: 11 oi: 5") >= 0)
        compare(colours("tray"), expect(data.tray))
        compare(findChild(kit.part("tray"), "cells").columns, 5)
        compare(cellText("tray", 0), String(0 + polaris.cell_start))
        compare(cellText("tray", 19), String(19 + polaris.cell_start))
        var c0 = findChild(findChild(kit.part("tray"), "cells"), "cell_0")
        compare(c0.width, 280 / 5)
    }

    // Every cell's number stays readable on its colour, emptied (black) cells included.
    function test_numbers_readable_data() {
        return [
            { tag: "option 0", option: 0 }, { tag: "option 1", option: 1 },
            { tag: "option 2", option: 2 }, { tag: "option 4", option: 4 },
        ]
    }
    function test_numbers_readable(data) {
        setOption(data.option)
        tray(4, 5, 1, 2, 0, 1)
        kit.plcHolds(ancCol, 2)
        kit.plcHolds(ancRow, 1)
        var grids = data.option === 4 ? ["tray", "ancillary"] : ["tray"]
        for (var g = 0; g < grids.length; ++g) {
            var cells = findChild(kit.part(grids[g]), "cells")
            for (var i = 0; i < 20; ++i) {
                var cell = findChild(cells, "cell_" + i)
                var number = findChild(cell, "index")
                verify(!Qt.colorEqual(number.color, cell.color), grids[g] + " cell " + i + " drawn in its own colour " + cell.color)
            }
        }
    }

    function test_colours_follow_the_registers() {
        compare(colours("tray"), expect([["green", 5], ["black", 6], ["aqua", 9]]))
        kit.plcHolds(pickCol, 3)          // ii 13
        compare(colours("tray"), expect([["green", 5], ["black", 8], ["aqua", 7]]))
        kit.plcHolds(placeRow, 3)         // oi 15 beyond ii: place over pick
        compare(colours("tray"), expect([["green", 13], ["aqua", 7]]))
        kit.plcHolds(cols, 4)             // 16 cells: ii 2*4+3 = 11, oi 3*4+0 = 12
        compare(colours("tray"), expect([["green", 11], ["aqua", 5]]))
        compare(findChild(kit.part("tray"), "cells").columns, 4)
        kit.plcHolds(pickRow, 9)          // ii beyond the tray
        compare(colours("tray"), expect([["green", 12], ["black", 4]]))
    }

    function test_new_option_repaints() {
        compare(colours("tray"), expect([["green", 5], ["black", 6], ["aqua", 9]]))
        setOption(1)
        compare(colours("tray"), expect([["black", 11], ["aqua", 9]]))
        setOption(2)
        compare(colours("tray"), expect([["green", 5], ["black", 15]]))
    }

    function test_ancillary_colours() {
        setOption(4)
        kit.plcHolds(ancCol, 2)
        kit.plcHolds(ancRow, 1)           // ii 7
        compare(colours("ancillary"), expect([["black", 7], ["aqua", 13]]))
        kit.plcHolds(ancRow, 3)           // ii 17
        compare(colours("ancillary"), expect([["black", 17], ["aqua", 3]]))
        kit.plcHolds(rows, 5)             // the same layout as the main tray
        compare(colours("ancillary").length, 25)
    }

    function test_stray_sizes_data() {
        return [
            { tag: "30000 rows", r: 30000, c: 5, drawn: false, text: true },
            { tag: "41 columns", r: 4, c: 41, drawn: false, text: true },
            { tag: "negative", r: -3, c: 5, drawn: false, text: true },
            { tag: "0 rows", r: 0, c: 5, drawn: true, text: false },
            { tag: "40 x 40", r: 40, c: 40, drawn: true, text: false },
            { tag: "1 x 1", r: 1, c: 1, drawn: true, text: false },
        ]
    }
    function test_stray_sizes(data) {
        setOption(4)
        kit.plcHolds(rows, data.r)
        kit.plcHolds(cols, data.c)
        var n = data.drawn ? data.r * data.c : 0
        for (var g = 0; g < 2; ++g) {
            var name = g ? "ancillary" : "tray"
            compare(colours(name).length, n, name)
            compare(findChild(kit.part(name), "notDrawn").visible, data.text, name)
        }
        if (data.text)
            verify(findChild(kit.part("tray"), "notDrawn").text.indexOf(String(data.r)) >= 0)
        kit.reload()
        compare(colours("tray").length, n, "a new page keeps the guard")
    }

    function test_fields_and_apply() {
        compare(kit.part("rows").text, "4")
        compare(kit.part("cols").text, "5")
        compare(kit.part("rows").width, 50)
        kit.part("cols").forceActiveFocus()
        compare(kit.part("cols").selectedText, "5", "all text selected on focus")
        kit.part("rows").text = "8"
        kit.part("cols").text = "12"
        mouseClick(kit.part("apply"))
        compare(kit.writes(), ["WD D32580=8", "WD D32581=12"])
        compare(plc.get_DD(rows), 8)
        compare(colours("tray").length, 96, "the grid follows the new size")
        compare(sim.word("DT", cols), 12)
    }

    function test_apply_needs_good_fields_data() {
        return [
            { tag: "empty rows", r: "", c: "5" },
            { tag: "3 rows", r: "3", c: "5" },
            { tag: "41 columns", r: "4", c: "41" },
            { tag: "empty columns", r: "10", c: "" },
        ]
    }
    function test_apply_needs_good_fields(data) {
        kit.part("rows").text = data.r
        kit.part("cols").text = data.c
        compare(kit.part("apply").enabled, false)
        mouseClick(kit.part("apply"))
        compare(kit.writes(), [])
        kit.part("rows").text = "4"
        kit.part("cols").text = "40"
        compare(kit.part("apply").enabled, true)
    }

    function test_stored_size_outside_the_fields_range() {
        kit.plcHolds(rows, 30000)
        kit.reload()
        compare(kit.part("rows").text, "30000", "shown as stored")
        compare(kit.part("apply").enabled, false, "and never written back as it is")
    }

    // Nothing of the page falls outside the 1024 x 768 window, nor do the
    // sockets run under the counters, in the widest and tallest cases.
    function test_layout_fits_the_window_data() {
        return [
            { tag: "S4 tray", mode: "S4", option: 0, r: 4, c: 5 },
            { tag: "S8 ancillary 40 x 40", mode: "S8", option: 4, r: 40, c: 40, shot: "automatic_s8_ancillary" },
            { tag: "S8 tape", mode: "S8", option: 3, r: 4, c: 5 },
        ]
    }
    function test_layout_fits_the_window(data) {
        meat.mode = data.mode
        setOption(data.option)
        kit.plcHolds(rows, data.r)
        kit.plcHolds(cols, data.c)
        kit.reload()
        kit.settle(kit.part("ratio"))
        kit.settle(findChild(kit.part("tray"), "cells"))
        var w = kit.window()
        var inside = function (name) {
            var it = kit.part(name)
            var r = it.mapToItem(null, 0, 0)
            return r.x >= 0 && r.y >= 0 && r.x + it.width * (name === "sockets" ? it.scale : 1) <= w.width + 0.5
                && r.y + it.height * (name === "sockets" ? it.scale : 1) <= w.height + 0.5
        }
        var names = ["start", "stop", "messageBox", "sockets", "legend", "conf", "qty", "update", "job", "ratio"]
        if (data.option !== 3)
            names.push("tray", "apply", "reloc")
        if (data.option === 4)
            names.push("ancillary")
        for (var i = 0; i < names.length; ++i)
            verify(inside(names[i]), names[i] + " inside the window")
        var sockets = kit.part("sockets")
        verify(sockets.mapToItem(null, 0, 0).x + sockets.width * sockets.scale <= kit.part("filler").mapToItem(null, 0, 0).x,
               "the sockets end before the band")
        if (data.shot)
            win.shot(tc, data.shot)
        meat.mode = "S4"
    }

    // ---- relocation popup

    function openReloc() {
        mouseClick(kit.part("reset"))
        verify(kit.part("reloc").enabled)
        sim.clear()
        mouseClick(kit.part("reloc"))
        var p = kit.window().reloc
        tryCompare(p, "opened", true, 5000)
        return p
    }
    function field(p, name) { return findChild(p, name) }

    function test_reloc_opens_with_fresh_positions() {
        kit.plcHolds(pickRow, 2)
        kit.plcHolds(pickCol, 1)
        kit.plcHolds(placeRow, 1)
        kit.plcHolds(placeCol, 0)
        sim.set("DT", pickRow, 3)             // the PLC has moved on since the last read
        var mark = rig.log_mark()
        var p = openReloc()
        verify(rig.log_since(mark).indexOf("com.qt.category: relocation dialog opened") >= 0)
        verify(kit.inOrder(sim.requests(), ["RD D32582", "RD D32583", "RD D32584", "RD D32585"]), sim.requests())
        verify(sim.requests().indexOf("RD D32588") < 0, "no ancillary tray in option 0")
        compare(field(p, "pickRow").text, "3")
        compare(field(p, "pickCol").text, "1")
        compare(field(p, "placeRow").text, "1", "the place fields keep their own registers")
        compare(field(p, "placeCol").text, "0")
        compare(findChild(p, "ancillaryBox").visible, false)
        // While open, the pick position carries the place position along.
        field(p, "pickRow").text = "6"
        compare(field(p, "placeRow").text, "6")
        field(p, "pickCol").text = "7"
        compare(field(p, "placeCol").text, "7")
        mouseClick(findChild(p, "cancel"))
        tryCompare(p, "visible", false, 5000)
        compare(kit.writes(), [], "Cancel writes nothing")
        verify(rig.log_since(mark).indexOf("com.qt.category: closed") >= 0)
    }

    function test_reloc_ok_writes_in_order() {
        kit.plcHolds(cols, 10)
        var p = openReloc()
        field(p, "pickRow").text = "3"
        field(p, "pickCol").text = "4"
        field(p, "placeRow").text = "2"
        field(p, "placeCol").text = "9"
        sim.clear()
        mouseClick(findChild(p, "ok"))
        tryCompare(p, "visible", false, 5000)
        compare(kit.writes(), ["WD D32583=3", "WD D32582=4", "WD D32585=2", "WD D32584=9",
                               "WD D1001=34", "WD D1008=29", "WCS R05051", "WCS R05050"])
        var ops = sim.requests()
        var on = ops.indexOf("WCS R05051"), off = ops.indexOf("WCS R05050")
        verify(kit.inOrder(ops.slice(on, off), ["RD D32582", "RD D32583", "RD D32584", "RD D32585", "RD D32588", "RD D32589"]),
               "re-read between the pulse's edges: " + ops.slice(on, off))
        compare(sim.word("DT", M.DT_TRAY_PICK), 34)
    }

    function test_reloc_ancillary() {
        setOption(4)
        kit.plcHolds(cols, 6)
        kit.plcHolds(ancRow, 2)
        kit.plcHolds(ancCol, 5)
        var p = openReloc()
        verify(kit.inOrder(sim.requests(), ["RD D32588", "RD D32589"]))
        compare(findChild(p, "ancillaryBox").visible, true)
        compare(field(p, "ancRow").text, "2")
        compare(field(p, "ancCol").text, "5")
        field(p, "pickRow").text = "1"
        field(p, "pickCol").text = "2"
        field(p, "ancRow").text = "3"
        field(p, "ancCol").text = "4"
        sim.clear()
        mouseClick(findChild(p, "ok"))
        compare(kit.writes(), ["WD D32583=1", "WD D32582=2", "WD D32585=1", "WD D32584=2", "WD D1001=8", "WD D1008=8",
                               "WD D32589=3", "WD D32588=4", "WD D1004=22", "WCS R05051", "WCS R05050"])
    }

    function test_reloc_ok_needs_good_fields_data() {
        return [
            { tag: "empty pick row", name: "pickRow", text: "" },
            { tag: "101 place column", name: "placeCol", text: "101" },
            { tag: "empty ancillary column", name: "ancCol", text: "", option: 4 },
        ]
    }
    function test_reloc_ok_needs_good_fields(data) {
        if (data.option)
            setOption(data.option)
        var p = openReloc()
        verify(findChild(p, "ok").enabled)
        field(p, data.name).text = data.text
        compare(findChild(p, "ok").enabled, false)
        mouseClick(findChild(p, "ok"))
        compare(kit.writes(), [])
        mouseClick(findChild(p, "cancel"))
        tryCompare(p, "visible", false, 5000)
    }

    // A run the PLC starts after Reset ends the relocation: Reloc disabled,
    // and an open popup's Ok with it.
    function test_reloc_disabled_while_running() {
        var p = openReloc()
        verify(findChild(p, "ok").enabled)
        kit.plcRelay(M.WR_CONTROL, M.BIT_RUN, true)
        compare(findChild(p, "ok").enabled, false, "Ok while the PLC runs")
        compare(findChild(p, "relocMessage").text, "The machine is running: stop it before relocating.")
        mouseClick(findChild(p, "ok"))
        compare(kit.writes(), [])
        mouseClick(findChild(p, "cancel"))
        tryCompare(p, "visible", false, 5000)
        compare(kit.part("reloc").enabled, false, "Reloc while the PLC runs")
        kit.plcRelay(M.WR_CONTROL, M.BIT_RUN, false)
        compare(kit.part("reloc").enabled, false, "the run ended the Reset's permission")
        mouseClick(kit.part("reset"))
        verify(kit.part("reloc").enabled, "a new Reset gives it back")
    }

    // Only cells of the tray (4 rows, 5 columns here): rows 0-3, columns 0-4.
    function test_reloc_fields_accept_cells_of_the_tray_data() {
        return [
            { tag: "last row", name: "placeRow", text: "3", ok: true },
            { tag: "row past the tray", name: "placeRow", text: "4", ok: false },
            { tag: "last column", name: "pickCol", text: "4", ok: true },
            { tag: "column past the tray", name: "pickCol", text: "5", ok: false },
            { tag: "first row", name: "pickRow", text: "0", ok: true },
            { tag: "below the first row", name: "pickRow", text: "-1", ok: false },
            { tag: "100 on a 4-row tray", name: "placeRow", text: "100", ok: false },
        ]
    }
    function test_reloc_fields_accept_cells_of_the_tray(data) {
        var p = openReloc()
        var f = field(p, data.name)
        f.forceActiveFocus()
        compare(f.selectedText, f.text, "all text selected on focus")
        compare(f.font.pixelSize, 18)
        f.text = data.text
        compare(f.acceptable, data.ok)
        compare(findChild(p, "ok").enabled, data.ok)
        sim.clear()
        mouseClick(findChild(p, "ok"))
        if (data.ok) {
            tryCompare(p, "visible", false, 5000)
            verify(kit.writes().length > 0)
        } else {
            compare(kit.writes(), [], "nothing written")
            mouseClick(findChild(p, "cancel"))
            tryCompare(p, "visible", false, 5000)
        }
    }
}
