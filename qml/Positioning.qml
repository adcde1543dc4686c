import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import "Machine.js" as Machine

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
        cell.btn.background.color = "magenta"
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
    function align(cells) { Machine.align(calc, cells) }

    // The groups' titles in one column, as wide as the widest of them.
    readonly property real label_width: Math.max(62, devices.title_width, refLabel.implicitWidth, reelLabel.implicitWidth,
                                                 trayLabel.implicitWidth, ancLabel.implicitWidth) + 4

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
                            Cell_ref {
                                objectName: "ref"
                                device: "Ref."; cell: "Ref."; code: 46
                                x_addr: 32460; y_addr: 32461
                                active_addresses: [32499, 32460, 32461]
                                onChosen: page.select(this)
                            }
                            Cell_nozzle {
                                objectName: "leftNozzle"
                                device: "Ref."; cell: "Left Nozzle"; code: 47
                                x_addr: 32462; y_addr: 32463; off_x_addr: 32466; off_y_addr: 32467
                                active_addresses: [32462, 32463, 32466, 32467]
                                onChosen: page.select(this)
                            }
                            Cell_nozzle {
                                objectName: "rightNozzle"
                                device: "Ref."; cell: "Right Nozzle"; code: 48
                                x_addr: 32464; y_addr: 32465; off_x_addr: 32468; off_y_addr: 32469
                                active_addresses: [32464, 32465, 32468, 32469]
                                onChosen: page.select(this)
                            }
                            Cell_ref {
                                objectName: "nDiff"
                                device: "Ref."; cell: "N/Diff"; code: 53
                                x_addr: 32482; y_addr: 32483
                                active_addresses: [32499, 32482, 32483]
                                probe_error_enabled: true
                                onChosen: page.select(this)
                            }
                            GroupBox {
                                id: nDiffBox
                                objectName: "nDiffBox"
                                title: qsTr("N/Diff")
                                topPadding: 22
                                padding: 4
                                readonly property int addr: Machine.DT_N_DIFF
                                property int value: 0
                                Component.onCompleted: value = plc.get_DD(addr)
                                Connections {
                                    target: plc
                                    function onDdChanged(dda, ddv) {
                                        if (nDiffBox && dda === nDiffBox.addr)
                                            nDiffBox.value = ddv
                                    }
                                }
                                Label { objectName: "nDiffValue"; text: nDiffBox.value; font.pixelSize: 14 }
                            }
                            // The reject bin's label wraps together with its cell.
                            Row {
                                spacing: 8
                                Label { text: qsTr("NG"); font.bold: true }
                                Cell_io {
                                    objectName: "ng"
                                    device: "NG"; cell: "X/Y"; code: 49
                                    x_addr: 32480; y_addr: 32481; lz_addr: 32494; rz_addr: 32495
                                    active_addresses: [32480, 32481, 32494, 32495]
                                    onChosen: page.select(this)
                                }
                            }
                        }
                    }

                    RowLayout {
                        objectName: "reelGroup"
                        visible: Machine.showsReel(mw.option)
                        spacing: 8
                        Label { id: reelLabel; text: qsTr("Reel"); font.bold: true; Layout.preferredWidth: page.label_width; Layout.alignment: Qt.AlignTop }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            Cell_io {
                                objectName: "reelIn"
                                device: "Reel In"; cell: "Cell"; code: 44
                                x_addr: 32476; y_addr: 32477; lz_addr: 32490; rz_addr: 32491
                                active_addresses: [32476, 32477, 32490, 32491, 32572, 32573]
                                onChosen: page.select(this)
                            }
                            Cell_io {
                                objectName: "reelOut"
                                device: "Reel Out"; cell: "Cell"; code: 45
                                x_addr: 32478; y_addr: 32479; lz_addr: 32494; rz_addr: 32495
                                active_addresses: [32478, 32479, 32494, 32495, 32574, 32575]
                                onChosen: page.select(this)
                            }
                        }
                    }

                    // A location's re-read list also holds what the PLC derives
                    // from it (the tray and reel pitches).
                    RowLayout {
                        objectName: "trayGroup"
                        visible: Machine.showsTray(mw.option)
                        spacing: 8
                        Label { id: trayLabel; text: qsTr("Tray"); font.bold: true; Layout.preferredWidth: page.label_width; Layout.alignment: Qt.AlignTop }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            Cell_io {
                                objectName: "trayUL"
                                device: "Tray"; cell: "UL"; code: 41
                                x_addr: 32470; y_addr: 32471; lz_addr: 32490; rz_addr: 32491
                                active_addresses: [32470, 32471, 32490, 32491, 32570, 32571]
                                onChosen: page.select(this)
                            }
                            Cell_io {
                                objectName: "trayUR"
                                device: "Tray"; cell: "UR"; code: 42
                                x_addr: 32472; y_addr: 32473; lz_addr: 32490; rz_addr: 32491
                                active_addresses: [32472, 32473, 32490, 32491, 32570, 32571]
                                onChosen: page.select(this)
                            }
                            Cell_io {
                                objectName: "trayLR"
                                device: "Tray"; cell: "LR"; code: 43
                                x_addr: 32474; y_addr: 32475; lz_addr: 32490; rz_addr: 32491
                                active_addresses: [32474, 32475, 32490, 32491, 32570, 32571]
                                onChosen: page.select(this)
                            }
                        }
                    }
                    RowLayout {
                        objectName: "ancTrayGroup"
                        visible: Machine.showsAncTray(mw.option)
                        spacing: 8
                        Label { id: ancLabel; text: qsTr("AncTray"); font.bold: true; Layout.preferredWidth: page.label_width; Layout.alignment: Qt.AlignTop }
                        Flow {
                            Layout.fillWidth: true
                            spacing: 8
                            Cell_io {
                                objectName: "ancUL"
                                device: "AncTray"; cell: "UL"; code: 50
                                x_addr: 32670; y_addr: 32671
                                active_addresses: [32670, 32671, 32570, 32571]
                                onChosen: page.select(this)
                            }
                            Cell_io {
                                objectName: "ancUR"
                                device: "AncTray"; cell: "UR"; code: 51
                                x_addr: 32672; y_addr: 32673
                                active_addresses: [32672, 32673, 32570, 32571]
                                onChosen: page.select(this)
                            }
                            Cell_io {
                                objectName: "ancLR"
                                device: "AncTray"; cell: "LR"; code: 52
                                x_addr: 32674; y_addr: 32675
                                active_addresses: [32674, 32675, 32570, 32571]
                                onChosen: page.select(this)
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
