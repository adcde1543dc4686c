import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Machine.js" as Machine
import "PlcMap.js" as M

// Nozzle vacuum (suck) and blow-off (puff). The coloured button of a pair is
// the last command sent, not what the output reads back.
GroupBox {
    id: root
    title: qsTr("Nozzles")
    Layout.preferredWidth: 300

    function send(on_btn, off_btn, bit, value) {
        Machine.setOutput(plc, bit, value)
        var pressed = value ? on_btn : off_btn
        var partner = value ? off_btn : on_btn
        pressed.background.color = palette.highlight
        partner.background.color = palette.button
    }

    RowLayout {
        spacing: 8
        Repeater {
            model: [
                { "name": qsTr("Left/Nozzle"), "key": "left", "suck": M.BIT_SUCK_LEFT, "puff": M.BIT_PUFF_LEFT },
                { "name": qsTr("Right/Nozzle"), "key": "right", "suck": M.BIT_SUCK_RIGHT, "puff": M.BIT_PUFF_RIGHT }
            ]
            delegate: GroupBox {
                title: modelData.name
                padding: 4
                topPadding: 24
                GridLayout {
                    columns: 2
                    rowSpacing: 2
                    columnSpacing: 2
                    Btn_air { id: suckOn; objectName: modelData.key + "SuckOn"; font.pixelSize: 11; text: qsTr("Suck On"); onClicked: root.send(suckOn, suckOff, modelData.suck, true) }
                    Btn_air { id: suckOff; objectName: modelData.key + "SuckOff"; font.pixelSize: 11; text: qsTr("Suck Off"); onClicked: root.send(suckOn, suckOff, modelData.suck, false) }
                    Btn_air { id: puffOn; objectName: modelData.key + "PuffOn"; font.pixelSize: 11; text: qsTr("Puff On"); onClicked: root.send(puffOn, puffOff, modelData.puff, true) }
                    Btn_air { id: puffOff; objectName: modelData.key + "PuffOff"; font.pixelSize: 11; text: qsTr("Puff Off"); onClicked: root.send(puffOn, puffOff, modelData.puff, false) }
                }
            }
        }
    }
}
