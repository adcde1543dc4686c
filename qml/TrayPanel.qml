import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Machine.js" as Machine

// The production page's trays: the tray's size with Apply and Reloc, the tray
// and, with the ancillary option, the ancillary tray.
ColumnLayout {
    property Item page

    objectName: "trayPanel"
    visible: page.tray_shown
    spacing: 6
    RowLayout {
        spacing: 6
        Label { text: qsTr("row #:") }
        NumFld {
            id: rows
            objectName: "rows"
            implicitWidth: 50
            text: String(Machine.trayRows(plc))
            from: 4
            to: 40
            enabled: !page.reacted || !page.running
            onActiveFocusChanged: if (activeFocus) selectAll()
        }
        Label { text: qsTr("col. #:") }
        NumFld {
            id: cols
            objectName: "cols"
            implicitWidth: 50
            text: String(Machine.trayCols(plc))
            from: 4
            to: 40
            enabled: !page.reacted || !page.running
            onActiveFocusChanged: if (activeFocus) selectAll()
        }
        Btn {
            objectName: "apply"
            text: qsTr("Apply")
            enabled: plc.active && !page.running && rows.acceptable && cols.acceptable
            onClicked: if (!Machine.applyTray(plc, rows.number, cols.number)) page.failed(qsTr("Apply"))
        }
        Btn {
            objectName: "reloc"
            text: qsTr("Reloc")
            enabled: page.can_reloc && !page.running && plc.active
            onClicked: mw.reloc.open()
        }
    }
    RowLayout {
        spacing: 10
        Layout.fillHeight: true
        TrayGrid {
            objectName: "tray"
            title: qsTr("Tray")
            room: page.trayRoom
            rows: page.tray_rows
            columns: page.tray_cols
            paint: page.tray_paint
            Layout.fillHeight: true
        }
        TrayGrid {
            objectName: "ancillary"
            title: qsTr("Ancillary Tray")
            room: page.trayRoom
            visible: page.anc_shown
            rows: page.tray_rows
            columns: page.tray_cols
            paint: page.anc_paint
            Layout.fillHeight: true
        }
    }
}
