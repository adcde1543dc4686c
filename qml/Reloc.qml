import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Machine.js" as Machine
import "PlcMap.js" as M

// Relocation: the operator puts the next pick and place positions of the
// trays; "Ok" hands them to the PLC.
Popup {
    id: reloc
    objectName: "relocPopup"

    property int option: 0                 // the machine's input/output option
    readonly property bool ancillary: option === 4
    // Every field that "Ok" writes holds a whole number it accepts.
    readonly property bool acceptable: pick_row.acceptableInput && pick_col.acceptableInput
                                       && place_row.acceptableInput && place_col.acceptableInput
                                       && (!ancillary || anc_row.acceptableInput && anc_col.acceptableInput)

    parent: Overlay.overlay
    width: parent ? parent.width * 0.6 : 600
    height: parent ? parent.height * 0.6 : 460
    anchors.centerIn: parent
    modal: true
    dim: true

    function fill() {
        var t = Machine.readRelocation(plc, ancillary)
        pick_row.text = t.pick_row
        pick_col.text = t.pick_col
        place_row.text = t.place_row
        place_col.text = t.place_col
        if (ancillary) {
            anc_row.text = t.anc_row
            anc_col.text = t.anc_col
        }
    }

    function value(field) { return parseInt(field.text, 10) }

    function apply() {
        Machine.relocate(plc, ancillary, {
            pick_row: value(pick_row), pick_col: value(pick_col),
            place_row: value(place_row), place_col: value(place_col),
            anc_row: value(anc_row), anc_col: value(anc_col)
        })
        close()
    }

    onAboutToShow: {
        console.info(mw.category, "relocation dialog opened")
        fill()
    }
    onClosed: console.info(mw.category, "closed")

    component Place: TxtFld {
        implicitWidth: 70
        text: "0"
        font.pixelSize: 18
        validator: IntValidator { bottom: 0; top: 100 }
        onActiveFocusChanged: if (activeFocus) selectAll()
    }

    RowLayout {
        anchors.fill: parent
        spacing: 20

        ColumnLayout {
            spacing: 10
            Layout.preferredWidth: 240
            Layout.maximumWidth: 240
            Layout.alignment: Qt.AlignTop

            GroupBox {
                title: qsTr("Main Tray")
                Layout.fillWidth: true
                GridLayout {
                    columns: 2
                    rowSpacing: 4
                    Label { text: qsTr("Pick location (row, col)"); Layout.columnSpan: 2 }
                    // While open, a new pick position moves the place position along.
                    Place { id: pick_row; objectName: "pickRow"; onTextChanged: if (reloc.visible) place_row.text = text }
                    Place { id: pick_col; objectName: "pickCol"; onTextChanged: if (reloc.visible) place_col.text = text }
                    Label { text: qsTr("Place location (row, col)"); Layout.columnSpan: 2 }
                    Place { id: place_row; objectName: "placeRow" }
                    Place { id: place_col; objectName: "placeCol" }
                }
            }
            GroupBox {
                objectName: "ancillaryBox"
                title: qsTr("Ancillary Tray")
                visible: reloc.ancillary
                Layout.fillWidth: true
                GridLayout {
                    columns: 2
                    rowSpacing: 4
                    Label { text: qsTr("Pick location (row, col)"); Layout.columnSpan: 2 }
                    Place { id: anc_row; objectName: "ancRow" }
                    Place { id: anc_col; objectName: "ancCol" }
                }
            }
        }
        Item { Layout.fillWidth: true }
        ColumnLayout {
            spacing: 10
            Layout.alignment: Qt.AlignTop
            Btn { objectName: "ok"; text: qsTr("Ok"); enabled: reloc.acceptable; onClicked: reloc.apply() }
            Btn { objectName: "cancel"; text: qsTr("Cancel"); onClicked: reloc.close() }
        }
    }
}
