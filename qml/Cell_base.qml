import QtQuick 2.15
import QtQml 2.15
import QtQuick.Controls 2.15
import brevix.plc 1.0

// What every teach cell has: a button that asks for the cell, and the values
// of the registers it shows, as the register image holds them. The kinds say
// which registers are shown; the location's row of the table (Locations.js)
// gives them.
Column {
    id: root
    property var location: null
    property string device: location ? location.device : ""
    property string cell: location ? location.cell : ""
    property int code: location ? location.code : 0
    property var x_addr: location ? location.x : undefined
    property var y_addr: location ? location.y : undefined
    property var active_addresses: location ? location.reread : []
    // The window's selection is this location (codes are unique).
    readonly property bool selected: mw.selected_code !== 0 && mw.selected_code === code
    property string label: cell
    // Shown registers (four at most) and their captions; an undefined
    // register shows 0.
    property var shown: [x_addr, y_addr]
    property var captions: ["X", "Y"]
    readonly property var values: [word0.value, word1.value, word2.value, word3.value].slice(0, shown.length)
    property alias btn: button
    property int button_width: 96
    // Put beside the button (the socket cells' own V/Assist).
    default property alias extra: side.data

    signal chosen()

    objectName: location ? location.name : ""
    spacing: 2

    // No register (-1) follows nothing and stays 0.
    function register_at(i) {
        var a = i < shown.length ? shown[i] : undefined
        return a === undefined || a === null ? -1 : a
    }
    PlcWord { id: word0; address: root.register_at(0) }
    PlcWord { id: word1; address: root.register_at(1) }
    PlcWord { id: word2; address: root.register_at(2) }
    PlcWord { id: word3; address: root.register_at(3) }

    Row {
        spacing: 2
        Btn {
            id: button
            objectName: "cellButton"
            // Cells line up in their rows; a longer text still shows whole.
            implicitWidth: Math.max(root.button_width, implicitContentWidth + leftPadding + rightPadding)
            text: root.label
            // It writes the location code: nothing to press while the port is closed.
            enabled: plc.active
            onClicked: root.chosen()
            Binding {
                target: button.background
                property: "color"
                when: root.selected
                value: "magenta"
                restoreMode: Binding.RestoreBindingOrValue
            }
        }
        Row { id: side; spacing: 2 }
    }
    Grid {
        columns: 2
        columnSpacing: 6
        Repeater {
            model: root.shown.length
            delegate: Label {
                width: 50
                font.pixelSize: 11
                text: root.captions[index] + " " + root.values[index]
            }
        }
    }
}
