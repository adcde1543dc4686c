import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Machine.js" as Machine
import "PlcMap.js" as M
import brevix.plc 1.0

// X/Y jog: the step chooses how far one press moves the head.
GroupBox {
    id: root
    title: qsTr("X/Y")
    Layout.preferredWidth: 300
    property int step: 32
    readonly property var steps: [
        { "label": qsTr("x ~(0.1)mm"), "steps": 4 },
        { "label": qsTr("x ~(0.8)mm"), "steps": 8 },
        { "label": qsTr("x ~(3.2)mm"), "steps": 32 },
        { "label": qsTr("x ~(12.8)mm"), "steps": 128 },
        { "label": qsTr("x ~(50)mm"), "steps": 512 },
        { "label": qsTr("x ~(100)mm"), "steps": 2048 }
    ]
    readonly property int pos_x: wordX.value
    readonly property int pos_y: wordY.value
    PlcWord { id: wordX; address: M.DT_POS_X }
    PlcWord { id: wordY; address: M.DT_POS_Y }

    // A press that did not reach the PLC says so; the cause is the PLC layer's entry.
    function move(what, f) {
        mw.f_delay_run(function () {
            if (!f())
                mw.error_popup.add(qsTr("Machine"), qsTr("X/Y %1: the move was not sent.").arg(what))
        })
    }

    ButtonGroup { id: stepGroup }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            spacing: 12
            Label { text: qsTr("X:") }
            Label { objectName: "posX"; text: root.pos_x; font.bold: true; Layout.preferredWidth: 60 }
            Label { text: qsTr("Y:") }
            Label { objectName: "posY"; text: root.pos_y; font.bold: true; Layout.preferredWidth: 60 }
        }
        GridLayout {
            columns: 2
            rowSpacing: 0
            columnSpacing: 4
            Repeater {
                model: root.steps
                delegate: RadioBtn {
                    objectName: "xyStep" + modelData.steps
                    font.pixelSize: 12
                    text: modelData.label
                    checked: index === 2
                    ButtonGroup.group: stepGroup
                    onCheckedChanged: if (checked) root.step = modelData.steps
                }
            }
        }
        GridLayout {
            Layout.alignment: Qt.AlignHCenter
            columns: 3
            rowSpacing: 2
            columnSpacing: 2
            Item { width: 1; height: 1 }
            Btn { objectName: "rear"; text: qsTr("Rear"); enabled: plc.active; onClicked: root.move(text, function () { return Machine.jogY(plc, srv, -root.step) }) }
            Item { width: 1; height: 1 }
            Btn { objectName: "left"; text: qsTr("Left"); enabled: plc.active; onClicked: root.move(text, function () { return Machine.jogX(plc, srv, root.step) }) }
            Item { width: 1; height: 1 }
            Btn { objectName: "right"; text: qsTr("Right"); enabled: plc.active; onClicked: root.move(text, function () { return Machine.jogX(plc, srv, -root.step) }) }
            Item { width: 1; height: 1 }
            Btn { objectName: "front"; text: qsTr("Front"); enabled: plc.active; onClicked: root.move(text, function () { return Machine.jogY(plc, srv, root.step) }) }
            Item { width: 1; height: 1 }
        }
    }
}
