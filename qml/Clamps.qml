import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "PlcMap.js" as M

// The socket clamps of the four sites. The coloured button of a pair is the
// last command sent, not what the output reads back.
GroupBox {
    id: root
    title: qsTr("Clamps")
    Layout.preferredWidth: 300

    GridLayout {
        columns: 2
        rowSpacing: 2
        columnSpacing: 8
        Repeater {
            model: [
                { "site": "A1", "bit": M.BIT_CLAMP_A1 },
                { "site": "B1", "bit": M.BIT_CLAMP_B1 },
                { "site": "A2", "bit": M.BIT_CLAMP_A2 },
                { "site": "B2", "bit": M.BIT_CLAMP_B2 }
            ]
            delegate: GroupBox {
                title: modelData.site
                padding: 4
                topPadding: 24
                OutputPair { id: clamp; bit: modelData.bit }
                RowLayout {
                    spacing: 2
                    Btn_clamp { objectName: "clamp" + modelData.site + "On"; text: qsTr("On"); enabled: plc.active; lit: clamp.lit(true); onClicked: clamp.send(true, modelData.site + " " + text) }
                    Btn_clamp { objectName: "clamp" + modelData.site + "Off"; text: qsTr("Off"); enabled: plc.active; lit: clamp.lit(false); onClicked: clamp.send(false, modelData.site + " " + text) }
                }
            }
        }
    }
}
