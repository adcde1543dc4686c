import QtQuick 2.15
import QtTest 1.15
import "qrc:/qml"
import "qrc:/qml/PlcMap.js" as M

// The machine-parameter popup on the real register image and the PLC
// simulator, and the Value field's fallback rules.
TestCase {
    id: tc
    name: "Parameters"
    when: windowShown

    WindowRig { id: win }
    property var w: null

    readonly property var regs: [32450, 32451, 32452, 32453, 32454, 32455, 32456, 32457, 32458,
                                 32485, 32486, 32586, 32487, 32488, 32489]
    readonly property var defaults: [10, 20, 10, 20, 200, 200, 200, 200, 0, 500, 1000, 1, 2, 2, 0]

    function cleanup() {
        if (w)
            win.close(tc)
        w = null
    }
    function open_window() {
        win.open(tc)
        w = win.window
    }
    function texts() {
        var out = []
        for (var i = 0; i < regs.length; ++i)
            out.push(w.param_popup.field(i).v.text)
        return out
    }
    function writes() {
        return sim.requests().filter(function (op) { return op.indexOf("WD D") === 0 })
    }
    function press(name) { mouseClick(findChild(w.param_popup.contentItem, name)) }

    function test_fields_in_order_with_labels_and_registers() {
        open_window()
        w.actions.settings.trigger()
        tryVerify(function () { return w.param_popup.opened }, 5000)
        var addrs = [], labels = []
        for (var i = 0; i < regs.length; ++i) {
            addrs.push(w.param_popup.field(i).addr)
            labels.push(w.param_popup.field(i).label)
        }
        compare(addrs, regs)
        compare(labels[0], "Input pick gap")
        compare(labels[8], "Machine I/O (Tray[0], Tray > Tape[1], Tape > Tray[2], Tape[3], Tray(Anc)[4])")
        compare(labels[11], "Reel step teeth no.")
        compare(labels[14], "Wait before placing IC)")
    }

    // Image value -> what the field shows: the register as it is (the unsigned
    // word); one outside the field's range is marked there.
    function test_fill_from_image_data() {
        return [
            { tag: "plain", reg: 32451, image: 123, shown: "123", marked: false },
            { tag: "40000 in a 0..65535 field", reg: 32450, image: 40000, shown: "40000", marked: false },
            { tag: "65535 in a 0..65535 field", reg: 32586, image: 65535, shown: "65535", marked: false },
            { tag: "4 in the I/O option", reg: 32458, image: 4, shown: "4", marked: false },
            { tag: "7 in the I/O option", reg: 32458, image: 7, shown: "7", marked: true },
            { tag: "3 in a speed", reg: 32487, image: 3, shown: "3", marked: true },
            { tag: "40000 in the 0..32767 field", reg: 32489, image: 40000, shown: "40000", marked: true },
            { tag: "32767 in the 0..32767 field", reg: 32489, image: 32767, shown: "32767", marked: false },
        ]
    }
    function test_fill_from_image(data) {
        open_window()
        sim.set("DT", data.reg, data.image)
        verify(plc.update_DD(data.reg))     // the image now holds the PLC's word
        w.actions.settings.trigger()
        var f = w.param_popup.field(regs.indexOf(data.reg))
        compare(f.v.text, data.shown)
        compare(f.acceptable, !data.marked)
        compare(findChild(f, "outOfRange").visible, data.marked)
        compare(f.v.refused, data.marked, "framed red")
    }

    // A value nobody chose is never written: Ok names the field and writes
    // nothing until the operator corrects it; Cancel writes nothing either.
    function test_ok_refused_until_an_out_of_range_value_is_corrected_data() {
        return [
            { tag: "speed 3", reg: 32487, image: 3, name: "DT 32487 X,Y axes Speed", range: "0 to 2", fixed: "1" },
            { tag: "I/O option 7", reg: 32458, image: 7, name: "DT 32458 Machine I/O", range: "0 to 4", fixed: "2" },
            { tag: "wait 40000", reg: 32489, image: 40000, name: "DT 32489 Wait before placing IC)", range: "0 to 32767",
              fixed: "300" },
        ]
    }
    function test_ok_refused_until_an_out_of_range_value_is_corrected(data) {
        open_window()
        for (var i = 0; i < regs.length; ++i)      // every other field in range
            verify(plc.set_DD(regs[i], defaults[i]))
        sim.set("DT", data.reg, data.image)
        verify(plc.update_DD(data.reg))
        w.actions.settings.trigger()
        tryVerify(function () { return w.param_popup.opened }, 5000)
        sim.clear()
        press("paramOk")
        verify(w.param_popup.visible, "Ok refused: the popup stays")
        var message = findChild(w.param_popup.contentItem, "paramMessage")
        verify(message.visible)
        compare(message.text, data.name + ": " + data.image + " is outside " + data.range
                + ". Correct it, then Ok; nothing was written.")
        compare(writes(), [], "nothing written")
        shot_once("popup_parameters_out_of_range")

        press("paramCancel")
        tryVerify(function () { return !w.param_popup.visible }, 5000)
        compare(writes(), [], "Cancel writes nothing")

        // Opened again: still refused; corrected by the operator: written.
        w.actions.settings.trigger()
        tryVerify(function () { return w.param_popup.opened }, 5000)
        var f = w.param_popup.field(regs.indexOf(data.reg))
        compare(f.v.text, String(data.image))
        compare(message.visible, false, "a new opening starts without the old message")
        f.v.forceActiveFocus()
        f.v.selectAll()
        for (var c = 0; c < data.fixed.length; ++c)
            keyClick(data.fixed[c])
        compare(f.v.text, data.fixed)
        verify(f.acceptable)
        press("paramOk")
        tryVerify(function () { return !w.param_popup.visible }, 5000)
        verify(writes().indexOf("WD D" + data.reg + "=" + data.fixed) >= 0, writes())
        compare(writes().length, 15)
        compare(sim.word("DT", data.reg), Number(data.fixed))
    }
    property bool shot_taken: false
    function shot_once(name) {
        if (!shot_taken)
            win.shot(tc, name)
        shot_taken = true
    }

    function test_40000_survives_settings_ok() {
        open_window()
        sim.set("DT", 32450, 40000)
        verify(plc.update_DD(32450))
        w.actions.settings.trigger()
        sim.clear()
        press("paramOk")
        tryVerify(function () { return !w.param_popup.visible }, 5000)
        compare(writes()[0], "WD D32450=-25536")
        compare(sim.word("DT", 32450), 40000)
    }

    function test_ok_writes_fifteen_in_order() {
        open_window()
        for (var i = 0; i < regs.length; ++i)
            verify(plc.set_DD(regs[i], i === 8 ? 2 : (i >= 12 && i <= 13 ? 1 : 100 + i)))
        w.actions.settings.trigger()
        w.param_popup.field(0).v.text = "11"
        sim.clear()
        press("paramOk")
        var expected = []
        for (var j = 0; j < regs.length; ++j)
            expected.push("WD D" + regs[j] + "=" + (j === 0 ? 11 : j === 8 ? 2 : (j >= 12 && j <= 13 ? 1 : 100 + j)))
        compare(writes(), expected)
        verify(!w.param_popup.visible)
    }

    function test_defaults_then_cancel_writes_nothing() {
        open_window()
        w.actions.settings.trigger()
        sim.clear()
        press("paramDefaults")
        compare(texts(), ["10", "20", "10", "20", "200", "200", "200", "200", "0", "500", "1000", "1", "2", "2", "0"])
        press("paramCancel")
        tryVerify(function () { return !w.param_popup.visible }, 5000)
        compare(writes(), [])
    }

    function test_defaults_then_ok_writes_the_defaults() {
        open_window()
        w.actions.settings.trigger()
        press("paramDefaults")
        sim.clear()
        press("paramOk")
        compare(writes().length, 15)
        compare(writes()[10], "WD D32486=1000")
    }

    // --- Value on its own --------------------------------------------------
    Component {
        id: valueComponent
        Value {
            label: "Clamp up delay"
            addr: 32486
            value: 7
            to: 65535
        }
    }

    function test_value_fallback_data() {
        return [
            { tag: "emptied", text: "", shown: "7" },
            { tag: "five digits above the range", text: "70000", shown: "7" },
            { tag: "accepted", text: "65535", shown: "65535" },
        ]
    }
    function test_value_fallback(data) {
        var v = createTemporaryObject(valueComponent, tc)
        compare(v.v.text, "7")
        var mark = rig.log_mark()
        v.v.text = data.text
        compare(v.v.text, data.shown)
        compare(rig.log_since(mark).indexOf("qml: unacceptable input, changed to default value") >= 0,
                data.shown !== data.text)
    }

    function test_value_sixth_digit_refused_by_the_validator() {
        var v = createTemporaryObject(valueComponent, tc)
        v.v.selectAll()
        v.v.forceActiveFocus()
        keyClick(Qt.Key_1); keyClick(Qt.Key_2); keyClick(Qt.Key_3); keyClick(Qt.Key_4); keyClick(Qt.Key_5)
        keyClick(Qt.Key_6)
        compare(v.v.text, "12345")
    }

    function test_value_assignment_keeps_the_fallback() {
        var v = createTemporaryObject(valueComponent, tc)
        v.v.text = "12"          // as the popup fills it
        compare(v.v.text, "12")
        v.v.text = ""
        compare(v.v.text, "7", "falls back to value, not to the last assignment")
    }

    function test_value_logs_when_built() {
        var mark = rig.log_mark()
        createTemporaryObject(valueComponent, tc)
        var built = rig.log_since(mark).filter(function (l) { return l.indexOf("qml: ** ") === 0 })
        compare(built.length, 1)
        verify(built[0].indexOf(" 7 32486 ") > 0, built[0])
    }
}
