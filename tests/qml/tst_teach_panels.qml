import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/PlcMap.js" as M

// The jog, height, nozzle and clamp panels of the teaching page on the real
// window; the moves and outputs are read off the wire.
TestCase {
    id: tc
    name: "TeachPanels"
    when: windowShown

    WindowRig { id: win }
    TeachKit { id: kit }

    property var w: null
    property var page: null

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
        sim.clear()
    }
    function cleanup() { win.close(tc) }

    function item(name) { return kit.reveal(findChild(page, name)) }
    function ops() { return kit.ops() }
    readonly property var refresh: ["RD D100", "RD D102", "RD D104", "RD D100", "RD D102", "RD D104"]
    function moved(step_reg, steps, command) {
        return ["WD D" + step_reg + "=" + steps, "WD D0=" + command].concat(refresh)
    }
    function wait_refresh() {
        tryVerify(function () { return ops().filter(function (o) { return o === "RD D104" }).length >= 2 }, 10000, "re-read after the move")
    }

    function test_default_steps() {
        compare(item("xy").step, 32)
        verify(item("xyStep32").checked)
        compare(item("z").step, 32)
        verify(item("zStep32").checked)
    }

    function test_xy_moves_data() {
        return [
            { tag: "Left", button: "left", reg: M.DT_STEP_X, command: M.MOVE_X_PLUS },
            { tag: "Right", button: "right", reg: M.DT_STEP_X, command: M.MOVE_X_MINUS },
            { tag: "Front", button: "front", reg: M.DT_STEP_Y, command: M.MOVE_Y_PLUS },
            { tag: "Rear", button: "rear", reg: M.DT_STEP_Y, command: M.MOVE_Y_MINUS }
        ]
    }
    function test_xy_moves(data) {
        mouseClick(item(data.button))
        wait_refresh()
        compare(ops(), moved(data.reg, 32, data.command))
    }

    function test_xy_steps_data() {
        return [
            { tag: "x ~(0.1)mm", steps: 4 }, { tag: "x ~(0.8)mm", steps: 8 }, { tag: "x ~(3.2)mm", steps: 32 },
            { tag: "x ~(12.8)mm", steps: 128 }, { tag: "x ~(50)mm", steps: 512 }, { tag: "x ~(100)mm", steps: 2048 }
        ]
    }
    function test_xy_steps(data) {
        var radio = item("xyStep" + data.steps)
        compare(radio.text, data.tag)
        mouseClick(radio)
        verify(radio.checked)
        mouseClick(item("front"))
        wait_refresh()
        compare(ops(), moved(M.DT_STEP_Y, data.steps, M.MOVE_Y_PLUS))
    }

    function test_z_steps_data() {
        return [{ tag: "x ~(0.1)mm", steps: 2 }, { tag: "x ~(0.4)mm", steps: 8 }, { tag: "x ~(1.6)mm", steps: 32 }, { tag: "x ~(6.4)mm", steps: 64 }]
    }
    function test_z_steps(data) {
        var radio = item("zStep" + data.steps)
        compare(radio.text, data.tag)
        mouseClick(radio)
        mouseClick(item("leftDown"))
        wait_refresh()
        compare(ops(), moved(M.DT_STEP_Z, data.steps, M.MOVE_Z_PLUS))
    }

    function test_z_senses_data() {
        return [
            { tag: "Left Up", button: "leftUp", command: M.MOVE_Z_MINUS },
            { tag: "Left Down", button: "leftDown", command: M.MOVE_Z_PLUS },
            { tag: "Right Up", button: "rightUp", command: M.MOVE_Z_PLUS },
            { tag: "Right Down", button: "rightDown", command: M.MOVE_Z_MINUS }
        ]
    }
    function test_z_senses(data) {
        mouseClick(item(data.button))
        wait_refresh()
        compare(ops(), moved(M.DT_STEP_Z, 32, data.command))
    }

    function test_left_up_is_right_down_on_the_wire() {
        mouseClick(item("leftUp"))
        wait_refresh()
        var a = ops()
        sim.clear()
        mouseClick(item("rightDown"))
        wait_refresh()
        compare(ops(), a)
    }

    function test_zero_data() {
        return [
            { tag: "37", z: 37, sent: ["RD D104", "WD D32498=37", "WD D0=" + M.MOVE_Z_MINUS] },
            { tag: "-20", z: -20, sent: ["RD D104", "WD D32498=20", "WD D0=" + M.MOVE_Z_PLUS] },
            { tag: "0", z: 0, sent: ["RD D104", "WD D32498=0", "WD D0=" + M.MOVE_Z_PLUS] }
        ]
    }
    // The head goes back to Z = 0, and Z: shows where it went, as after a jog.
    function test_zero(data) {
        sim.set("DT", M.DT_POS_Z, data.z)
        mouseClick(item("zero"))
        var all = data.sent.concat(refresh)
        tryVerify(function () { return ops().length >= all.length }, 10000, "re-read after the move")
        compare(ops(), all)
        compare(sim.word("DT", M.DT_POS_Z), 0, "the simulated head is at Z = 0")
        tryCompare(item("posZ"), "text", String(sim.word("DT", M.DT_POS_Z)), 5000)
    }

    function test_zero_moves_nothing_when_z_cannot_be_read() {
        // The image holds Z = 37, the head has moved on since.
        sim.set("DT", M.DT_POS_Z, 37)
        plc.update_DD(M.DT_POS_Z)
        sim.set("DT", M.DT_POS_Z, 50)
        var step_before = plc.get_DD(M.DT_STEP_Z)
        sim.clear()
        sim.fault("error", "RD", M.DT_POS_Z)
        mouseClick(item("zero"))
        compare(ops(), ["RD D104"])
        compare(plc.get_DD(M.DT_STEP_Z), step_before, "no step was stored for a move")
        compare(plc.get_DD(M.DT_POS_Z), 37)
        // Said as Home says it, beside the PLC layer's own cause.
        has_entry("Zero: the position could not be read; nothing was moved.")
        cause_shown()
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

    readonly property var commands: ["rear", "left", "right", "front", "zero", "leftUp", "leftDown", "rightUp", "rightDown",
                                     "leftSuckOn", "leftSuckOff", "leftPuffOn", "leftPuffOff", "rightSuckOn", "rightSuckOff",
                                     "rightPuffOn", "rightPuffOff", "clampA1On", "clampA1Off", "clampA2On", "clampA2Off",
                                     "clampB1On", "clampB1Off", "clampB2On", "clampB2Off"]
    function enabled_commands() { return commands.filter(function (n) { return item(n).enabled }) }

    // Nothing can go out with the port closed: no button offers to.
    function test_commands_disabled_while_the_port_is_closed() {
        compare(enabled_commands(), commands)
        plc.closePlc()
        tryVerify(function () { return !plc.active }, 10000, "port closed")
        compare(enabled_commands(), [])
        verify(item("xyStep4").enabled && item("zStep2").enabled, "the steps are no commands")
        plc.openPlc(wd.serial_port)
        tryVerify(function () { return plc.active }, 10000, "port open")
        compare(enabled_commands(), commands)
        tryVerify(function () { return !w.sync_popup.visible }, 20000, "the push after opening ended")
    }

    // A move whose step is refused sends no command and re-reads nothing.
    function test_failed_move_says_so_data() {
        return [
            { tag: "Left", button: "left", reg: M.DT_STEP_X, text: "X/Y Left: the move was not sent." },
            { tag: "Rear", button: "rear", reg: M.DT_STEP_Y, text: "X/Y Rear: the move was not sent." },
            { tag: "Left Up", button: "leftUp", reg: M.DT_STEP_Z, text: "Z Left Up: the move was not sent." },
            { tag: "Right Down", button: "rightDown", reg: M.DT_STEP_Z, text: "Z Right Down: the move was not sent." }
        ]
    }
    function test_failed_move_says_so(data) {
        sim.fault("error", "WD", data.reg)
        mouseClick(item(data.button))
        has_entry(data.text)
        cause_shown()
        verify(rig.settle(), "no re-read task left")
        compare(ops(), ["WD D" + data.reg + "=32"])
    }

    function test_failed_zero_move_says_so() {
        sim.set("DT", M.DT_POS_Z, 37)
        sim.fault("error", "WD", M.DT_STEP_Z)
        mouseClick(item("zero"))
        compare(ops(), ["RD D104", "WD D32498=37"])
        has_entry("Zero: the move was not sent.")
        cause_shown()
    }

    // The pair keeps the last command that went out; a refused one changes
    // nothing but says so.
    function test_failed_output_marks_nothing_data() {
        return [
            { tag: "left suck", on: "leftSuckOn", off: "leftSuckOff", bit: 0, text: "Left/Nozzle Suck Off: the output was not set." },
            { tag: "right puff", on: "rightPuffOn", off: "rightPuffOff", bit: 3, text: "Right/Nozzle Puff Off: the output was not set." },
            { tag: "clamp B2", on: "clampB2On", off: "clampB2Off", bit: 7, text: "B2 Off: the output was not set." }
        ]
    }
    function test_failed_output_marks_nothing(data) {
        var on = item(data.on), off = item(data.off)
        mouseClick(kit.reveal(on))
        verify(Qt.colorEqual(on.background.color, on.palette.highlight), "On sent")
        sim.fault("error", "WCS", M.WY_OUTPUTS)
        sim.clear()
        mouseClick(kit.reveal(off))
        compare(ops(), ["WCS Y001" + data.bit.toString(16).toUpperCase() + "0"])
        has_entry(data.text)
        cause_shown()
        verify(Qt.colorEqual(on.background.color, on.palette.highlight), "On is still the last command sent")
        verify(!Qt.colorEqual(off.background.color, off.palette.highlight), "Off is not shown as sent")
    }

    // Before any command of a pair, neither button is marked.
    function test_a_refused_first_command_marks_neither() {
        var on = item("clampA1On"), off = item("clampA1Off")
        sim.fault("error", "WCS", M.WY_OUTPUTS)
        mouseClick(kit.reveal(on))
        has_entry("A1 On: the output was not set.")
        cause_shown()
        verify(!Qt.colorEqual(on.background.color, on.palette.highlight), "not marked as sent")
        compare([on.lit, off.lit], [null, null], "both in their own colours")
    }

    function test_positions_follow_the_registers() {
        sim.set("DT", M.DT_POS_X, 1200)
        sim.set("DT", M.DT_POS_Y, -340)
        sim.set("DT", M.DT_POS_Z, 15)
        plc.update_DD(M.DT_POS_X)
        plc.update_DD(M.DT_POS_Y)
        plc.update_DD(M.DT_POS_Z)
        compare([item("posX").text, item("posY").text, item("posZ").text], ["1200", "-340", "15"])
    }

    function test_heights_data() {
        return [
            { tag: "Input Height(L)", addr: 32490 }, { tag: "Input Height(R)", addr: 32491 },
            { tag: "Socket Height(L)", addr: 32492 }, { tag: "Socket Height(R)", addr: 32493 },
            { tag: "Output Height(L)", addr: 32494 }, { tag: "Output Height(R)", addr: 32495 }
        ]
    }
    function test_heights(data) {
        var row = item("height" + data.addr)
        compare(row.children[0].text, data.tag)
        sim.set("DT", data.addr, 400 + data.addr % 10)
        plc.update_DD(data.addr)
        compare(row.children[1].text, String(400 + data.addr % 10))
    }

    function test_outputs_data() {
        return [
            { tag: "left suck", on: "leftSuckOn", off: "leftSuckOff", bit: 0 },
            { tag: "left puff", on: "leftPuffOn", off: "leftPuffOff", bit: 1 },
            { tag: "right suck", on: "rightSuckOn", off: "rightSuckOff", bit: 2 },
            { tag: "right puff", on: "rightPuffOn", off: "rightPuffOff", bit: 3 },
            { tag: "clamp A1", on: "clampA1On", off: "clampA1Off", bit: 4 },
            { tag: "clamp A2", on: "clampA2On", off: "clampA2Off", bit: 5 },
            { tag: "clamp B1", on: "clampB1On", off: "clampB1Off", bit: 6 },
            { tag: "clamp B2", on: "clampB2On", off: "clampB2Off", bit: 7 }
        ]
    }
    function test_outputs(data) {
        var on = item(data.on), off = item(data.off)
        var hex = data.bit.toString(16).toUpperCase()
        mouseClick(kit.reveal(on))
        compare(ops(), ["WCS Y001" + hex + "1"])
        verify(sim.bit("WY", M.WY_OUTPUTS, data.bit))
        verify(Qt.colorEqual(on.background.color, on.palette.highlight), "pressed in the highlight colour")
        verify(Qt.colorEqual(off.background.color, off.palette.button), "partner in the button colour")
        sim.clear()
        mouseClick(kit.reveal(off))
        compare(ops(), ["WCS Y001" + hex + "0"])
        verify(!sim.bit("WY", M.WY_OUTPUTS, data.bit))
        verify(Qt.colorEqual(off.background.color, off.palette.highlight), "pressed in the highlight colour")
        verify(Qt.colorEqual(on.background.color, on.palette.button), "partner in the button colour")
    }

    function test_clamp_groups_in_a_grid() {
        var names = ["A1", "B1", "A2", "B2"]
        var a1 = item("clampA1On"), b1 = item("clampB1On"), a2 = item("clampA2On"), b2 = item("clampB2On")
        var p = function (b) { return b.mapToItem(page, 0, 0) }
        compare(p(a1).y, p(b1).y)
        verify(p(a1).x < p(b1).x)
        verify(p(a2).y > p(a1).y)
        compare(p(a2).x, p(a1).x)
        compare(p(b2).y, p(a2).y)
    }
}
