import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Machine.js" as Machine
import "PlcMap.js" as M
import brevix.plc 1.0

// Z jog: both nozzles hang on the one Z axis, in opposite senses.
GroupBox {
    id: root
    title: qsTr("Z")
    Layout.preferredWidth: 300
    property int step: 32
    readonly property var steps: [
        { "label": qsTr("x ~(0.1)mm"), "steps": 2 },
        { "label": qsTr("x ~(0.4)mm"), "steps": 8 },
        { "label": qsTr("x ~(1.6)mm"), "steps": 32 },
        { "label": qsTr("x ~(6.4)mm"), "steps": 64 }
    ]
    readonly property int pos_z: wordZ.value
    PlcWord { id: wordZ; address: M.DT_POS_Z }

    // A press that did not reach the PLC says so; the cause is the PLC layer's entry.
    function move(what, f) {
        mw.f_delay_run(function () {
            if (!f())
                mw.error_popup.add(qsTr("Machine"), qsTr("Z %1: the move was not sent.").arg(what))
        })
    }
    function zero() {
        mw.f_delay_run(function () {
            var r = Machine.zeroZ(plc)
            // As after a jog: without it Z: keeps the value read before the move.
            if (r === Machine.MOVED)
                Machine.refreshPositions(srv)
            else if (r === Machine.POSITION_UNREAD)
                mw.error_popup.add(qsTr("Machine"), qsTr("Zero: the position could not be read; nothing was moved."))
            else if (r === Machine.NOT_MOVED)
                mw.error_popup.add(qsTr("Machine"), qsTr("Zero: the move was not sent."))
        })
    }

    ButtonGroup { id: stepGroup }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            spacing: 12
            Label { text: qsTr("Z:") }
            Label { objectName: "posZ"; text: root.pos_z; font.bold: true; Layout.preferredWidth: 60 }
            Btn { objectName: "zero"; text: qsTr("Zero"); enabled: plc.active; onClicked: root.zero() }
        }
        GridLayout {
            columns: 2
            rowSpacing: 0
            columnSpacing: 4
            Repeater {
                model: root.steps
                delegate: RadioBtn {
                    objectName: "zStep" + modelData.steps
                    font.pixelSize: 12
                    text: modelData.label
                    checked: index === 2
                    ButtonGroup.group: stepGroup
                    onCheckedChanged: if (checked) root.step = modelData.steps
                }
            }
        }
        RowLayout {
            spacing: 8
            Repeater {
                // Up on the left nozzle is down on the right one.
                model: [{ "name": qsTr("Left"), "key": "left", "up": -1 }, { "name": qsTr("Right"), "key": "right", "up": 1 }]
                delegate: GroupBox {
                    title: modelData.name
                    padding: 4
                    topPadding: 24
                    RowLayout {
                        spacing: 2
                        Btn {
                            implicitWidth: Math.max(56, implicitContentWidth + leftPadding + rightPadding)
                            objectName: modelData.key + "Up"
                            text: qsTr("Up")
                            enabled: plc.active
                            onClicked: root.move(modelData.name + " " + text, function () { return Machine.jogZ(plc, srv, modelData.up * root.step) })
                        }
                        Btn {
                            implicitWidth: Math.max(56, implicitContentWidth + leftPadding + rightPadding)
                            objectName: modelData.key + "Down"
                            text: qsTr("Down")
                            enabled: plc.active
                            onClicked: root.move(modelData.name + " " + text, function () { return Machine.jogZ(plc, srv, -modelData.up * root.step) })
                        }
                    }
                }
            }
        }
    }
}
