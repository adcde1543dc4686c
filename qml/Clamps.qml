import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Machine.js" as Machine
import "PlcMap.js" as M

// The socket clamps of the four sites. The coloured button of a pair is the
// last command sent, not what the output reads back.
GroupBox {
    id: root
    title: qsTr("Clamps")
    Layout.preferredWidth: 300

    function send(on_btn, off_btn, bit, value) {
        Machine.setOutput(plc, bit, value)
        var pressed = value ? on_btn : off_btn
        var partner = value ? off_btn : on_btn
        pressed.background.color = palette.highlight
        partner.background.color = palette.button
    }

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
                RowLayout {
                    spacing: 2
                    Btn_clamp { id: onBtn; objectName: "clamp" + modelData.site + "On"; text: qsTr("On"); onClicked: root.send(onBtn, offBtn, modelData.bit, true) }
                    Btn_clamp { id: offBtn; objectName: "clamp" + modelData.site + "Off"; text: qsTr("Off"); onClicked: root.send(onBtn, offBtn, modelData.bit, false) }
                }
            }
        }
    }
}
