import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Qt.labs.settings 1.1
import "Machine.js" as Machine
import "PlcMap.js" as M

// The production page: run, stop, clean up and reset the machine, follow
// every socket's result and counters, the trays and the job's counters.
Pane {
    id: page
    objectName: "automaticPage"
    padding: 0

    property bool can_reloc: false
    // Seconds of automatic running, kept in the application's settings. Written
    // on every change: the next page may be created before this one is gone.
    property int used: parseInt(keep.value("used", 0), 10) || 0
    property int ticks: 0                     // UPH timer ticks since the page was created

    // Run state: the stored R 50.1, then whatever its change signals say.
    property bool running: Machine.isRunning(plc)
    property bool reacted: false              // a run-state change has been seen on this page

    property string message: ""
    property color message_color: "black"
    property bool message_written: false

    // While the page's own Start or Stop is on its way, the run-state change
    // that the register layer reports before the write is held back here and
    // taken only when the write went out: a Start that never reached the PLC
    // shows no run.
    property bool commanding: false
    property var held_run: null

    // Tray geometry and colours, from the register image.
    property int tray_rows: Machine.trayRows(plc)
    property int tray_cols: Machine.trayCols(plc)
    property var tray_paint: []
    property var anc_paint: []

    // Job group texts.
    property string target_text: String(plc.get_DD(M.DT_JOB_TARGET))
    property string pass_text: String(plc.get_DD(M.DT_JOB_PASS))
    property string fail_text: String(plc.get_DD(M.DT_JOB_FAIL))
    property string uph_text: "0"
    property string ratio_text: "0"

    readonly property var sites: ["A1", "A2", "B1", "B2"]
    readonly property bool eight: meat.mode === "S8"
    readonly property bool tray_shown: [0, 1, 2, 4].indexOf(mw.option) >= 0
    readonly property bool anc_shown: mw.option === 4
    // Width of the left column (the counters keep their 300 pixels at the right).
    readonly property real leftRoom: width - 20 - 300 - 10 - 10 - 6
    // Width one tray grid may take: the whole column, or half of it beside the ancillary tray.
    readonly property real trayRoom: (anc_shown ? (leftRoom - 10) / 2 : leftRoom) - 12

    function say(text, colour) {
        message_color = colour
        message_written = true
        message = text
    }

    // Which sockets a mode uses: S1 always, S2-S4 from "S4" on, S5-S8 in "S8".
    function socketShown(mode, n) {
        if (mode === "S8") return true
        if (mode === "S4") return n <= 4
        if (mode === "S1") return n === 1
        return false
    }

    // A command whose write failed: the message box says so; the error popup
    // has the cause (the PLC layer reports it there).
    function failed(command) {
        say(qsTr("%1 failed: see Errors.").arg(command), "red")
    }

    function runCommand(on) {
        commanding = true
        held_run = null
        var ok = on ? Machine.startRun(plc) : Machine.stopRun(plc)
        commanding = false
        if (!ok)
            failed(on ? qsTr("Start") : qsTr("Stop"))
        else if (held_run !== null)
            runState(held_run)
        held_run = null
    }

    function runState(on) {
        running = on
        if (on)
            can_reloc = false     // a relocation belongs to a stopped machine
        reacted = true
        uph.running = on
        say(on ? qsTr("Automatic processing started!") : qsTr("Automatic processing stopped!"), "forestgreen")
    }

    function paintTray() {
        tray_rows = Machine.trayRows(plc)
        tray_cols = Machine.trayCols(plc)
        var t = Machine.trayIndexes(plc, tray_cols)
        console.info(mw.category, "row:", tray_rows, "col:", tray_cols, "ii:", t.ii, "oi:", t.oi)
        tray_paint = Machine.trayColours(mw.option, tray_rows * tray_cols, t.ii, t.oi)
    }

    function paintAncillary() {
        tray_rows = Machine.trayRows(plc)
        tray_cols = Machine.trayCols(plc)
        anc_paint = Machine.ancillaryColours(tray_rows * tray_cols, Machine.ancillaryIndex(plc, tray_cols))
    }

    function ratio() {
        var p = parseInt(pass_text, 10), f = parseInt(fail_text, 10)
        if (p >= 10)
            ratio_text = (100 * p / (p + f)).toFixed(2) + "%"
    }

    function showUph() {
        uph_text = String(Math.round(plc.get_DD(M.DT_JOB_PASS) / (used / 3600)))
    }

    function uphTick() {
        ++ticks
        ++used
        if (plc.get_DD(M.DT_JOB_PASS) > 10 && ticks % 10 === 0)
            showUph()
    }

    function confText(conf) {
        var keys = Object.keys(conf || {}).sort()
        var len = 0
        for (var i = 0; i < keys.length; ++i)
            len = Math.max(len, keys[i].length)
        var lines = []
        for (var j = 0; j < keys.length; ++j)
            lines.push(mw.padding(keys[j], len) + ": " + conf[keys[j]])
        return lines.join("\n")
    }

    Component.onCompleted: {
        Machine.stopCamera(eye)
        paintTray()
        paintAncillary()
        ratio()
        if (plc.get_DD(M.DT_JOB_PASS) > 10 && used > 0)
            showUph()
    }

    onUsedChanged: keep.setValue("used", used)

    Settings { id: keep }

    Timer {
        id: uph
        objectName: "uphTimer"
        interval: 1000
        repeat: true
        running: false
        onTriggered: page.uphTick()
    }

    // The colouring rule depends on the option: a new option repaints at once.
    Connections {
        target: mw
        function onOptionChanged() { page.paintTray() }
    }
    Connections {
        target: plc
        function onSrChanged(ra, bit, srv) {
            if (!mw)
                return  // the window is going away; the PLC layer still reports
            if (ra !== M.WR_CONTROL || bit !== M.BIT_RUN)
                return
            if (page.commanding)
                page.held_run = srv
            else
                page.runState(srv)
        }
        function onDdChanged(dda, ddv) {
            if (!mw)
                return
            page.ratio_text = "0.00%"
            if (dda === M.DT_JOB_PASS || dda === M.DT_JOB_FAIL || dda === M.DT_JOB_TARGET) {
                console.info(mw.category, "job:", dda, ddv)
                if (dda === M.DT_JOB_PASS) page.pass_text = String(ddv)
                else if (dda === M.DT_JOB_FAIL) page.fail_text = String(ddv)
                else {
                    page.target_text = String(ddv)
                    qty.text = String(ddv)
                }
            }
            page.ratio()
            if (Machine.isTrayRegister(dda))
                page.paintTray()
            if (Machine.isAncillaryRegister(dda))
                page.paintAncillary()
        }
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 10
        spacing: 10

        // Commands and the message box.
        RowLayout {
            spacing: 10
            Btn {
                objectName: "start"
                text: qsTr("Start")
                enabled: plc.active && (page.reacted ? !page.running : !page.running && mw.connected)
                onClicked: { page.can_reloc = false; page.say(qsTr("Starting automatic processing."), "black"); page.runCommand(true) }
            }
            Btn {
                objectName: "stop"
                text: qsTr("Stop")
                enabled: plc.active && page.running
                onClicked: { page.can_reloc = false; page.say(qsTr("Stopping automatic processing."), "black"); page.runCommand(false) }
            }
            Btn {
                objectName: "cleanup"
                text: qsTr("Cleanup")
                enabled: plc.active && !page.running
                onClicked: {
                    page.can_reloc = false
                    if (Machine.cleanUp(plc)) page.say(qsTr("Cleaned up."), "forestgreen")
                    else page.failed(qsTr("Cleanup"))
                }
            }
            Btn {
                objectName: "reset"
                text: qsTr("Reset")
                enabled: plc.active && !page.running
                onClicked: {
                    page.can_reloc = Machine.resetMachine(plc)
                    if (page.can_reloc) page.say(qsTr("Resetted"), "forestgreen")
                    else page.failed(qsTr("Reset"))
                }
            }
            Rectangle {
                objectName: "messageBox"
                Layout.preferredWidth: 360
                Layout.preferredHeight: 60
                radius: 10
                color: "white"
                border.color: "darkgray"
                Text {
                    objectName: "message"
                    anchors.fill: parent
                    anchors.margins: 6
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.WordWrap
                    font.pixelSize: 18
                    color: page.message_color
                    text: page.message_written ? page.message
                                               : mw.connected ? qsTr("Ready") : qsTr("Use [Connect] to enable [Start].")
                }
            }
            Item { Layout.fillWidth: true }
        }

        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Sockets and trays.
            ColumnLayout {
                id: left
                spacing: 10
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignTop

                // Sixteen sockets across can be wider than the column: the
                // panel is then drawn smaller to fit rather than pushing the
                // counters out of the window.
                Item {
                    id: socketArea
                    readonly property real room: page.leftRoom
                    readonly property real fit: Math.min(1, room / Math.max(1, sockets.implicitWidth))
                    implicitWidth: sockets.implicitWidth * fit
                    implicitHeight: sockets.implicitHeight * fit
                    RowLayout {
                        id: sockets
                        objectName: "sockets"
                        spacing: 4
                        scale: socketArea.fit
                        transformOrigin: Item.TopLeft
                        Repeater {
                            model: page.sites
                            GroupBox {
                                id: site
                                objectName: "site_" + modelData
                                property string device: modelData
                                property int k: index
                                title: mw.mm[modelData]
                                padding: 3
                                topPadding: 20
                                Layout.alignment: Qt.AlignTop
                                GridLayout {
                                    objectName: "grid"
                                    columns: page.eight ? 4 : 2
                                    rowSpacing: 2
                                    columnSpacing: 2
                                    Repeater {
                                        model: 8
                                        Cell_socket_a {
                                            objectName: site.device + "_S" + (index + 1)
                                            device: site.device
                                            cell: "S" + (index + 1)
                                            pass_addr: Machine.socketPass(site.k, index + 1)
                                            fail_addr: Machine.socketFail(site.k, index + 1)
                                            used_addr: Machine.socketEnable(site.k, index + 1)
                                            ov: page.socketShown(meat.mode, index + 1)
                                            compact: page.eight
                                            Layout.alignment: Qt.AlignTop
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                Text {
                    objectName: "legend"
                    text: qsTr("Per socket: lamp and last code; passed (green) and failed (red) count")
                    color: "dimgray"
                    font.pixelSize: 11
                    Layout.fillWidth: true      // also lets this column take the free width
                    elide: Text.ElideRight
                }

                ColumnLayout {
                    objectName: "trayPanel"
                    visible: page.tray_shown
                    spacing: 6
                    Layout.fillHeight: true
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
                Item { Layout.fillHeight: true; visible: !page.tray_shown }
            }

            Rectangle {
                objectName: "filler"
                color: "red"
                Layout.fillHeight: true
                Layout.preferredWidth: 6
            }

            // Configuration and counters.
            ColumnLayout {
                spacing: 6
                Layout.fillHeight: true
                Layout.preferredWidth: 300
                Layout.maximumWidth: 300
                Label { text: qsTr("Configuration"); font.bold: true }
                Rectangle {
                    color: "cyan"
                    Layout.preferredWidth: 300
                    Layout.preferredHeight: 400
                    Layout.minimumHeight: 80
                    Layout.fillHeight: true
                    ScrollView {
                        anchors.fill: parent
                        anchors.margins: 4
                        clip: true
                        TextArea {
                            id: conf
                            objectName: "conf"
                            readOnly: true
                            selectByMouse: true
                            wrapMode: TextEdit.Wrap
                            font.family: "monospace"
                            font.pixelSize: 13
                            background: null
                            text: page.confText(meat.conf)
                        }
                    }
                }
                Label { text: qsTr("Counter"); font.bold: true }
                RowLayout {
                    spacing: 6
                    Label { text: qsTr("Job/Qty") }
                    NumFld {
                        id: qty
                        objectName: "qty"
                        implicitWidth: 80
                        text: String(plc.get_DD(M.DT_JOB_TARGET))
                        from: 0
                        to: 10000
                    }
                    Btn {
                        id: update
                        objectName: "update"
                        text: qsTr("Update")
                        enabled: plc.active && qty.acceptable
                        onClicked: {
                            console.info(mw.category, "changed to " + update.text)
                            if (!Machine.updateCounters(plc, qty.number)) {
                                page.failed(qsTr("Update"))
                                return
                            }
                            page.used = 0
                            page.uph_text = "0"
                        }
                    }
                }
                GroupBox {
                    objectName: "job"
                    title: qsTr("Job")
                    Layout.fillWidth: true
                    GridLayout {
                        columns: 2
                        columnSpacing: 50
                        rowSpacing: 2
                        Label { text: qsTr("Target") }
                        Label { objectName: "target"; text: page.target_text }
                        Label { text: qsTr("Pass") }
                        Label { objectName: "passCount"; text: page.pass_text }
                        Label { text: qsTr("Fail") }
                        Label { objectName: "failCount"; text: page.fail_text }
                        Label { text: qsTr("Time Used(s)") }
                        Label { objectName: "used"; text: String(page.used) }
                        Label { text: qsTr("Uph") }
                        Label { objectName: "uph"; text: page.uph_text }
                        Label { text: qsTr("Ratio") }
                        Label { objectName: "ratio"; text: page.ratio_text }
                    }
                }
            }
        }
    }
}
