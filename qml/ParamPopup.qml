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

    // addr, label, highest accepted value, "Defaults" value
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
            + qsTr("(Tray[0], Tray > Tape[1], Tape > Tray[2], Tape[3], Tray(Anc)[4])"), 4, 0],
        [M.DT_PARAM2_FIRST, qsTr("Clamp down delay"), 65535, 500],
        [M.DT_PARAM2_FIRST + 1, qsTr("Clamp up delay"), 65535, 1000],
        [M.DT_PARAM3, qsTr("Reel step teeth no."), 65535, 1],
        [M.DT_PARAM2_FIRST + 2, qsTr("X,Y axes Speed (High[0], Medium[1], Low[2])"), 2, 2],
        [M.DT_PARAM2_FIRST + 3, qsTr("Z axis Speed (High[0], Medium[1], Low[2])"), 2, 2],
        [M.DT_PARAM2_LAST, qsTr("Wait before placing IC)"), 32767, 0]
    ]

    function field(i) { return fields.itemAt(i) }
    // Each field shows the register image; one that the field does not accept becomes 0.
    function fill(plc) {
        for (var i = 0; i < params.length; ++i)
            field(i).v.text = Machine.paramValue(plc, params[i][0], params[i][2])
    }
    function defaults() {
        for (var i = 0; i < params.length; ++i)
            field(i).v.text = params[i][3]
    }
    function write(plc) {
        var pairs = []
        for (var i = 0; i < params.length; ++i)
            pairs.push([params[i][0], field(i).v.text])
        Machine.writeParams(plc, pairs)
    }

    RowLayout {
        anchors.fill: parent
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
                        val: IntValidator { bottom: 0; top: popup.params[index][2] }
                    }
                }
            }
        }
        ColumnLayout {
            Layout.alignment: Qt.AlignTop
            Btn { objectName: "paramOk"; text: qsTr("Ok"); onClicked: { popup.write(plc); popup.close() } }
            Btn { objectName: "paramCancel"; text: qsTr("Cancel"); onClicked: popup.close() }
            Btn { objectName: "paramDefaults"; text: qsTr("Defaults"); onClicked: popup.defaults() }
        }
    }
}
