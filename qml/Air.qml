import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "PlcMap.js" as M

// Nozzle vacuum (suck) and blow-off (puff). The coloured button of a pair is
// the last command sent, not what the output reads back.
GroupBox {
    id: root
    title: qsTr("Nozzles")
    Layout.preferredWidth: 300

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
                OutputPair { id: suck; bit: modelData.suck }
                OutputPair { id: puff; bit: modelData.puff }
                GridLayout {
                    columns: 2
                    rowSpacing: 2
                    columnSpacing: 2
                    Btn_air { objectName: modelData.key + "SuckOn"; font.pixelSize: 11; text: qsTr("Suck On"); enabled: plc.active; lit: suck.lit(true); onClicked: suck.send(true, modelData.name + " " + text) }
                    Btn_air { objectName: modelData.key + "SuckOff"; font.pixelSize: 11; text: qsTr("Suck Off"); enabled: plc.active; lit: suck.lit(false); onClicked: suck.send(false, modelData.name + " " + text) }
                    Btn_air { objectName: modelData.key + "PuffOn"; font.pixelSize: 11; text: qsTr("Puff On"); enabled: plc.active; lit: puff.lit(true); onClicked: puff.send(true, modelData.name + " " + text) }
                    Btn_air { objectName: modelData.key + "PuffOff"; font.pixelSize: 11; text: qsTr("Puff Off"); enabled: plc.active; lit: puff.lit(false); onClicked: puff.send(false, modelData.name + " " + text) }
                }
            }
        }
    }
}
