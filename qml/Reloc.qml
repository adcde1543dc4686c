import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import brevix.plc 1.0
import "Machine.js" as Machine
import "PlcMap.js" as M

// Relocation: the operator puts the next pick and place positions of the
// trays; "Ok" hands them to the PLC.
Popup {
    id: reloc
    objectName: "relocPopup"

    property int option: 0                 // the machine's input/output option
    readonly property bool ancillary: Machine.showsAncTray(option)
    // The tray's cells (rows and columns; the ancillary tray has the same):
    // only a cell of the tray can be the next pick or place.
    readonly property int rows: trayRows.value
    readonly property int cols: trayCols.value
    // The PLC runs: the positions are not to be moved under it.
    readonly property bool running: runBit.value
    property string message: ""
    // Every field that "Ok" writes holds a cell of the tray.
    readonly property bool acceptable: pick_row.acceptable && pick_col.acceptable
                                       && place_row.acceptable && place_col.acceptable
                                       && (!ancillary || anc_row.acceptable && anc_col.acceptable)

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

    function apply() {
        if (!acceptable)
            return
        var ok = Machine.relocate(plc, ancillary, {
            pick_row: pick_row.number, pick_col: pick_col.number,
            place_row: place_row.number, place_col: place_col.number,
            anc_row: anc_row.number, anc_col: anc_col.number
        })
        if (ok)
            close()
        else
            message = qsTr("Relocation failed: a write did not reach the PLC (see Errors). The PLC was not asked to take the new positions.")
    }

    onAboutToShow: {
        console.info(mw.category, "relocation dialog opened")
        message = ""
        fill()
    }
    onClosed: console.info(mw.category, "closed")

    PlcWord { id: trayRows; address: Machine.TRAY_ROWS }
    PlcWord { id: trayCols; address: Machine.TRAY_COLS }
    PlcBit { id: runBit; area: M.AREA_R; word: M.WR_CONTROL; bit: M.BIT_RUN }

    component Place: NumFld {
        property bool row: true
        implicitWidth: 70
        text: "0"
        font.pixelSize: 18
        from: 0
        to: (row ? reloc.rows : reloc.cols) - 1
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
                    Place { id: pick_col; objectName: "pickCol"; row: false; onTextChanged: if (reloc.visible) place_col.text = text }
                    Label { text: qsTr("Place location (row, col)"); Layout.columnSpan: 2 }
                    Place { id: place_row; objectName: "placeRow" }
                    Place { id: place_col; objectName: "placeCol"; row: false }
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
                    Place { id: anc_col; objectName: "ancCol"; row: false }
                }
            }
            Label {
                objectName: "trayCells"
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                text: reloc.rows > 0 && reloc.cols > 0
                      ? qsTr("The tray has %1 rows (0 to %2) and %3 columns (0 to %4).")
                        .arg(reloc.rows).arg(reloc.rows - 1).arg(reloc.cols).arg(reloc.cols - 1)
                      : qsTr("The tray has no cells (rows %1, columns %2): set them first.").arg(reloc.rows).arg(reloc.cols)
            }
        }
        ColumnLayout {
            spacing: 10
            Layout.fillWidth: true
            Layout.fillHeight: true
            Label {
                objectName: "relocMessage"
                Layout.fillWidth: true
                visible: text !== ""
                color: "red"
                wrapMode: Text.Wrap
                text: reloc.running ? qsTr("The machine is running: stop it before relocating.") : reloc.message
            }
            Item { Layout.fillHeight: true }
        }
        ColumnLayout {
            spacing: 10
            Layout.alignment: Qt.AlignTop
            Btn {
                objectName: "ok"
                text: qsTr("Ok")
                enabled: reloc.acceptable && !reloc.running && plc.active
                onClicked: reloc.apply()
            }
            Btn { objectName: "cancel"; text: qsTr("Cancel"); onClicked: reloc.close() }
        }
    }
}
