import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "PlcMap.js" as M
import "Machine.js" as Machine

// The machine parameters: fifteen data registers, written in the order shown.
Popup {
    id: popup
    modal: true
    dim: true
    anchors.centerIn: Overlay.overlay

    // addr, label, highest accepted value, "Defaults" value[, short name for messages]
    readonly property var params: [
        [M.DT_PARAM_FIRST, qsTr("Input pick gap"), 65535, 10],
        [M.DT_PARAM_FIRST + 1, qsTr("Socket place gap"), 65535, 20],
        [M.DT_PARAM_FIRST + 2, qsTr("Socket pick gap"), 65535, 10],
        [M.DT_PARAM_FIRST + 3, qsTr("Output place gap"), 65535, 20],
        [M.DT_PARAM_FIRST + 4, qsTr("Input pick delay"), 65535, 200],
        [M.DT_PARAM_FIRST + 5, qsTr("Socket place delay"), 65535, 200],
        [M.DT_PARAM_FIRST + 6, qsTr("Socket pick delay"), 65535, 200],
        [M.DT_PARAM_FIRST + 7, qsTr("Output place delay"), 65535, 200],
        [M.DT_MACHINE_IO, qsTr("Machine I/O") + " "
            + qsTr("(Tray[0], Tray > Tape[1], Tape > Tray[2], Tape[3], Tray(Anc)[4])"),
            Machine.IO_TRAY_ANCILLARY, Machine.IO_TRAY, qsTr("Machine I/O")],
        [M.DT_PARAM2_FIRST, qsTr("Clamp down delay"), 65535, 500],
        [M.DT_PARAM2_FIRST + 1, qsTr("Clamp up delay"), 65535, 1000],
        [M.DT_PARAM3, qsTr("Reel step teeth no."), 65535, 1],
        [M.DT_PARAM2_FIRST + 2, qsTr("X,Y axes Speed (High[0], Medium[1], Low[2])"), 2, 2, qsTr("X,Y axes Speed")],
        [M.DT_PARAM2_FIRST + 3, qsTr("Z axis Speed (High[0], Medium[1], Low[2])"), 2, 2, qsTr("Z axis Speed")],
        [M.DT_PARAM2_LAST, qsTr("Wait before placing IC)"), 32767, 0]
    ]

    // What the popup says about the last Ok ("" when nothing to say).
    property string message: ""

    onAboutToShow: message = ""

    function field(i) { return fields.itemAt(i) }
    // Each field shows the register as it is; one outside the field's range is
    // marked there and holds Ok back until the operator corrects it.
    function fill(plc) {
        message = ""
        for (var i = 0; i < params.length; ++i)
            field(i).show(Machine.paramValue(plc, params[i][0]))
    }
    function defaults() {
        for (var i = 0; i < params.length; ++i)
            field(i).v.text = params[i][3]
    }
    function name(i) { return "DT " + params[i][0] + " " + (params[i][4] || params[i][1]) }
    // The field scrolled into view, its text selected for the correction.
    function reveal(i) {
        var f = scroll.contentItem
        f.contentY = Math.max(0, Math.min(field(i).y, f.contentHeight - f.height))
        field(i).v.forceActiveFocus()
        field(i).v.selectAll()
    }
    // The first field that Ok would not write, or -1.
    function refused() {
        for (var i = 0; i < params.length; ++i)
            if (!field(i).acceptable)
                return i
        return -1
    }
    // True when all fifteen went out; on the first failed write the rest are
    // kept back and the popup stays open saying so.
    function write(plc) {
        var bad = refused()
        if (bad >= 0) {
            reveal(bad)
            message = qsTr("%1: %2 is outside %3 to %4. Correct it, then Ok; nothing was written.")
                .arg(name(bad)).arg(field(bad).v.text).arg(field(bad).from).arg(field(bad).to)
            return false
        }
        var pairs = []
        for (var i = 0; i < params.length; ++i)
            pairs.push([params[i][0], field(i).v.number])
        var failed = Machine.writeParams(plc, pairs)
        if (failed >= 0) {
            message = qsTr("%1: the write failed (see Errors); it and the fields after it were not written.")
                .arg(name(failed))
            return false
        }
        message = ""
        return true
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 6
        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 8
            ScrollView {
                id: scroll
                Layout.fillWidth: true
                Layout.fillHeight: true
                clip: true
                ScrollBar.vertical: ScrollBar {
                    parent: scroll
                    x: scroll.width - width
                    height: scroll.availableHeight
                    width: 20
                    policy: ScrollBar.AlwaysOn
                }
                Column {
                    spacing: 4
                    Repeater {
                        id: fields
                        model: popup.params.length
                        Value {
                            addr: popup.params[index][0]
                            label: popup.params[index][1]
                            to: popup.params[index][2]
                        }
                    }
                }
            }
            ColumnLayout {
                Layout.alignment: Qt.AlignTop
                Btn {
                    objectName: "paramOk"
                    text: qsTr("Ok")
                    enabled: plc.active
                    onClicked: if (popup.write(plc)) popup.close()
                }
                Btn { objectName: "paramCancel"; text: qsTr("Cancel"); onClicked: popup.close() }
                Btn { objectName: "paramDefaults"; text: qsTr("Defaults"); onClicked: popup.defaults() }
            }
        }
        Text {
            objectName: "paramMessage"
            Layout.fillWidth: true
            visible: text !== ""
            text: popup.message
            color: "red"
            font.pixelSize: 16
            wrapMode: Text.Wrap
        }
    }
}
