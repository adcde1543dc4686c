import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/PlcMap.js" as M

// Reel stepping, Home and the page loader's F5 on the real window.
TestCase {
    id: tc
    name: "ReelHome"
    when: windowShown

    WindowRig { id: win }
    property var w: null

    function cleanup() {
        if (w)
            win.close(tc)
        w = null
    }
    // The window with the machine's I/O option in the register image.
    function open_with_option(option) {
        verify(rig.reset())
        plc.set_DD(M.DT_MACHINE_IO, option)
        win.open(tc)
        w = win.window
        compare(w.option, option)
    }
    // Nothing else on the wire: no service, no status polls.
    function quiet() {
        win.stopService(tc)
        w.actions.status.trigger()
        verify(rig.settle())
    }
    function button(name) { return findChild(w.contentItem.parent, name) }
    // Clicks a reel button once it is shown, enabled and drawn where it stands:
    // the reel row is laid out after the option shows it.
    function clickWhenReady(name) {
        tryVerify(function () { var b = button(name); return b && b.visible && b.enabled }, 5000, name + " ready")
        waitForRendering(w.contentItem)
        mouseClick(button(name))
    }
    function ops(text) { return sim.timed_requests().filter(function (r) { return r.op === text }) }

    function test_reel_controls_shown_for_tape_options_data() {
        return [
            { tag: "tray", option: 0, shown: false, io: "[Tray]" },
            { tag: "tray to tape", option: 1, shown: true, io: "[Tray > Tape]" },
            { tag: "tape to tray", option: 2, shown: true, io: "[Tape > Tray]" },
            { tag: "tape", option: 3, shown: true, io: "[Tape]" },
            { tag: "tray with ancillary", option: 4, shown: false, io: "[Tray(Anc)]" },
        ]
    }
    function test_reel_controls_shown_for_tape_options(data) {
        open_with_option(data.option)
        compare(button("reelInStep").visible, data.shown)
        compare(button("stepCombo").visible, data.shown)
        compare(button("ioLabel").text, data.io)
    }

    // One set at the click, then one per tick of the one-second timer until the
    // fourth tick ends it: counted per tick, so a loaded machine cannot fail it.
    property var sets_at_tick: []
    Connections {
        target: tc.w ? tc.w.step_timer : null
        function onTriggered() { tc.sets_at_tick.push(tc.ops("WCS R00301").length) }
    }
    function test_step_four_sets_r3_0_four_times_a_second_apart() {
        open_with_option(3)
        compare(w.step_timer.interval, 1000)
        w.step_combo.currentIndex = 2
        compare(w.step_combo.editText, "4")
        sim.clear()
        sets_at_tick = []
        clickWhenReady("reelInStep")
        compare(ops("WCS R00301").length, 1, "set at once")
        verify(button("reelStop").enabled)
        verify(!button("reelInStep").enabled && !button("reelOutTeeth").enabled)
        tryVerify(function () { return !w.step_timer.running }, 15000, "stepping ends by itself")
        compare(sets_at_tick, [2, 3, 4, 4])
        compare(ops("WCS R00361").length, 0)
        verify(button("reelInStep").enabled && !button("reelStop").enabled)
    }

    function test_stop_ends_the_stepping_at_once() {
        open_with_option(1)
        w.step_combo.currentIndex = 4      // 16
        sim.clear()
        clickWhenReady("reelOutStep")
        tryVerify(function () { return ops("WCS R00361").length >= 1 }, 5000)
        mouseClick(button("reelStop"))
        verify(!w.step_timer.running)
        var n = ops("WCS R00361").length
        verify(n < 16)
        compare(ops("WCS R00301").length, 0)
    }

    function test_teeth_buttons_set_their_relays() {
        open_with_option(2)
        sim.clear()
        mouseClick(button("reelInTeeth"))
        mouseClick(button("reelOutTeeth"))
        var all = sim.requests()
        verify(all.indexOf("WCS R00311") >= 0 && all.indexOf("WCS R00371") > all.indexOf("WCS R00311"), all.join(" "))
    }

    // Only whole numbers from 1 to 16 enable "Step".
    function test_step_count_validator_data() {
        return [
            { tag: "1", text: "1", ok: true },
            { tag: "16", text: "16", ok: true },
            { tag: "0", text: "0", ok: false },
            { tag: "17", text: "17", ok: false },
            { tag: "letters", text: "4a", ok: false },
            { tag: "empty", text: "", ok: false },
            { tag: "fraction", text: "2.5", ok: false },
        ]
    }
    function test_step_count_validator(data) {
        open_with_option(3)
        w.step_combo.editText = data.text
        compare(button("reelInStep").enabled, data.ok)
        compare(button("reelOutStep").enabled, data.ok)
    }

    function test_home_moves_z_y_x_back_by_fresh_positions() {
        open_with_option(0)
        quiet()
        sim.set("DT", M.DT_POS_X, 120)
        sim.set("DT", M.DT_POS_Y, 65536 - 40)    // -40
        sim.set("DT", M.DT_POS_Z, 30)
        sim.clear()
        w.actions.home.trigger()
        var all = sim.requests()
        compare(all.slice(0, 3), ["RD D100", "RD D102", "RD D104"])
        var writes = all.filter(function (op) { return op.indexOf("WD ") === 0 })
        compare(writes, ["WD D32498=30", "WD D0=" + M.MOVE_Z_MINUS,
                         "WD D32497=40", "WD D0=" + M.MOVE_Y_PLUS,
                         "WD D32496=120", "WD D0=" + M.MOVE_X_MINUS])
    }

    function test_home_moves_nothing_when_a_read_fails() {
        open_with_option(0)
        quiet()
        sim.set("DT", M.DT_POS_X, 120)
        sim.fault("error", "RD", M.DT_POS_Y)
        sim.clear()
        w.actions.home.trigger()
        compare(sim.requests().filter(function (op) { return op.indexOf("WD ") === 0 }), [])
        var items = w.error_popup.items()
        verify(items.some(function (e) {
            return e.title === "Machine" && e.text === "Home: the position could not be read; nothing was moved."
        }), JSON.stringify(items))
        cause_shown()
    }

    // The panels show where Home left the head, read after its moves.
    function test_home_shows_where_the_head_stopped() {
        open_with_option(0)
        quiet()
        sim.set("DT", M.DT_POS_X, 120)
        sim.set("DT", M.DT_POS_Y, 65536 - 40)    // -40
        sim.set("DT", M.DT_POS_Z, 30)
        var page = win.page()
        var label = function (name) { return findChild(page, name).text }
        sim.clear()
        w.actions.home.trigger()
        tryVerify(function () { return label("posX") === "0" && label("posY") === "0" && label("posZ") === "0" }, 10000,
                  "X, Y and Z re-read at the origin")
        var all = sim.requests()
        var last_move = all.lastIndexOf("WD D0=" + M.MOVE_X_MINUS)
        verify(last_move > 0, all.join(" "))
        // As after a jog: the three positions, then the same list again.
        var after = all.slice(last_move + 1).filter(function (op) { return /^RD D10[024]$/.test(op) })
        compare(after, ["RD D100", "RD D102", "RD D104", "RD D100", "RD D102", "RD D104"])
        compare(w.error_popup.items(), [])
    }

    function test_home_move_refused_says_so() {
        open_with_option(0)
        quiet()
        sim.set("DT", M.DT_POS_Z, 30)
        sim.fault("error", "WD", M.DT_STEP_Y)
        sim.clear()
        w.actions.home.trigger()
        var writes = sim.requests().filter(function (op) { return op.indexOf("WD ") === 0 })
        compare(writes.slice(0, 3), ["WD D32498=30", "WD D0=" + M.MOVE_Z_MINUS, "WD D32497=0"])
        compare(writes.length, 3, "nothing after the refused step")
        var items = w.error_popup.items()
        verify(items.some(function (e) {
            return e.title === "Machine" && e.text === "Home: a move was not sent; the head did not go back."
        }), JSON.stringify(items))
        cause_shown()
    }
    // A refused request closes the port; the PLC layer's report of it comes
    // from the transport's thread: it has arrived before the window goes.
    function cause_shown() {
        tryVerify(function () {
            return w.error_popup.items().some(function (e) { return e.title === "Machine" && e.text === "bad ack." })
        }, 5000, "the cause in the error popup")
    }

    // A Connect whose programmers name another job: once it has ended the
    // teaching page shows that job's numbers, as after F5.
    function test_connect_shows_the_new_job() {
        open_with_option(0)
        var job = meat.meat
        var conf = rig.db_get_g("CONF", "Meat")
        // This job holds Tray UL at X 2222; the other job has no image of its
        // own and reads the global copy, X 1111.
        plc.set_DD(32470, 2222)
        rig.db_set_g("PLC", "DD32470", "5704")
        var cell = findChild(win.page(), "trayUL")
        compare(cell.values[0], 2222)
        verify(sim.set_programmers_listening(true))
        sim.set_programmer_conf('{"name":"Spare","mode":"S4"}')
        w.actions.connect.trigger()
        tryVerify(function () { return meat.meat === "Spare" && !w.connect_popup.visible }, 30000, "Connect loaded the job")
        tryVerify(function () { var c = findChild(win.page(), "trayUL"); return c && c.values[0] === 1111 }, 10000,
                  "the page shows the new job's Tray UL")
        meat.meat = job
        rig.db_set_g("CONF", "Meat", conf)
    }

    function test_f5_creates_the_page_again_data() {
        return [ { tag: "teaching page", action: "position", file: "Positioning.qml" },
                 { tag: "production page", action: "automatic", file: "Automatic.qml" } ]
    }
    function test_f5_creates_the_page_again(data) {
        open_with_option(0)
        var first = win.show(data.action, tc)
        verify(first !== null)
        first.objectName = "before F5"
        var mark = rig.log_mark()
        keyClick(Qt.Key_F5)
        tryVerify(function () { return win.page() !== null && win.page().objectName !== "before F5" }, 5000)
        verify(String(w.page_loader.source).indexOf(data.file) > 0)
        verify(rig.log_since(mark).indexOf("com.qt.category: f5") >= 0)
    }

    function test_position_and_automatic_switch_the_light() {
        open_with_option(0)
        sim.clear()
        win.show("automatic", tc)
        verify(String(w.page_loader.source).indexOf("Automatic.qml") > 0)
        win.show("position", tc)
        verify(String(w.page_loader.source).indexOf("Positioning.qml") > 0)
        var light = sim.requests().filter(function (op) { return op.indexOf("WCS Y001A") === 0 })
        compare(light, ["WCS Y001A0", "WCS Y001A1"])
    }
}
