import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/PlcMap.js" as M

// Commands that write to the PLC, on the real window: while the port is
// closed they cannot be pressed; a write that fails is shown as failed, with
// its cause in the error popup, and nothing is shown as done or running.
TestCase {
    id: tc
    name: "Commands"
    when: windowShown

    WindowRig { id: win }
    AutomaticKit { id: kit; win: win; tc: tc }
    property var w: null

    function cleanup() {
        if (w && w.reloc.visible)
            w.reloc.close()
        win.close(tc)
        w = null
    }

    // A fresh window on the production page, connected, with nothing else
    // using the PLC (no service, no status polls), the I/O option given.
    function production(option, running) {
        win.open(tc, function () {
            plc.set_DD(M.DT_MACHINE_IO, option)           // the image only: the port is closed
            plc.set_SR(M.WR_CONTROL, M.BIT_RUN, running)
            sim.set("DT", M.DT_MACHINE_IO, option)
            sim.set_bit("WR", M.WR_CONTROL, M.BIT_RUN, running)
        })
        w = win.window
        w.actions.srv_stop.trigger()
        tryVerify(function () { return !w.srv_running }, 10000)
        w.actions.status.trigger()
        verify(!w.status_timer.running)
        verify(rig.settle())
        w.connected = true
        kit.show()
        compare(kit.page().running, running)
        sim.clear()
        return kit.page()
    }
    function machineErrors() { return w.error_popup.items().filter(function (e) { return e.title === "Machine" }) }
    function closePort() {
        plc.closePlc()
        tryVerify(function () { return !w.port_active }, 10000, "port closed")
    }
    function reel(name) { return findChild(w.contentItem.parent, name) }

    // ---- the port closed

    function test_port_closed_disables_every_command() {
        var p = production(3, false)
        mouseClick(kit.part("reset"))
        verify(kit.part("reloc").enabled)
        var names = ["start", "cleanup", "reset", "apply", "update", "reloc"]
        for (var i = 0; i < names.length; ++i)
            verify(kit.part(names[i]).enabled, names[i] + " usable with the port open")
        verify(reel("reelInTeeth").enabled && reel("reelInStep").enabled && reel("reelOutTeeth").enabled)

        closePort()
        for (var j = 0; j < names.length; ++j)
            compare(kit.part(names[j]).enabled, false, names[j] + " with the port closed")
        compare(kit.part("stop").enabled, false)
        for (var k in { "write": 1, "read": 1, "probe": 1 })
            compare(w.actions[k].enabled, false, k)
        compare(reel("reelInTeeth").enabled || reel("reelInStep").enabled || reel("reelOutTeeth").enabled
                || reel("reelOutStep").enabled, false, "reel controls")
        w.actions.settings.trigger()
        tryVerify(function () { return w.param_popup.opened }, 5000)
        compare(findChild(w.param_popup.contentItem, "paramOk").enabled, false, "Settings Ok")
        w.param_popup.close()

        // A click on a disabled Start does nothing and says nothing.
        sim.clear()
        var said = kit.textOf("message")
        mouseClick(kit.part("start"))
        compare(kit.textOf("message"), said)
        compare(kit.part("uphTimer").running, false)
        compare(p.running, false)
        compare(kit.writes(), [])

        // Open again: usable again.
        w.actions.open.trigger()
        tryVerify(function () { return w.port_active }, 10000, "port open again")
        verify(kit.part("start").enabled && kit.part("cleanup").enabled && w.actions.write.enabled)
    }

    // ---- a write that fails

    // Each command with the write that the PLC answers with an error.
    function test_failed_command_data() {
        return [
            { tag: "Start", button: "start", cmd: "WCS", addr: M.WR_CONTROL, running: false },
            { tag: "Stop", button: "stop", cmd: "WCS", addr: M.WR_CONTROL, running: true },
            { tag: "Cleanup", button: "cleanup", cmd: "WCS", addr: M.WR_CONTROL, running: false },
            { tag: "Reset", button: "reset", cmd: "WCS", addr: M.WR_CONTROL, running: false },
            { tag: "Update, the counter reset", button: "update", cmd: "WCS", addr: M.WR_CONTROL, running: false },
            { tag: "Update, the quantity", button: "update", cmd: "WD", addr: M.DT_JOB_TARGET, running: false },
            { tag: "Apply", button: "apply", cmd: "WD", addr: M.DT_TRAY_FIRST, running: false },
        ]
    }
    function test_failed_command(data) {
        var p = production(0, data.running)
        kit.part("qty").text = "500"
        kit.part("rows").text = "5"
        kit.part("cols").text = "6"
        p.used = 77
        p.uph_text = "33"
        var name = kit.part(data.button).text
        sim.fault("error", data.cmd, data.addr)
        mouseClick(kit.part(data.button))

        compare(kit.textOf("message"), name + " failed: see Errors.")
        compare(String(p.message_color), "#ff0000")
        compare(p.running, data.running, "the run state shown stays as it was")
        compare(kit.part("uphTimer").running, false, "no hour timer")
        compare(p.used, 77, "Time Used untouched")
        compare(kit.textOf("uph"), "33")
        compare(p.can_reloc, false)
        tryVerify(function () { return machineErrors().length > 0 }, 10000, "the cause in the error popup")
        verify(w.error_popup.opened)
        if (data.tag === "Update, the counter reset")
            verify(sim.requests().indexOf("WD D32656=500") < 0, "the quantity is not written after a failed reset")
        // What could not go out cannot be pressed again.
        tryVerify(function () { return !w.port_active }, 10000)
        compare(kit.part(data.button).enabled, false)
        win.shot(tc, "commands_failed_" + data.button)
    }

    // The page shows the run only once the write went out: a Start the PLC
    // accepted still shows it at once (the message replaces the button's).
    function test_start_that_went_out_still_shows_the_run() {
        var p = production(0, false)
        var said = []
        var spy = function () { said.push(p.message) }
        p.messageChanged.connect(spy)
        mouseClick(kit.part("start"))
        p.messageChanged.disconnect(spy)
        compare(said, ["Starting automatic processing.", "Automatic processing started!"])
        compare(p.running, true)
        compare(kit.part("uphTimer").running, true)
        compare(kit.writes(), ["WCS R05011"])
    }

    function test_failed_relocation_keeps_the_popup_and_asks_nothing() {
        production(0, false)
        kit.plcHolds(M.DT_TRAY_FIRST, 4)
        kit.plcHolds(M.DT_TRAY_FIRST + 1, 5)
        mouseClick(kit.part("reset"))
        mouseClick(kit.part("reloc"))
        tryCompare(w.reloc, "opened", true, 5000)
        sim.clear()
        sim.fault("error", "WD", M.DT_PLACE_INDEX)
        mouseClick(findChild(w.reloc.contentItem, "ok"))
        verify(w.reloc.visible, "the popup stays open")
        var msg = findChild(w.reloc.contentItem, "relocMessage")
        verify(msg.visible)
        compare(msg.text, "Relocation failed: a write did not reach the PLC (see Errors). The PLC was not asked to take the new positions.")
        verify(kit.writes().indexOf("WCS R05051") < 0, "no R 50.5: " + kit.writes())
        tryVerify(function () { return machineErrors().length > 0 }, 10000)
        tryVerify(function () { return !w.port_active }, 10000)
        compare(findChild(w.reloc.contentItem, "ok").enabled, false)
    }

    function test_failed_settings_ok_names_the_field_and_stops_there() {
        production(0, false)
        w.actions.settings.trigger()
        tryVerify(function () { return w.param_popup.opened }, 5000)
        w.param_popup.defaults()
        sim.fault("error", "WD", M.DT_PARAM_FIRST + 2)
        mouseClick(findChild(w.param_popup.contentItem, "paramOk"))
        verify(w.param_popup.visible, "the popup stays open")
        compare(findChild(w.param_popup.contentItem, "paramMessage").text,
                "DT 32452 Socket pick gap: the write failed (see Errors); it and the fields after it were not written.")
        compare(kit.writes(), ["WD D32450=10", "WD D32451=20", "WD D32452=10"])
        tryVerify(function () { return machineErrors().length > 0 }, 10000)
    }

    function test_failed_reel_step_ends_the_stepping() {
        production(3, false)
        w.step_combo.currentIndex = 2       // 4 steps
        sim.fault("error", "WCS", M.WR_STEPS)
        mouseClick(reel("reelInStep"))
        compare(w.step_timer.running, false, "no stepping after a step that failed")
        compare(reel("reelStop").enabled, false)
        tryVerify(function () { return machineErrors().length > 0 }, 10000)
    }
}
