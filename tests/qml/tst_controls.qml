import QtQuick 2.15
import QtQuick.Controls 2.15
import QtTest 1.15
import "qrc:/qml"

// The restyled controls keep their toolkit control's behaviour at our sizes.
TestCase {
    id: tc
    name: "Controls"
    when: windowShown
    visible: true
    width: 400
    height: 300

    Component { id: btn; Btn { text: "Go" } }
    Component { id: air; Btn_air { text: "L" } }
    Component { id: clamp; Btn_clamp { text: "A1" } }
    Component { id: txt; TxtFld { placeholderText: "code" } }
    Component { id: chk; ChkBox { text: "S1" } }
    Component { id: radio; RadioBtn { text: "10" } }

    function test_sizes_data() {
        return [
            { tag: "Btn", c: btn, bg: [80, 30], padding: 2 },
            { tag: "Btn_air", c: air, bg: [40, 30], padding: 2 },
            { tag: "Btn_clamp", c: clamp, bg: [40, 30], padding: 2 },
            { tag: "TxtFld", c: txt, bg: [200, 20], padding: 2 },
            { tag: "ChkBox", c: chk, indicator: [20, 20], padding: 6 },
            { tag: "RadioBtn", c: radio, indicator: [18, 18], padding: 6 },
        ]
    }
    function test_sizes(data) {
        var o = createTemporaryObject(data.c, tc)
        compare(o.padding, data.padding)
        if (data.bg) {
            compare(o.background.implicitWidth, data.bg[0])
            compare(o.background.implicitHeight, data.bg[1])
        }
        if (data.indicator) {
            compare(o.indicator.implicitWidth, data.indicator[0])
            compare(o.indicator.implicitHeight, data.indicator[1])
        }
    }

    function test_button_clicks_and_disables() {
        var b = createTemporaryObject(btn, tc)
        var spy = createTemporaryObject(spyComponent, tc, { target: b, signalName: "clicked" })
        mouseClick(b)
        compare(spy.count, 1)
        b.enabled = false
        mouseClick(b)
        compare(spy.count, 1)
        compare(b.horizontalPadding, 4)
        compare(b.icon.width, 24)
    }
    Component { id: spyComponent; SignalSpy {} }

    function test_panel_colour_replaces_the_pressed_blend() {
        var b = createTemporaryObject(air, tc)
        b.background.color = b.palette.highlight
        mousePress(b)
        compare(String(b.background.color), String(b.palette.highlight))
        mouseRelease(b)
    }

    function test_check_box_toggles() {
        var c = createTemporaryObject(chk, tc)
        mouseClick(c)
        verify(c.checked)
        mouseClick(c)
        verify(!c.checked)
    }

    ButtonGroup { id: group }
    Component { id: grouped; RadioBtn { ButtonGroup.group: group } }
    function test_radio_buttons_in_a_group() {
        var a = createTemporaryObject(grouped, tc, { text: "1", y: 0 })
        var b = createTemporaryObject(grouped, tc, { text: "10", y: 40 })
        mouseClick(a)
        verify(a.checked && !b.checked)
        mouseClick(b)
        verify(!a.checked && b.checked)
        compare(group.checkedButton, b)
    }

    function test_text_field_validator_and_placeholder() {
        var t = createTemporaryObject(txt, tc, { validator: Qt.createQmlObject("import QtQuick 2.15; IntValidator { bottom: 0; top: 99 }", tc) })
        t.forceActiveFocus()
        keyClick(Qt.Key_4); keyClick(Qt.Key_2); keyClick(Qt.Key_7)
        compare(t.text, "42")
        compare(t.background.border.width, 2, "focus border")
        t.focus = false
        compare(t.background.border.width, 1)
    }
}
