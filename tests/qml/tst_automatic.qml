import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/PlcMap.js" as M

// The production page on the real window: buttons and run state, messages,
// sockets, counters, ratio and units per hour.
TestCase {
    id: tc
    name: "AutomaticPage"
    when: windowShown

    WindowRig { id: win }
    AutomaticKit { id: kit; win: win; tc: tc }

    readonly property string ready: "Ready"
    readonly property string useConnect: "Use [Connect] to enable [Start]."

    function initTestCase() { win.open(tc) }
    function cleanupTestCase() { win.close(tc) }

    // Idle machine, nothing connected, a fresh page for every test.
    function init() {
        if (plc.get_SR(M.WR_CONTROL, M.BIT_RUN))
            plc.set_SR(M.WR_CONTROL, M.BIT_RUN, false)
        kit.window().connected = false
        meat.mode = "S4"
        kit.show()
        sim.clear()
    }
    function cleanup() { compare(rig.warning_texts(), [], "QML warnings") }

    function test_creation_idle_and_messages() {
        // A 6 x 8 tray in the image: both fields hold numbers they accept.
        kit.plcHolds(M.DT_TRAY_FIRST, 6)
        kit.plcHolds(M.DT_TRAY_FIRST + 1, 8)
        var p = kit.reload()
        compare(kit.textOf("message"), useConnect)
        compare(kit.part("start").enabled, false, "no Start before Connect")
        compare(kit.part("stop").enabled, false)
        compare(kit.part("cleanup").enabled, true)
        compare(kit.part("reset").enabled, true)
        compare(kit.part("apply").enabled, true)
        compare(kit.part("reloc").enabled, false)
        compare(kit.part("uphTimer").running, false)
        kit.window().connected = true
        compare(kit.textOf("message"), ready)
        compare(kit.part("start").enabled, true, "Start follows connected")
        kit.window().connected = false
        compare(kit.part("start").enabled, false)
        compare(p.can_reloc, false)
    }

    // Apply only with both fields in 4..40; a tray outside shows as it is.
    function test_apply_needs_a_tray_of_4_to_40_data() {
        return [
            { tag: "4 x 40", rows: 4, cols: 40, ok: true },
            { tag: "0 x 5", rows: 0, cols: 5, ok: false },
            { tag: "6 x 41", rows: 6, cols: 41, ok: false },
        ]
    }
    function test_apply_needs_a_tray_of_4_to_40(data) {
        kit.plcHolds(M.DT_TRAY_FIRST, data.rows)
        kit.plcHolds(M.DT_TRAY_FIRST + 1, data.cols)
        kit.reload()
        compare(kit.part("rows").text, String(data.rows))
        compare(kit.part("cols").text, String(data.cols))
        compare(kit.part("apply").enabled, data.ok)
    }

    // The page's own connections: a real Connect and a failed one.
    function test_start_follows_connect_until_first_run_change() {
        verify(sim.set_programmers_listening(true))
        kit.window().actions["connect"].trigger()
        compare(kit.part("start").enabled, true, "Connect enables Start")
        tryVerify(function () { return !kit.window().connect_popup.visible }, 20000, "connect sequence ended")
        verify(sim.set_programmers_listening(false))
        kit.window().actions["connect"].trigger()
        tryCompare(kit.window(), "connected", false, 20000, "failed contact clears connected")
        compare(kit.part("start").enabled, false, "a failed contact disables Start again")
        tryVerify(function () { return !kit.window().connect_popup.visible }, 20000)
        kit.window().error_popup.close()
        verify(sim.set_programmers_listening(true))

        // After the first run-state change Start follows R 50.1 alone.
        kit.window().connected = true
        mouseClick(kit.part("start"))
        mouseClick(kit.part("stop"))
        kit.window().connected = false
        compare(kit.part("start").enabled, true, "not connected, yet Start follows R 50.1 now")
    }

    function test_opened_while_running() {
        kit.plcRelay(M.WR_CONTROL, M.BIT_RUN, true)
        verify(plc.get_SR(M.WR_CONTROL, M.BIT_RUN))
        kit.window().connected = true
        kit.reload()
        compare(kit.part("start").enabled, false)
        compare(kit.part("cleanup").enabled, false)
        compare(kit.part("reset").enabled, false)
        compare(kit.part("apply").enabled, false)
        compare(kit.part("stop").enabled, true)
        compare(kit.part("uphTimer").running, false, "the UPH timer waits for the next change of R 50.1")
        mouseClick(kit.part("stop"))
        compare(kit.part("uphTimer").running, false)
        compare(kit.textOf("message"), "Automatic processing stopped!")
        verify(kit.inOrder(kit.writes(), ["WCS R05010"]), kit.writes())
    }

    function test_buttons_table() {
        var p = kit.page()
        kit.window().connected = true
        var said = []
        var spy = function () { said.push([p.message, String(p.message_color)]) }
        p.messageChanged.connect(spy)

        mouseClick(kit.part("reset"))
        compare(p.can_reloc, true)
        compare(kit.part("reloc").enabled, true, "Reset enables Reloc")
        compare(said[said.length - 1], ["Resetted", "#228b22"])

        mouseClick(kit.part("start"))
        compare(said.slice(-2).map(function (s) { return s[0] }),
                ["Starting automatic processing.", "Automatic processing started!"], "the button's message, then the run state's")
        compare(String(p.message_color), "#228b22")
        compare(p.can_reloc, false)
        compare(kit.part("uphTimer").running, true)
        compare(kit.part("stop").enabled, true)
        compare(kit.part("start").enabled, false)
        compare(kit.part("cleanup").enabled, false)
        compare(kit.part("reset").enabled, false)
        compare(kit.part("apply").enabled, false)
        compare(kit.part("rows").enabled, false)
        compare(kit.part("reloc").enabled, false)

        mouseClick(kit.part("stop"))
        compare(said.slice(-2).map(function (s) { return s[0] }),
                ["Stopping automatic processing.", "Automatic processing stopped!"])
        compare(kit.part("uphTimer").running, false)
        compare(kit.part("rows").enabled, true)

        mouseClick(kit.part("cleanup"))
        compare(said[said.length - 1], ["Cleaned up.", "#228b22"])
        compare(p.can_reloc, false)

        compare(kit.writes(), ["WCS R05031", "WCS R05011", "WCS R05010", "WCS R05021"])
        tryVerify(function () { return sim.actions().indexOf("R 50.2 clean up") >= 0 }, 5000, "the machine cleaned up")
        p.messageChanged.disconnect(spy)
    }

    // A run-state change from the PLC side (read by the status polling).
    function test_run_state_from_the_plc() {
        kit.plcRelay(M.WR_CONTROL, M.BIT_RUN, true)
        compare(kit.textOf("message"), "Automatic processing started!")
        compare(kit.part("uphTimer").running, true)
        compare(kit.part("stop").enabled, true)
        kit.plcRelay(M.WR_CONTROL, M.BIT_RUN, false)
        compare(kit.textOf("message"), "Automatic processing stopped!")
        compare(kit.part("uphTimer").running, false)
    }

    function test_socket_modes_data() {
        return [
            { tag: "S1", mode: "S1", shown: [1], columns: 2 },
            { tag: "S4", mode: "S4", shown: [1, 2, 3, 4], columns: 2 },
            { tag: "S8", mode: "S8", shown: [1, 2, 3, 4, 5, 6, 7, 8], columns: 4 },
            { tag: "other", mode: "S2", shown: [], columns: 2 },
        ]
    }
    function test_socket_modes(data) {
        meat.mode = data.mode
        var sites = ["A1", "A2", "B1", "B2"]
        for (var s = 0; s < 4; ++s) {
            var box = kit.part("site_" + sites[s])
            compare(box.title, String(s + 1))
            compare(findChild(box, "grid").columns, data.columns)
            for (var n = 1; n <= 8; ++n)
                compare(kit.socket(sites[s], "S" + n).visible, data.shown.indexOf(n) >= 0, sites[s] + " S" + n)
        }
        compare(findChild(kit.socket("B2", "S1"), "enable").text, "4 : S1")
        if (data.mode === "S4") {
            // Two columns of two: S2 beside S1, S3 below it.
            var s1 = kit.socket("A1", "S1"), s2 = kit.socket("A1", "S2"), s3 = kit.socket("A1", "S3")
            verify(s2.x > s1.x && s2.y === s1.y && s3.x === s1.x && s3.y > s1.y)
        }
        meat.mode = "S4"
    }

    function test_lamps_follow_results() {
        meat.mode = "S8"
        var sites = ["A1", "A2", "B1", "B2"]
        for (var s = 0; s < 4; ++s)
            for (var n = 1; n <= 8; ++n)
                compare(kit.lampOf(sites[s], "S" + n), "qrc:/qml/res/black.png")
        var mark = rig.log_mark()
        srv.runFound("A2")
        for (var k = 1; k <= 8; ++k) {
            compare(kit.lampOf("A2", "S" + k), "qrc:/qml/res/orange.png")
            compare(kit.lampOf("A1", "S" + k), "qrc:/qml/res/black.png")
        }
        srv.resultFound("A2", "S5", 3)
        compare(kit.lampOf("A2", "S5"), "qrc:/qml/res/red.png")
        compare(kit.socket("A2", "S5").code, 3)
        compare(findChild(kit.socket("A2", "S5"), "code").text, "3")
        for (var j = 1; j <= 8; ++j)
            if (j !== 5)
                compare(kit.lampOf("A2", "S" + j), "qrc:/qml/res/orange.png", "A2 S" + j + " untouched")
        compare(kit.lampOf("B1", "S5"), "qrc:/qml/res/black.png")
        srv.resultFound("A2", "S1", 0)
        compare(kit.lampOf("A2", "S1"), "qrc:/qml/res/green.png")
        compare(kit.socket("A2", "S1").code, 0)
        srv.resultFound("A2", "S2", -1)
        compare(kit.lampOf("A2", "S2"), "qrc:/qml/res/red.png", "no code reported is no pass")
        // Every cell logs what it sees.
        var log = rig.log_since(mark)
        verify(log.indexOf("com.qt.category: runFound: B2 S8 A2") >= 0, log.slice(0, 3))
        verify(log.indexOf("com.qt.category: resultFound: A2 S5 A2 S5 3") >= 0)
        verify(log.indexOf("com.qt.category: resultFound: A1 S1 A2 S5 3") >= 0)
    }

    // Counters and enable relays of the socket table: DT 32590 + 16k + 2(n-1), R w.(n-1).
    function test_socket_addresses_and_counters() {
        meat.mode = "S8"
        compare(kit.socket("A1", "S1").pass_addr, 32590)
        compare(kit.socket("A1", "S8").fail_addr, 32605)
        compare(kit.socket("A2", "S1").pass_addr, 32606)
        compare(kit.socket("B1", "S8").pass_addr, 32636)
        compare(kit.socket("B2", "S8").fail_addr, 32653)
        compare(kit.socket("B2", "S3").used_addr, [41, 2])
        compare(kit.socket("A2", "S8").used_addr, [21, 7])

        var mark = rig.log_mark()
        kit.plcHolds(32608, 17)        // A2 S2 pass
        kit.plcHolds(32609, 4)         // A2 S2 fail
        // A site worker's own read of its counters may store the value first;
        // its change then arrives queued, so wait for what it brings.
        tryVerify(function () { return rig.log_since(mark).indexOf("com.qt.category: dda: A2 S2 32608 17") >= 0 }, 5000)
        tryVerify(function () { return rig.log_since(mark).indexOf("com.qt.category: dda: B1 S1 32609 4") >= 0 }, 5000)
        tryCompare(findChild(kit.socket("A2", "S2"), "pass"), "text", "17")
        tryCompare(findChild(kit.socket("A2", "S2"), "fail"), "text", "4")
        compare(findChild(kit.socket("A2", "S1"), "pass").text, String(plc.get_DD(32606)))

        // A new page reads them from the image, its lamps black again.
        srv.runFound("A2")
        kit.reload()
        compare(findChild(kit.socket("A2", "S2"), "pass").text, "17")
        compare(findChild(kit.socket("A2", "S2"), "fail").text, "4")
        compare(kit.lampOf("A2", "S2"), "qrc:/qml/res/black.png")
    }

    function test_enable_box_writes_the_relay() {
        meat.mode = "S8"
        var box = findChild(kit.socket("B1", "S6"), "enable")
        kit.settle(box)
        compare(box.checked, plc.get_SR(31, 5))
        var was = box.checked
        mouseClick(box)
        compare(plc.get_SR(31, 5), !was)
        compare(kit.writes(), ["WCS R0315" + (was ? "0" : "1")])
        mouseClick(box)
        compare(plc.get_SR(31, 5), was)
        kit.reload()
        compare(findChild(kit.socket("B1", "S6"), "enable").checked, was, "a new page reads the relay")
    }

    function test_ratio_data() {
        return [
            { tag: "9/1", pass: 9, fail: 1, ratio: "0.00%" },
            { tag: "10/0", pass: 10, fail: 0, ratio: "100.00%" },
            { tag: "30/10", pass: 30, fail: 10, ratio: "75.00%" },
        ]
    }
    function test_ratio(data) {
        kit.plcHolds(M.DT_JOB_PASS, data.pass)
        kit.plcHolds(M.DT_JOB_FAIL, data.fail)
        compare(kit.textOf("passCount"), String(data.pass))
        compare(kit.textOf("failCount"), String(data.fail))
        compare(kit.textOf("ratio"), data.ratio)
    }

    function test_ratio_at_creation() {
        kit.plcHolds(M.DT_JOB_PASS, 5)
        kit.plcHolds(M.DT_JOB_FAIL, 0)
        kit.reload()
        compare(kit.textOf("ratio"), "0", "below 10 passes: 0 until a register changes")
        compare(kit.textOf("passCount"), "5")
        kit.plcHolds(32700, 1)
        compare(kit.textOf("ratio"), "0.00%")
        kit.plcHolds(M.DT_JOB_PASS, 20)
        kit.plcHolds(M.DT_JOB_FAIL, 5)
        kit.reload()
        compare(kit.textOf("ratio"), "80.00%")
    }

    function test_uph() {
        var p = kit.page()
        kit.plcHolds(M.DT_JOB_PASS, 120)
        p.used = 3590
        p.ticks = 0
        for (var i = 0; i < 9; ++i)
            p.uphTick()
        compare(kit.textOf("uph"), "0", "only every tenth tick")
        p.uphTick()
        compare(p.used, 3600)
        compare(kit.textOf("used"), "3600")
        compare(kit.textOf("uph"), "120")

        // Shown at once on a new page, and `used` is kept.
        kit.plcHolds(M.DT_JOB_PASS, 60)
        kit.reload()
        compare(kit.page().used, 3600)
        compare(kit.textOf("uph"), "60")

        // Ten passes or fewer: no figure.
        kit.plcHolds(M.DT_JOB_PASS, 10)
        kit.reload()
        compare(kit.textOf("uph"), "0")
        kit.page().ticks = 9
        kit.page().uphTick()
        compare(kit.textOf("uph"), "0")
    }

    // Rounded, not cut: 125 passes in 3610 s are 124.65 an hour, shown as 125;
    // 124 passes in 3610 s are 123.66, shown as 124.
    function test_uph_rounds_to_the_nearest_data() {
        return [
            { tag: "124.65 -> 125", pass: 125, used: 3610, uph: "125" },
            { tag: "123.66 -> 124", pass: 124, used: 3610, uph: "124" },
            { tag: "120.33 -> 120", pass: 361, used: 10800, uph: "120" },
        ]
    }
    function test_uph_rounds_to_the_nearest(data) {
        var p = kit.page()
        kit.plcHolds(M.DT_JOB_PASS, data.pass)
        p.used = data.used - 10
        p.ticks = 0
        for (var i = 0; i < 10; ++i)
            p.uphTick()
        compare(p.used, data.used)
        compare(kit.textOf("uph"), data.uph)
        // And on a new page at once.
        kit.reload()
        compare(kit.textOf("uph"), data.uph)
    }

    function test_uph_timer_counts_while_running() {
        var p = kit.page()
        var before = p.used
        kit.plcRelay(M.WR_CONTROL, M.BIT_RUN, true)
        tryVerify(function () { return p.used >= before + 1 }, 5000, "the timer counts seconds of running")
        kit.plcRelay(M.WR_CONTROL, M.BIT_RUN, false)
        var stopped = p.used
        compare(kit.part("uphTimer").running, false)
        compare(p.used, stopped)
    }

    function test_update_counters() {
        var p = kit.page()
        p.used = 77
        p.uph_text = "33"
        var qty = kit.part("qty")
        qty.text = "500"
        var mark = rig.log_mark()
        mouseClick(kit.part("update"))
        verify(rig.log_since(mark).indexOf("com.qt.category: changed to Update") >= 0)
        verify(rig.log_since(mark).indexOf("com.qt.category: job: 32656 500") >= 0)
        compare(kit.writes(), ["WCS R05041", "WD D32656=500"])
        compare(kit.textOf("uph"), "0")
        compare(kit.textOf("used"), "0")
        compare(kit.textOf("target"), "500")
        tryVerify(function () { return sim.actions().indexOf("R 50.4 counter reset") >= 0 }, 5000, "the machine reset its counters")
        kit.reload()
        compare(kit.part("qty").text, "500", "filled from DT 32656")
        compare(kit.page().used, 0)
    }

    function test_quantity_field_data() {
        return [
            { tag: "empty", text: "", ok: false },
            { tag: "0", text: "0", ok: true },
            { tag: "10000", text: "10000", ok: true },
            { tag: "10001", text: "10001", ok: false },
        ]
    }
    function test_quantity_field(data) {
        var qty = kit.part("qty")
        qty.text = data.text
        compare(kit.part("update").enabled, data.ok)
        if (!data.ok) {
            mouseClick(kit.part("update"))
            compare(kit.writes(), [], "nothing written")
        }
    }

    function test_quantity_follows_dt32656() {
        kit.plcHolds(M.DT_JOB_TARGET, 1234)
        compare(kit.part("qty").text, "1234")
        compare(kit.textOf("target"), "1234")
    }

    function test_configuration_box() {
        compare(kit.textOf("conf"), kit.page().confText(meat.conf))
        sim.set_programmer_conf('{"algorithm":"fast","Zz":"1","name":"' + meat.meat + '","mode":"S4"}')
        kit.window().actions["connect"].trigger()
        tryVerify(function () { return kit.textOf("conf").indexOf("algorithm") >= 0 }, 20000, "rebuilt on confChanged")
        compare(kit.textOf("conf"), "Zz       : 1\nalgorithm: fast\nmode     : S4\nname     : " + meat.meat)
        tryVerify(function () { return !kit.window().connect_popup.visible }, 20000)
        compare(kit.page().confText({}), "")
    }

    function test_camera_stopped_on_creation() {
        eye.start()
        tryVerify(function () { return rig.camera_open() }, 10000, "camera running")
        kit.reload()
        tryVerify(function () { return !rig.camera_open() }, 10000, "a new production page stops it")
    }
}
