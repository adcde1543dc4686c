import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "Machine.js" as Machine
import "Locations.js" as Locations
import brevix.plc 1.0

// The teaching page: choose a taught location, jog the head there, store it,
// probe its heights, or let the camera align the sockets.
Pane {
    id: page
    objectName: "positioningPage"
    padding: 0

    // A command that did not reach the PLC changes nothing on the page and
    // says so; the cause is the PLC layer's own entry.
    function failed(text) { mw.error_popup.add(qsTr("Machine"), text) }
    function select(cell) {
        if (!Machine.goTo(plc, cell.code)) {
            failed(qsTr("%1: the location was not selected.").arg(cell.label))
            return
        }
        mw.wrap({ "cell": cell, "btn": cell.btn })
    }
    // A failed Save keeps the selection, so it can be saved again.
    function save() {
        mw.f_delay_run(function () {
            if (!Machine.storePosition(plc, srv, mw.active_addrs))
                failed(qsTr("Save: the position was not stored."))
            else if (mw.deactive_btn)
                mw.deactive_btn()
        })
    }
    function probe_left() {
        mw.f_delay_run(function () {
            if (!Machine.probeLeft(plc, srv, mw.active_addrs))
                failed(qsTr("Probe/Left: the height was not probed."))
        })
    }
    function probe_right() {
        mw.f_delay_run(function () {
            if (!Machine.probeRight(plc, srv, mw.active_addrs))
                failed(qsTr("Probe/Right: the height was not probed."))
        })
    }
    function diff() {
        mw.f_delay_run(function () {
            if (!Machine.nDiff(plc))
                failed(qsTr("Diff: the measurement was not started."))
        })
    }
    // Which of the tray and reel groups the machine's input/output option has.
    function shows(group, option) {
        return group === "Reel" ? Machine.showsReel(option) : group === "Tray" ? Machine.showsTray(option) : Machine.showsAncTray(option)
    }
    function align(cells) { Machine.align(calc, cells) }

    // The groups' titles in one column, as wide as the widest of them.
    readonly property real label_width: Math.max(62, devices.title_width, refLabel.implicitWidth,
                                                 titleMetrics.advanceWidth(qsTr("Reel")), titleMetrics.advanceWidth(qsTr("Tray")),
                                                 titleMetrics.advanceWidth(qsTr("AncTray"))) + 4
    FontMetrics { id: titleMetrics; font: refLabel.font }

    Component.onCompleted: eye.start()

    // Jogging is done watching the camera: the camera, the template and the
    // command bar stay in place, and only the locations below them scroll, so
    // any group's buttons can be brought up beside the camera view. The right
    // pane scrolls on its own, with a thin bar so that the views keep their
    // full sizes side by side.
    RowLayout {
        anchors.fill: parent
        spacing: 4

        ColumnLayout {
            id: left
            objectName: "leftPane"
            Layout.fillHeight: true
            Layout.fillWidth: true
            spacing: 6

            Vision { objectName: "vision" }

            Rectangle {
                objectName: "commandBar"
                Layout.preferredWidth: 600
                Layout.preferredHeight: 40
                radius: 5
                color: "fuchsia"
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 5
                    spacing: 6
                    Btn {
                        objectName: "save"
                        text: qsTr("Save")
                        enabled: mw.xy_enabled && plc.active
                        onClicked: page.save()
                    }
                    Btn {
                        objectName: "probeLeft"
                        text: qsTr("Probe/Left")
                        enabled: mw.probe_left_enabled && plc.active
                        onClicked: page.probe_left()
                    }
                    Btn {
                        objectName: "probeRight"
                        text: qsTr("Probe/Right")
                        enabled: mw.probe_right_enabled && plc.active
                        onClicked: page.probe_right()
                    }
                    Btn {
                        objectName: "diff"
                        text: qsTr("Diff")
                        Material.accent: Material.Orange
                        enabled: mw.probe_error_enabled && plc.active
                        onClicked: page.diff()
                    }
                    Item { Layout.fillWidth: true }
                }
            }

            ScrollView {
                id: places
                objectName: "placesPane"
                Layout.fillHeight: true
                Layout.fillWidth: true
                contentWidth: placesColumn.width
                contentHeight: placesColumn.implicitHeight
                clip: true
                ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                ScrollBar.vertical.padding: 1

                ColumnLayout {
                    id: placesColumn
                    // As wide as the pane: the location rows wrap rather than run out of it.
                    width: places.availableWidth - places.ScrollBar.vertical.width
                    spacing: 6

                    Devices {
                        id: devices
                        objectName: "devices"
                        Layout.fillWidth: true
                        title_column: page.label_width
                        onCellChosen: page.select(cell)
                        onSocketAssist: page.align([Machine.socketCell(cell.device, cell.cell, cell.code)])
                        onSiteAssist: page.align(Machine.siteCells(site, meat.mode))
                        onAllAssist: page.align(Machine.allCells(meat.mode))
                    }

                    RowLayout {
                        objectName: "refGroup"
                        spacing: 8
                        Label { id: refLabel; text: qsTr("Ref."); font.bold: true; Layout.preferredWidth: page.label_width; Layout.alignment: Qt.AlignTop }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            Repeater {
                                model: Locations.group("Ref.")
                                delegate: LocationCell { location: modelData; onChosen: page.select(cell) }
                            }
                            GroupBox {
                                id: nDiffBox
                                objectName: "nDiffBox"
                                title: qsTr("N/Diff")
                                topPadding: 22
                                padding: 4
                                PlcWord { id: nDiff; address: Locations.N_DIFF }
                                Label { objectName: "nDiffValue"; text: nDiff.value; font.pixelSize: 14 }
                            }
                            // The reject bin's label wraps together with its cell.
                            Row {
                                spacing: 8
                                Label { text: qsTr("NG"); font.bold: true }
                                Repeater {
                                    model: Locations.group("NG")
                                    delegate: LocationCell { location: modelData; onChosen: page.select(cell) }
                                }
                            }
                        }
                    }

                    // A location's re-read list also holds what the PLC derives
                    // from it (the tray and reel pitches).
                    Repeater {
                        model: [
                            { "name": "reelGroup", "group": "Reel", "title": qsTr("Reel") },
                            { "name": "trayGroup", "group": "Tray", "title": qsTr("Tray") },
                            { "name": "ancTrayGroup", "group": "AncTray", "title": qsTr("AncTray") }
                        ]
                        delegate: RowLayout {
                            objectName: modelData.name
                            visible: page.shows(modelData.group, mw.option)
                            spacing: 8
                            Label { text: modelData.title; font.bold: true; Layout.preferredWidth: page.label_width; Layout.alignment: Qt.AlignTop }
                            Flow {
                                Layout.fillWidth: true
                                spacing: 8
                                Repeater {
                                    model: Locations.group(modelData.group)
                                    delegate: LocationCell { location: modelData; onChosen: page.select(cell) }
                                }
                            }
                        }
                    }
                }
            }
        }

        ScrollView {
            objectName: "rightPane"
            Layout.fillHeight: true
            Layout.preferredWidth: 300 + ScrollBar.vertical.width
            contentWidth: 300
            contentHeight: rightColumn.implicitHeight
            clip: true
            ScrollBar.vertical.policy: ScrollBar.AlwaysOn
            ScrollBar.vertical.padding: 1

            ColumnLayout {
                id: rightColumn
                width: 300
                spacing: 4
                Real { objectName: "real" }
                Xy { objectName: "xy" }
                Z { objectName: "z" }
                Air { objectName: "air" }
                Clamps { objectName: "clamps" }
            }
        }
    }
}
