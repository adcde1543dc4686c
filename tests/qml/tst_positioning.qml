import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/PlcMap.js" as M

// The teaching page on the real window: cells, the command bar, the groups
// shown by the machine's option, and the cell lists handed to the alignment.
TestCase {
    id: tc
    name: "Positioning"
    when: windowShown

    WindowRig { id: win }
    TeachKit { id: kit }

    property var w: null
    property var page: null
    property var kvcv

    SignalSpy { id: calcSpy; target: calc; signalName: "Calc" }
    SignalSpy { id: calcDone; target: calc; signalName: "done" }
    SignalSpy { id: calcError; target: calc; signalName: "errorFound" }

    function init() {
        page = win.open(tc)
        w = win.window
        kit.settle(w)
        // No site traffic between the requests under test: the service that
        // the push started has done its start-up reads and is stopped again.
        tryVerify(function () { return w.srv_running }, 10000, "service started after the push")
        w.actions.srv_stop.trigger()
        tryVerify(function () { return !w.srv_running }, 10000, "service stopped")
        w.status_timer.running = false
        kvcv = rig.db_get_g("CONF", "kvcv")
        calcSpy.clear()
        calcDone.clear()
        calcError.clear()
        sim.clear()
    }
    function cleanup() {
        meat.mode = "S4"
        rig.db_set_g("CONF", "kvcv", kvcv)
        win.close(tc)
    }

    function item(name) { return kit.reveal(findChild(page, name)) }
    // Register traffic only: location and step writes, register reads, contacts.
    function ops() { return kit.ops() }
    // A socket cell is pressed on its site's tab.
    function press(cell) {
        var site = ["A1", "A2", "B1", "B2"].indexOf(cell.device)
        if (site >= 0)
            mouseClick(item("siteTabs").itemAt(site))
        mouseClick(kit.reveal(cell.btn))
    }
    function enables() {
        return [w.xy_enabled, w.probe_left_enabled, w.probe_right_enabled, w.probe_error_enabled]
    }
    function bar() {
        return [item("save").enabled, item("probeLeft").enabled, item("probeRight").enabled, item("diff").enabled]
    }
    function reads(list) { return list.map(function (a) { return "RD D" + a }) }
    function wait_for(op, ms) {
        tryVerify(function () { return ops().indexOf(op) >= 0 }, ms || 10000, op)
    }

    function test_tray_ul_then_save() {
        var cell = item("trayUL")
        compare(cell.btn.text, "Tray : UL")
        press(cell)
        compare(enables(), [true, true, true, false])
        compare(bar(), [true, true, true, false])
        verify(Qt.colorEqual(cell.btn.background.color, "magenta"), "magenta")
        mouseClick(item("save"))
        var tail = ["RD D100", "RD D102", "RD D104"].concat(reads([32470, 32471, 32490, 32491, 32570, 32571]))
        wait_for("RD D32571")
        compare(ops(), ["WD D1=41", "WD D1=-3"].concat(tail))
        compare(enables(), [false, false, false, false])
        compare(bar(), [false, false, false, false])
        verify(Qt.colorEqual(cell.btn.background.color, "#e0e0e0"), "#e0e0e0")
    }

    function test_enables_by_cell_data() {
        return [
            { tag: "Ref.", cell: "ref", code: 46, label: "Ref.", bar: [true, false, false, false] },
            { tag: "Left Nozzle", cell: "leftNozzle", code: 47, label: "Left Nozzle", bar: [true, false, false, false] },
            { tag: "Right Nozzle", cell: "rightNozzle", code: 48, label: "Right Nozzle", bar: [true, false, false, false] },
            { tag: "N/Diff", cell: "nDiff", code: 53, label: "N/Diff", bar: [true, false, false, true] },
            { tag: "NG", cell: "ng", code: 49, label: "NG : X/Y", bar: [true, true, true, false] },
            { tag: "Tray UR", cell: "trayUR", code: 42, label: "Tray : UR", bar: [true, true, true, false] },
            { tag: "Tray LR", cell: "trayLR", code: 43, label: "Tray : LR", bar: [true, true, true, false] },
            { tag: "socket", cell: "A2:S3", code: 11, label: "2 : S3", bar: [true, true, true, false] }
        ]
    }
    function test_enables_by_cell(data) {
        var cell = item(data.cell)
        compare(cell.btn.text, data.label)
        press(cell)
        compare(bar(), data.bar)
        compare(ops().filter(function (o) { return o.indexOf("WD D1=") === 0 }), ["WD D1=" + data.code])
    }

    function test_another_cell_moves_the_selection() {
        press(item("nDiff"))
        press(item("trayUL"))
        verify(Qt.colorEqual(item("nDiff").btn.background.color, "#e0e0e0"), "#e0e0e0")
        verify(Qt.colorEqual(item("trayUL").btn.background.color, "magenta"), "magenta")
        compare(bar(), [true, true, true, false])
        compare(w.active_addrs, [32470, 32471, 32490, 32491, 32570, 32571])
    }

    // The selection is the window's: a page created again (F5, or the end
    // of a Connect) shows the same cell selected.
    function test_selection_outlives_a_reload() {
        press(item("trayUR"))
        keyClick(Qt.Key_F5)
        tryVerify(function () { return win.page() !== page && win.page() !== null && w.page_loader.status === 1 }, 10000, "page created again")
        page = win.page()
        var cell = item("trayUR")
        verify(Qt.colorEqual(cell.btn.background.color, "magenta"), "still drawn selected")
        verify(!Qt.colorEqual(item("trayUL").btn.background.color, "magenta"))
        compare(bar(), [true, true, true, false])
    }

    function test_probes_keep_the_selection_data() {
        return [{ tag: "left", button: "probeLeft", code: -1 }, { tag: "right", button: "probeRight", code: -2 }]
    }
    function test_probes_keep_the_selection(data) {
        press(item("A1:S2"))
        mouseClick(item(data.button))
        wait_for("RD D32493")
        compare(ops(), ["WD D1=2", "WD D1=" + data.code, "RD D100", "RD D102", "RD D104"].concat(reads([32502, 32503, 32492, 32493])))
        compare(bar(), [true, true, true, false])
    }

    function entries() { return w.error_popup.items() }
    function has_entry(text) {
        verify(entries().some(function (e) { return e.title === "Machine" && e.text === text }), JSON.stringify(entries()))
    }
    // A refused request closes the port; the PLC layer reports why.
    function cause_shown() {
        tryVerify(function () { return entries().some(function (e) { return e.title === "Machine" && e.text === "bad ack." }) },
                  5000, "the cause in the error popup")
    }

    // With the port closed no location, Save or probe can be pressed; the
    // selection waits for the port.
    function test_commands_disabled_while_the_port_is_closed() {
        var cells = ["ref", "leftNozzle", "nDiff", "ng", "trayUL", "A1:S1"]
        press(item("nDiff"))
        compare(bar(), [true, false, false, true])
        plc.closePlc()
        tryVerify(function () { return !plc.active }, 10000, "port closed")
        compare(bar(), [false, false, false, false])
        compare(cells.filter(function (n) { return item(n).btn.enabled }), [])
        compare(enables(), [true, false, false, true], "the selection stays")
        plc.openPlc(wd.serial_port)
        tryVerify(function () { return plc.active }, 10000, "port open")
        compare(bar(), [true, false, false, true])
        compare(cells.filter(function (n) { return item(n).btn.enabled }), cells)
        tryVerify(function () { return !w.sync_popup.visible }, 20000, "the push after opening ended")
    }

    function test_refused_location_selects_nothing() {
        var cell = item("trayUL")
        sim.fault("error", "WD", M.DT_LOCATION)
        press(cell)
        compare(ops(), ["WD D1=41"])
        has_entry("Tray : UL: the location was not selected.")
        cause_shown()
        compare(enables(), [false, false, false, false])
        verify(!Qt.colorEqual(cell.btn.background.color, "magenta"), "not shown as selected")
    }

    // A refused Save or probe re-reads nothing and keeps the selection, so
    // the numbers shown are never taken for stored ones.
    function test_refused_command_keeps_the_selection_data() {
        return [
            { tag: "Save", button: "save", code: -3, text: "Save: the position was not stored." },
            { tag: "Probe/Left", button: "probeLeft", code: -1, text: "Probe/Left: the height was not probed." },
            { tag: "Probe/Right", button: "probeRight", code: -2, text: "Probe/Right: the height was not probed." }
        ]
    }
    function test_refused_command_keeps_the_selection(data) {
        var cell = item("A1:S2")
        press(cell)
        sim.fault("error", "WD", M.DT_LOCATION)
        mouseClick(item(data.button))
        has_entry(data.text)
        cause_shown()
        verify(rig.settle(), "no re-read task left")
        compare(ops(), ["WD D1=2", "WD D1=" + data.code])
        compare(enables(), [true, true, true, false])
        compare(w.active_addrs, [32502, 32503, 32492, 32493])
        verify(Qt.colorEqual(cell.btn.background.color, "magenta"), "still selected")
    }

    function test_refused_diff_says_so() {
        press(item("nDiff"))
        sim.fault("error", "WCS", M.WR_ND)
        sim.clear()
        mouseClick(item("diff"))
        compare(ops(), ["WCS R00131"])
        has_entry("Diff: the measurement was not started.")
        cause_shown()
    }

    function test_diff_sets_r1_3_and_reads_nothing() {
        var box = item("nDiffValue")
        sim.set("DT", 32499, 0)
        plc.update_DD(32499)
        compare(box.text, "0")
        press(item("nDiff"))
        sim.clear()
        sim.set("DT", 32499, 17)    // what the PLC measures
        mouseClick(item("diff"))
        compare(ops(), ["WCS R00131"])
        compare(box.text, "0", "the box waits for the next read")
        plc.update_DD(32499)
        compare(box.text, "17")
        compare(bar(), [true, false, false, true])
    }

    function test_cells_follow_their_registers() {
        sim.set("DT", 32490, 321)
        sim.set("DT", 32471, -45)
        plc.update_DD(32490)
        plc.update_DD(32471)
        for (var n of ["trayUL", "trayUR", "trayLR"])
            compare(item(n).values[2], 321, n + " left height")
        compare(item("trayUL").values[1], -45)
        compare(item("trayUR").values[1], plc.get_DD(32473))
        // A cell without height registers shows 0 there.
        compare(item("ancUL").values.slice(2), [0, 0])
    }

    function test_socket_cells_codes_and_registers() {
        var sites = ["A1", "A2", "B1", "B2"]
        for (var s = 0; s < 4; ++s) {
            for (var k = 1; k <= 8; ++k) {
                var cell = item(sites[s] + ":S" + k)
                var code = s * 8 + k
                verify(cell, sites[s] + ":S" + k)
                compare(cell.code, code)
                compare(cell.btn.text, (s + 1) + " : S" + k)
                compare(cell.x_addr, 32500 + 2 * (code - 1))
                compare(cell.y_addr, 32501 + 2 * (code - 1))
                compare([cell.lz_addr, cell.rz_addr], [32492, 32493])
                compare(cell.active_addresses, [cell.x_addr, cell.y_addr, 32492, 32493])
            }
        }
    }

    function test_grid_follows_the_mode_data() {
        return [
            { tag: "S1", shown: [1], columns: 2 },
            { tag: "S4", shown: [1, 2, 3, 4], columns: 2 },
            { tag: "S8", shown: [1, 2, 3, 4, 5, 6, 7, 8], columns: 4 },
            { tag: "S2", shown: [], columns: 2 }
        ]
    }
    function test_grid_follows_the_mode(data) {
        meat.mode = data.tag
        mouseClick(item("siteTabs").itemAt(2))
        var shown = []
        for (var k = 1; k <= 8; ++k)
            if (item("B1:S" + k).visible)
                shown.push(k)
        compare(shown, data.shown)
        compare(item("B1:S1").parent.columns, data.columns)
    }

    function test_tabs_show_the_sites() {
        var tabs = item("siteTabs")
        compare(tabs.count, 4)
        var names = []
        for (var i = 0; i < 4; ++i) {
            names.push(tabs.itemAt(i).text)
            compare(tabs.itemAt(i).width, 80)
        }
        compare(names, ["P1", "P2", "P3", "P4"])
        mouseClick(tabs.itemAt(2))
        verify(item("siteB1").visible)
        verify(!item("siteA1").visible)
    }

    function sent_cells() {
        compare(calcSpy.count, 1, "one cell list")
        return JSON.parse(calcSpy.signalArguments[0][0])
    }
    function names_codes(cells) {
        return cells.map(function (c) { return c.name + "=" + c.code })
    }
    // The alignment runs on what it was given; a missing vision service ends it at once.
    function stop_alignment() {
        tryVerify(function () { return calcDone.count + calcError.count > 0 }, 20000, "alignment ended")
    }

    function test_assist_all_in_s4() {
        meat.mode = "S4"
        rig.db_set_g("CONF", "kvcv", "127.0.0.1:1")
        mouseClick(item("assistAll"))
        var cells = sent_cells()
        compare(cells.length, 16)
        var expected = []
        var sites = ["A1", "A2", "B1", "B2"]
        for (var s = 0; s < 4; ++s)
            for (var k = 1; k <= 4; ++k)
                expected.push(sites[s] + ":S" + k + "=" + (s * 8 + k))
        compare(names_codes(cells), expected)
        compare(Object.keys(cells[0]).sort(), ["code", "name"])
        stop_alignment()
    }

    function test_site_assist_data() {
        return [
            { tag: "A2 in S1", mode: "S1", tab: 1, cells: ["A2:S1=9"] },
            { tag: "B2 in S4", mode: "S4", tab: 3, cells: ["B2:S1=25", "B2:S2=26", "B2:S3=27", "B2:S4=28"] },
            { tag: "A1 in S8", mode: "S8", tab: 0, cells: ["A1:S1=1", "A1:S2=2", "A1:S3=3", "A1:S4=4", "A1:S5=5", "A1:S6=6", "A1:S7=7", "A1:S8=8"] },
            { tag: "unknown mode", mode: "S3", tab: 0, cells: [] }
        ]
    }
    function test_site_assist(data) {
        meat.mode = data.mode
        rig.db_set_g("CONF", "kvcv", "127.0.0.1:1")
        var tabs = item("siteTabs")
        mouseClick(tabs.itemAt(data.tab))
        var site = ["A1", "A2", "B1", "B2"][data.tab]
        mouseClick(kit.reveal(findChild(item("site" + site), "siteAssist")))
        compare(names_codes(sent_cells()), data.cells)
        stop_alignment()
    }

    function test_socket_assist_sends_that_socket() {
        rig.db_set_g("CONF", "kvcv", "127.0.0.1:1")
        mouseClick(kit.reveal(findChild(item("A1:S3"), "assistButton")))
        compare(names_codes(sent_cells()), ["A1:S3=3"])
        stop_alignment()
    }

    function test_groups_by_option_data() {
        return [
            { tag: "0 tray", option: 0, shown: [false, true, false] },
            { tag: "1 tray to tape", option: 1, shown: [true, true, false] },
            { tag: "2 tape to tray", option: 2, shown: [true, true, false] },
            { tag: "3 tape", option: 3, shown: [true, false, false] },
            { tag: "4 ancillary tray", option: 4, shown: [false, true, true] }
        ]
    }
    function test_groups_by_option(data) {
        sim.set("DT", M.DT_MACHINE_IO, data.option)
        plc.update_DD(M.DT_MACHINE_IO)
        compare(w.option, data.option)
        compare([item("reelGroup").visible, item("trayGroup").visible, item("ancTrayGroup").visible], data.shown)
        sim.set("DT", M.DT_MACHINE_IO, 0)
        plc.update_DD(M.DT_MACHINE_IO)
    }

    // Nothing of the left pane is cut at its right edge, in any mode or option.
    function test_left_pane_fits_its_width_data() {
        return [
            { tag: "S1 tray", mode: "S1", option: 0 }, { tag: "S4 tape", mode: "S4", option: 3 },
            { tag: "S8 ancillary tray", mode: "S8", option: 4 }, { tag: "S8 tray to tape", mode: "S8", option: 1 }
        ]
    }
    function test_left_pane_fits_its_width(data) {
        meat.mode = data.mode
        sim.set("DT", M.DT_MACHINE_IO, data.option)
        plc.update_DD(M.DT_MACHINE_IO)
        var left = findChild(page, "leftPane")
        var places = findChild(page, "placesPane")
        // The camera and the command bar stand in the left column, the locations scroll below them.
        var fixed = ["vision", "commandBar"]
        var names = fixed.concat(["devices", "assistAll", "ref", "nDiffBox", "ng", "reelOut", "trayLR", "ancLR",
                                  "A1:S8", "A1:S4", "siteA1", "siteAssist"])
        waitForRendering(left)
        for (var i = 0; i < names.length; ++i) {
            var it = findChild(page, names[i])
            if (!it.visible)
                continue
            var pane = fixed.indexOf(names[i]) >= 0 ? left : places
            var room = pane === left ? left.width : places.availableWidth
            var right = it.mapToItem(pane, it.width, 0).x
            verify(right <= room, names[i] + " ends at " + right + " of " + room)
        }
        sim.set("DT", M.DT_MACHINE_IO, 0)
        plc.update_DD(M.DT_MACHINE_IO)
    }

    // Jogging is done watching the camera: whichever group the operator
    // works in, its location buttons, the command bar and the whole camera
    // view are in sight together in the 1024 x 768 window.
    function test_camera_and_each_group_in_sight_data() {
        return [
            { tag: "Devices S8", mode: "S8", option: 0, group: "devices",
              cells: ["A1:S1", "A1:S2", "A1:S3", "A1:S4", "A1:S5", "A1:S6", "A1:S7", "A1:S8"] },
            { tag: "Devices S4", mode: "S4", option: 0, group: "devices", cells: ["A1:S1", "A1:S2", "A1:S3", "A1:S4"] },
            { tag: "Ref. and NG", mode: "S4", option: 0, group: "refGroup", cells: ["ref", "leftNozzle", "rightNozzle", "nDiff", "ng"] },
            { tag: "Reel", mode: "S4", option: 3, group: "reelGroup", cells: ["reelIn", "reelOut"] },
            { tag: "Tray", mode: "S4", option: 0, group: "trayGroup", cells: ["trayUL", "trayUR", "trayLR"] },
            { tag: "AncTray", mode: "S8", option: 4, group: "ancTrayGroup", cells: ["ancUL", "ancUR", "ancLR"] }
        ]
    }
    function test_camera_and_each_group_in_sight(data) {
        compare([w.width, w.height], [1024, 768])
        meat.mode = data.mode
        sim.set("DT", M.DT_MACHINE_IO, data.option)
        plc.update_DD(M.DT_MACHINE_IO)
        var places = findChild(page, "placesPane")
        waitForRendering(places)
        item(data.group)
        var root = w.contentItem
        var inside = function (it, box) {
            var p = it.mapToItem(box, 0, 0)
            return p.x >= 0 && p.y >= 0 && p.x + it.width <= box.width + 0.5 && p.y + it.height <= box.height + 0.5
        }
        var camera = findChild(page, "camera")
        verify(inside(camera, root), "the whole camera view in the window")
        verify(inside(findChild(page, "commandBar"), root), "the command bar in the window")
        // Each cell whole: its button and its numbers.
        for (var i = 0; i < data.cells.length; ++i) {
            var cell = findChild(page, data.cells[i])
            verify(cell.visible && cell.btn.visible, data.cells[i])
            var at = cell.mapToItem(root, 0, 0)
            verify(inside(cell, places) && inside(cell, root),
                   data.cells[i] + " at " + at.x + "," + at.y + " " + cell.width + "x" + cell.height + " in sight with the camera")
        }
        win.shot(tc, "teaching_" + data.group + "_" + data.mode)
        sim.set("DT", M.DT_MACHINE_IO, 0)
        plc.update_DD(M.DT_MACHINE_IO)
    }

    function test_page_starts_the_camera() {
        eye.stop()
        tryVerify(function () { return sim.camera("state").indexOf("acquiring=0") >= 0 }, 10000, "camera stopped")
        win.show("automatic", tc)
        page = win.show("position", tc)
        tryVerify(function () { return sim.camera("state").indexOf("acquiring=1") >= 0 }, 10000, "camera started by the page")
    }
}
