import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml/PlcMap.js" as M
import "qrc:/qml/Numbers.js" as Numbers

// Every kind of number field on the real window takes exactly the texts its
// check accepts and writes exactly their value: the same table of texts goes
// through each, and the PLC simulator's transcript shows what was written.
TestCase {
    id: tc
    name: "Numbers"
    when: windowShown

    WindowRig { id: win }
    AutomaticKit { id: kit; win: win; tc: tc }
    property var w: null

    // Texts no field takes, whatever its range.
    readonly property var refused: ["", "-", "1,000", "1.5", "1e3", " 12", "12 ", "+5", "\u0663", "1".repeat(5000),
                                    "0x10", "12a", "\u0661\u0662"]

    // The table for a field of range from..to: the texts above, the range's
    // ends and the numbers just past them.
    function table(from, to) {
        var rows = []
        for (var i = 0; i < refused.length; ++i)
            rows.push({ tag: refused[i].length > 20 ? refused[i].length + " digits" : JSON.stringify(refused[i]),
                        text: refused[i], ok: false })
        rows.push({ tag: "lowest " + from, text: String(from), ok: true, n: from })
        rows.push({ tag: "highest " + to, text: String(to), ok: true, n: to })
        rows.push({ tag: "below " + (from - 1), text: String(from - 1), ok: false })
        rows.push({ tag: "above " + (to + 1), text: String(to + 1), ok: false })
        return rows
    }

    function initTestCase() {
        // Tray to tape: the tray panel and the reel controls are both shown.
        win.open(tc, function () {
            plc.set_DD(M.DT_MACHINE_IO, 1)
            plc.set_DD(M.DT_TRAY_FIRST, 4)
            plc.set_DD(M.DT_TRAY_FIRST + 1, 5)
        })
        w = win.window
        compare(w.option, 1)
        // Nothing but the fields' own writes on the wire.
        w.actions.srv_stop.trigger()
        tryVerify(function () { return !w.srv_running }, 10000)
        w.actions.status.trigger()
        verify(rig.settle())
        w.connected = true
    }
    function cleanupTestCase() { win.close(tc) }
    function cleanup() {
        if (w.reloc.visible)
            w.reloc.close()
        if (w.param_popup.visible)
            w.param_popup.close()
        if (w.step_timer.running)
            w.step_timer.stop()
        compare(rig.warning_texts(), [], "QML warnings")
    }
    function production() {
        if (!kit.page() || kit.page().objectName !== "automaticPage")
            kit.show()
        sim.clear()
        return kit.page()
    }

    // ---- the one reading itself

    function test_parse_data() {
        var rows = table(0, 65535)
        rows.push({ tag: "leading zeros", text: "007", ok: true, n: 7 })
        rows.push({ tag: "a sign where the range allows it", text: "-5", ok: true, n: -5, from: -10, to: 10 })
        rows.push({ tag: "a plus sign there", text: "+5", ok: false, from: -10, to: 10 })
        rows.push({ tag: "a lone minus there", text: "-", ok: false, from: -10, to: 10 })
        return rows
    }
    function test_parse(data) {
        var from = data.from !== undefined ? data.from : 0, to = data.to !== undefined ? data.to : 65535
        var n = Numbers.parse(data.text, from, to)
        compare(!isNaN(n), data.ok)
        if (data.ok)
            compare(n, data.n)
        compare(Numbers.accepts(data.text, from, to), data.ok)
    }

    // ---- Job/Qty: Update writes R 50.4 and the quantity, or nothing

    function test_job_quantity_data() { return table(0, 10000) }
    function test_job_quantity(data) {
        production()
        var qty = kit.part("qty")
        qty.text = data.text
        compare(qty.acceptable, data.ok)
        compare(qty.refused, !data.ok, "framed red")
        compare(kit.part("update").enabled, data.ok)
        mouseClick(kit.part("update"))
        compare(kit.writes(), data.ok ? ["WCS R05041", "WD D32656=" + data.n] : [])
    }

    // Typing: the field lets only digits in, so what shows is what is written.
    function test_job_quantity_typed() {
        production()
        var qty = kit.part("qty")
        qty.forceActiveFocus()
        qty.selectAll()
        var typed = "1,0 0.0e+"
        for (var i = 0; i < typed.length; ++i)
            keyClick(typed[i])
        compare(qty.text, "1000")
        mouseClick(kit.part("update"))
        compare(kit.writes(), ["WCS R05041", "WD D32656=1000"])
    }

    // ---- the tray's rows and columns: Apply

    function test_tray_rows_data() { return table(4, 40) }
    function test_tray_rows(data) {
        production()
        kit.part("cols").text = "5"
        kit.part("rows").text = data.text
        compare(kit.part("rows").acceptable, data.ok)
        compare(kit.part("apply").enabled, data.ok)
        mouseClick(kit.part("apply"))
        compare(kit.writes(), data.ok ? ["WD D32580=" + data.n, "WD D32581=5"] : [])
        kit.plcHolds(M.DT_TRAY_FIRST, 4)
        kit.plcHolds(M.DT_TRAY_FIRST + 1, 5)
    }

    // ---- relocation on a 4 x 5 tray: columns 0 to 4

    function test_relocation_column_data() { return table(0, 4) }
    function test_relocation_column(data) {
        production()
        mouseClick(kit.part("reset"))
        mouseClick(kit.part("reloc"))
        tryCompare(w.reloc, "opened", true, 5000)
        var f = findChild(w.reloc.contentItem, "pickCol")
        f.text = data.text
        compare(f.acceptable, data.ok)
        var ok = findChild(w.reloc.contentItem, "ok")
        compare(ok.enabled, data.ok)
        sim.clear()
        mouseClick(ok)
        var writes = kit.writes()
        if (data.ok) {
            verify(writes.indexOf("WD D32582=" + data.n) >= 0, writes)
            verify(writes.indexOf("WCS R05051") >= 0)
        } else {
            compare(writes, [])
        }
    }

    // ---- parameters: a refused text puts the field's fallback back, and
    // Ok writes what the field then shows

    function param(reg) {
        var regs = w.param_popup.params.map(function (p) { return p[0] })
        return { field: w.param_popup.field(regs.indexOf(reg)), index: regs.indexOf(reg) }
    }
    function paramCase(reg, data) {
        w.actions.settings.trigger()
        tryVerify(function () { return w.param_popup.opened }, 5000)
        w.param_popup.defaults()
        var p = param(reg)
        p.field.v.text = data.text
        compare(p.field.v.text, data.ok ? data.text : "0", "refused: the fallback shows")
        verify(p.field.acceptable)
        sim.clear()
        mouseClick(findChild(w.param_popup.contentItem, "paramOk"))
        tryVerify(function () { return !w.param_popup.visible }, 5000)
        var writes = kit.writes()
        compare(writes.length, 15)
        var n = data.ok ? data.n : 0
        compare(writes[p.index], "WD D" + reg + "=" + (n > 32767 ? n - 65536 : n))
        compare(sim.word("DT", reg), n)
        verify(plc.set_DD(M.DT_MACHINE_IO, 1), "back to tray to tape")
        compare(w.option, 1)
    }
    function test_parameter_io_option_data() { return table(0, 4) }
    function test_parameter_io_option(data) { paramCase(M.DT_MACHINE_IO, data) }
    function test_parameter_gap_data() { return table(0, 65535) }
    function test_parameter_gap(data) { paramCase(M.DT_PARAM_FIRST, data) }

    // ---- the reel step count: Step steps exactly that often

    function test_reel_step_count_data() { return table(1, 16) }
    function test_reel_step_count(data) {
        var step = findChild(w.contentItem.parent, "reelInStep")
        w.step_combo.editText = data.text
        compare(step.enabled, data.ok)
        sim.clear()
        mouseClick(step)
        if (data.ok) {
            compare(w.step_timer.running, true)
            compare(w.step_timer.count, data.n)
            w.step_timer.stop()
            compare(kit.writes(), ["WCS R00301"])
        } else {
            compare(w.step_timer.running, false)
            compare(kit.writes(), [])
        }
        w.step_combo.currentIndex = 0
        w.step_combo.editText = "1"
    }

    // ---- the vision window: Width 1 to the frame's width

    function test_vision_width_data() {
        return table(1, eye.frame_size().width)
    }
    function test_vision_width(data) {
        var page = win.page()
        if (!page || page.objectName === "automaticPage")
            page = win.show("position", tc)
        var width = findChild(page, "width"), height = findChild(page, "height")
        var update = null
        for (var p = width.parent; p && !update; p = p.parent)
            update = findChild(p, "update")
        verify(update !== null)
        var before = [vision.width, vision.height]
        height.text = "100"
        width.text = data.text
        compare(width.acceptable, data.ok)
        compare(update.enabled, data.ok)
        mouseClick(update)
        compare(vision.width, data.ok ? data.n : before[0])
        if (data.ok) {
            compare(vision.height, 100)
            vision.width = before[0]
            vision.height = before[1]
        }
    }
}
