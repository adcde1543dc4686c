import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Controls.Material 2.15
import QtQuick.Layouts 1.15
import about 1.0
import "PlcMap.js" as M
import "Machine.js" as Machine
import "Numbers.js" as Numbers

// The operator window: menus, tool bar with the machine's status, the page
// area, the start-up sequence on the interface side and the popups.
ApplicationWindow {
    id: mw
    objectName: "mainWindow"
    visible: true
    width: 1024
    height: 768
    Material.theme: Material.Dark
    Material.accent: Material.Purple
    title: aid.model + " [" + wd.serial_port + ", " + wd.serial_baud + "] (" + aid.version + ")"

    // --- Window state read and written by the pages ----------------------
    property bool booting: true
    property bool srv_running: srv.active
    property bool srv_user_stopped: false
    property int option: 0
    property bool connected: false
    property bool port_active: plc.active
    property var mm: ({ "A1": "1", "A2": "2", "B1": "3", "B2": "4" })
    property bool xy_enabled: false
    property bool probe_left_enabled: false
    property bool probe_right_enabled: false
    property bool probe_error_enabled: false
    property var active_addrs: []
    property var deactive_btn: null
    // The selected teach location's code (0: none); its cell is drawn selected.
    property int selected_code: 0

    // Log lines of the window and the pages: console.log(mw.category, ...).
    property alias category: logCategory
    // The page area and the popups, for the pages and the tests.
    property alias page_loader: pageLoader
    property alias error_popup: errorPopup
    property alias calc_popup: calcPopup
    property alias param_popup: paramPopup
    property alias sync_popup: syncPopup
    property alias update_popup: updatePopup
    property alias connect_popup: connectPopup
    property alias about_popup: aboutPopup
    property alias quit_dialog: quitDialog
    property alias status_timer: statusTimer
    property alias step_timer: stepTimer
    property alias step_combo: stepCombo
    property alias reloc: relocPopup
    // The actions by name, for the pages and the tests.
    readonly property var actions: ({
        "exit": actExit, "write": actWrite, "read": actRead, "probe": actProbe,
        "open": actOpen, "close": actClose, "drive": actDrive, "panic": actPanic,
        "srv_start": actSrvStart, "srv_stop": actSrvStop, "status": actStatus,
        "about": actAbout, "home": actHome, "connect": actConnect,
        "settings": actSettings, "position": actPosition, "automatic": actAutomatic
    })

    signal submitContact()

    // Selects a teach cell ({cell, btn}); the previous selection is undone first.
    function wrap(arg) {
        if (deactive_btn)
            deactive_btn()
        var cell = arg.cell
        selected_code = cell.code
        xy_enabled = true
        probe_left_enabled = cell.lz_addr !== undefined
        probe_right_enabled = cell.rz_addr !== undefined
        probe_error_enabled = cell.probe_error_enabled !== undefined
        active_addrs = cell.active_addresses
        deactive_btn = function () {
            selected_code = 0
            xy_enabled = false
            probe_left_enabled = false
            probe_right_enabled = false
            probe_error_enabled = false
        }
    }
    function f_delay_run(f) { f() }
    function padding(s, len) {
        var out = String(s)
        while (out.length < len)
            out += " "
        return out
    }
    function undo_selection() {
        if (deactive_btn)
            deactive_btn()
    }
    function show_page(file) {
        pageLoader.source = Qt.resolvedUrl(file)
    }
    function io_name(v) {
        var names = [qsTr("Tray"), qsTr("Tray > Tape"), qsTr("Tape > Tray"), qsTr("Tape"), qsTr("Tray(Anc)")]
        return v >= 0 && v < names.length ? names[v] : qsTr("I/O %1?").arg(v)
    }

    LoggingCategory {
        id: logCategory
        name: "com.qt.category"
        defaultLogLevel: LoggingCategory.Debug
    }

    Tev {
        id: aid
        Component.onCompleted: {
            var rows = [[qsTr("Company"), aid.company], [qsTr("Product"), aid.product], [qsTr("Model"), aid.model],
                        [qsTr("Date"), aid.date], [qsTr("Time"), aid.time], [qsTr("Revision"), aid.revision]]
            for (var i = 0; i < rows.length; ++i)
                aboutPopup.entries.append({ "title": rows[i][0], "value": rows[i][1] })
        }
    }

    // --- Actions ---------------------------------------------------------
    Action {
        id: actExit
        text: qsTr("Exit")
        icon.source: "qrc:/qml/res/exit.png"
        shortcut: StandardKey.Quit
        onTriggered: Qt.quit()
    }
    Action {
        id: actWrite
        text: qsTr("Write/Plc")
        icon.source: "qrc:/qml/res/save-icon.png"
        enabled: mw.port_active      // nothing could reach the PLC
        onTriggered: { console.log(logCategory, "write/plc"); Machine.writePlc(plc) }
    }
    Action {
        id: actRead
        text: qsTr("Read/Plc")
        icon.source: "qrc:/qml/res/load-icon.png"
        enabled: mw.port_active      // nothing could reach the PLC
        onTriggered: { console.log(logCategory, "read/plc"); Machine.readPlc(plc) }
    }
    Action {
        id: actProbe
        text: qsTr("Probe")
        icon.source: "qrc:/qml/res/probe.png"
        enabled: mw.port_active      // nothing could reach the PLC
        onTriggered: { mw.undo_selection(); Machine.probe(plc) }
    }
    Action {
        id: actOpen
        text: qsTr("Plc/Open")
        icon.source: "qrc:/qml/res/ic_open_in_browser_black_48dp.png"
        enabled: !mw.port_active
        onTriggered: Machine.openPlc(plc, wd.serial_port)
    }
    Action {
        id: actClose
        text: qsTr("Plc/Close")
        icon.source: "qrc:/qml/res/ic_highlight_off_black_48dp.png"
        enabled: mw.port_active
        onTriggered: Machine.closePlc(plc)
    }
    Action {
        id: actDrive
        text: qsTr("Drive")
        enabled: mw.port_active
        onTriggered: Machine.drive(plc)
    }
    Action {
        id: actPanic
        text: qsTr("Panic")
        onTriggered: Machine.panic(plc)
    }
    Action {
        id: actSrvStart
        text: qsTr("Srv/Start")
        enabled: !mw.srv_running
        onTriggered: { mw.srv_user_stopped = false; Machine.startService(srv) }
    }
    Action {
        id: actSrvStop
        text: qsTr("Srv/Stop")
        enabled: mw.srv_running
        onTriggered: { mw.srv_user_stopped = true; Machine.stopService(srv) }
    }
    Action {
        id: actStatus
        text: statusTimer.running ? qsTr("Status Off") : qsTr("Status On")
        // From the first use on, the timer stays as the operator left it.
        onTriggered: statusTimer.running = !statusTimer.running
    }
    Action {
        id: actAbout
        text: qsTr("About")
        icon.source: "qrc:/qml/res/about.png"
        onTriggered: aboutPopup.open()
    }
    Action {
        id: actHome
        text: qsTr("Home")
        icon.source: "qrc:/qml/res/home.png"
        onTriggered: {
            mw.undo_selection()
            var r = Machine.home(plc, srv)
            if (r === Machine.POSITION_UNREAD)
                errorPopup.add(qsTr("Machine"), qsTr("Home: the position could not be read; nothing was moved."))
            else if (r === Machine.NOT_MOVED)
                errorPopup.add(qsTr("Machine"), qsTr("Home: a move was not sent; the head did not go back."))
        }
    }
    Action {
        id: actConnect
        text: qsTr("Connect")
        icon.source: "qrc:/qml/res/connect.png"
        onTriggered: {
            mw.connected = true
            mw.submitContact()
            console.log(logCategory, "request sent;")
        }
    }
    Action {
        id: actSettings
        text: qsTr("Settings")
        icon.source: "qrc:/qml/res/settings.png"
        onTriggered: { paramPopup.fill(plc); paramPopup.open() }
    }
    Action {
        id: actPosition
        text: qsTr("Position")
        icon.source: "qrc:/qml/res/positioning.png"
        onTriggered: { mw.show_page("Positioning.qml"); Machine.light(plc, true) }
    }
    Action {
        id: actAutomatic
        text: qsTr("Automatic")
        icon.source: "qrc:/qml/res/automatic.png"
        onTriggered: { mw.show_page("Automatic.qml"); Machine.light(plc, false) }
    }

    menuBar: MenuBar {
        Menu {
            title: qsTr("File")
            MenuItem { action: actWrite }
            MenuItem { action: actRead }
            MenuItem { action: actExit }
        }
        Menu {
            title: qsTr("Tools")
            MenuItem { action: actSettings }
            MenuItem { action: actPosition }
            MenuItem { action: actAutomatic }
            MenuItem { action: actConnect }
            MenuItem { action: actHome }
            MenuItem { action: actProbe }
        }
        Menu {
            title: qsTr("Help")
            MenuItem { action: actOpen }
            MenuItem { action: actClose }
            MenuItem { action: actSrvStart }
            MenuItem { action: actSrvStop }
            MenuItem { action: actStatus }
            MenuItem { action: actDrive }
            MenuItem { action: actPanic }
            MenuItem { action: actAbout }
        }
    }

    // --- Tool bar --------------------------------------------------------
    // The commands and the machine's status on one line; the reel controls,
    // when a tape is in use, on a second one.
    header: ToolBar {
        id: toolBar
        ColumnLayout {
            anchors.fill: parent
            spacing: 0
            RowLayout {
                spacing: 2
                Layout.fillWidth: true
                Row {
                    id: buttons
                    spacing: 0
                    Layout.alignment: Qt.AlignVCenter
                    Repeater {
                        model: [actSettings, actPosition, actAutomatic, actConnect, actHome]
                        ToolButton {
                            objectName: "tool" + modelData.text
                            action: modelData
                            display: AbstractButton.TextUnderIcon
                            icon.width: 24
                            icon.height: 24
                            leftPadding: 4
                            rightPadding: 4
                        }
                    }
                }
                Item { Layout.fillWidth: true }
                // Left to right: "[Port]", the alarms in their order, the job,
                // the I/O option and the service lamp at the right edge.
                RowLayout {
                    id: status
                    objectName: "statusRow"
                    spacing: 5
                    Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                    Layout.rightMargin: 4
                    Label {
                        objectName: "portLabel"
                        text: qsTr("[Port]")
                        color: "red"
                        font.pixelSize: 13
                        visible: !mw.port_active
                    }
                    Repeater {
                        // label, bit of the alarm word
                        model: [[qsTr("[Air]"), 5], [qsTr("[Ref. Point]"), 3], [qsTr("[Device Power]"), 2],
                                [qsTr("[Door]"), 4], [qsTr("[Emg]"), 0], [qsTr("[Power]"), 1]]
                        Label {
                            objectName: "alarm" + modelData[1]
                            text: modelData[0]
                            color: "red"
                            font.pixelSize: 13
                            visible: (alarms.word >> modelData[1]) & 1
                        }
                    }
                    Label {
                        objectName: "jobLabel"
                        text: "[" + meat.meat + "/" + meat.mode + "]"
                        font.pixelSize: 13
                        elide: Text.ElideMiddle
                        Layout.maximumWidth: 150
                    }
                    Label {
                        id: ioLabel
                        objectName: "ioLabel"
                        property int io: Machine.machineIo(plc)
                        text: "[" + mw.io_name(io) + "]"
                        font.bold: true
                        font.pixelSize: 13
                        color: "steelblue"
                    }
                    Image {
                        objectName: "serviceLamp"
                        source: mw.srv_running ? "qrc:/qml/res/green.png" : "qrc:/qml/res/black.png"
                        sourceSize.width: 24
                        sourceSize.height: 24
                    }
                }
            }
            // The reel controls on a panel of the pages' colour, so that their
            // buttons look like every other button and not like the bar.
            Rectangle {
                objectName: "reelPanel"
                visible: mw.option >= 1 && mw.option <= 3
                Layout.leftMargin: 4
                Layout.bottomMargin: 4
                implicitWidth: reel.implicitWidth + 12
                implicitHeight: reel.implicitHeight + 8
                color: mw.palette.window
                border.color: mw.palette.mid
                radius: 3
                RowLayout {
                    id: reel
                    anchors.centerIn: parent
                    spacing: 4
                    ComboBox {
                        id: stepCombo
                        objectName: "stepCombo"
                        editable: true
                        model: [1, 2, 4, 8, 16]
                        implicitWidth: 70
                        // The step count as Step will use it; NaN while the text is refused.
                        readonly property real steps: Numbers.parse(editText, 1, 16)
                        validator: RegularExpressionValidator { regularExpression: Numbers.pattern(1, 16) }
                    }
                    Label { text: qsTr("reel/in") }
                    Btn {
                        objectName: "reelInTeeth"
                        text: qsTr("Teeth/M")
                        enabled: mw.port_active && !stepTimer.running
                        onClicked: Machine.reelInTeeth(plc)
                    }
                    Btn {
                        objectName: "reelInStep"
                        text: qsTr("Step")
                        enabled: mw.port_active && !stepTimer.running && !isNaN(stepCombo.steps)
                        onClicked: stepTimer.begin(M.BIT_REEL_IN_STEP)
                    }
                    ToolSeparator {}
                    Label { text: qsTr("reel/out") }
                    Btn {
                        objectName: "reelOutTeeth"
                        text: qsTr("Teeth/M")
                        enabled: mw.port_active && !stepTimer.running
                        onClicked: Machine.reelOutTeeth(plc)
                    }
                    Btn {
                        objectName: "reelOutStep"
                        text: qsTr("Step")
                        enabled: mw.port_active && !stepTimer.running && !isNaN(stepCombo.steps)
                        onClicked: stepTimer.begin(M.BIT_REEL_OUT_STEP)
                    }
                    ToolSeparator {}
                    Btn {
                        objectName: "reelStop"
                        text: qsTr("Stop")
                        enabled: stepTimer.running
                        onClicked: stepTimer.stop()
                    }
                }
            }
        }
    }

    // --- Page area -------------------------------------------------------
    Loader {
        id: pageLoader
        objectName: "pageLoader"
        anchors.fill: parent
        property url last_source
        source: Qt.resolvedUrl("Positioning.qml")
        onSourceChanged: if (source != "") last_source = source
        function reload() {
            source = ""
            source = last_source
        }
    }
    Shortcut {
        sequence: "F5"
        context: Qt.ApplicationShortcut
        onActivated: { console.error(logCategory, "f5"); pageLoader.reload() }
    }

    // --- Start-up, status polling and the PLC's reports --------------------
    Component.onCompleted: {
        Machine.openPlc(plc, wd.serial_port)
        vision.register_templ()
    }

    Timer {
        id: statusTimer
        interval: 1000
        repeat: true
        running: !mw.booting && mw.port_active
        onTriggered: Machine.pollStatus(srv)
    }

    // Reel stepping: the relay is set `count` times, one interval apart.
    Timer {
        id: stepTimer
        interval: 1000
        repeat: true
        property int bit: 0
        property int count: 1
        property int ticks: 0
        // A step that does not go out ends the stepping there (the error
        // popup has the cause).
        function begin(b) {
            bit = b
            count = stepCombo.steps
            ticks = 0
            if (Machine.reelStep(plc, bit))
                start()
        }
        onTriggered: {
            ticks += 1
            if (ticks >= count || !Machine.reelStep(plc, bit))
                stop()
        }
    }

    QtObject {
        id: alarms
        property int word: 0
    }

    Connections {
        target: plc
        function onActiveChanged() {
            if (!plc.active)
                return
            Machine.light(plc, true)
            mw.option = Machine.machineIo(plc)
            Machine.writePlc(plc)
        }
        function onSync_start() {
            console.log(logCategory, "Sync_start")
            syncPopup.text = qsTr("Syncing ...")
            syncPopup.open()
        }
        function onSync_progress(progress) {
            syncPopup.text = qsTr(" Syncing in process") + "\n" + Math.round(100 * progress) + "%"
        }
        function onSync_stop() {
            console.log(logCategory, "Sync_stop")
            syncPopup.close()
            mw.booting = false
            if (!srv.active && !mw.srv_user_stopped)
                Machine.startService(srv)
        }
        function onUpdate_start() {
            console.log(logCategory, "update_start")
            updatePopup.text = qsTr("Updating ...")
            updatePopup.open()
        }
        function onUpdate_stop() {
            console.log(logCategory, "update_stop")
            updatePopup.close()
        }
        function onDdChanged(dda, ddv) {
            console.log(logCategory, "dda:", dda, ddv)
            if (dda === M.DT_MACHINE_IO) {
                mw.option = ddv
                ioLabel.io = ddv
            }
        }
        function onCrChanged(cra, crv) {
            if (cra === M.WR_ALARM)
                alarms.word = crv
        }
        function onSrChanged(ra, bit, on) {
            if (ra === M.WR_ACTION_ALARM && on && bit < M.ACTION_ALARM_BITS)
                errorPopup.add(qsTr("Action"), mw.action_alarm_text(bit))
        }
        function onErrorFound(text) { errorPopup.add(qsTr("Machine"), text) }
    }
    function action_alarm_text(bit) {
        return [qsTr("Failed to Probe/Left nozzle height"), qsTr("Failed to Probe/Right nozzle height"),
                qsTr("Failed to Pick/Left nozzle"), qsTr("Failed to Pick/Right nozzle"),
                qsTr("Detected abormal chip/Reel in"), qsTr("Run out/Input"), qsTr("Run out/Output"),
                qsTr("Run out/NG"), qsTr("Job done"), qsTr("Run Out/Ancillary")][bit]
    }
    Connections {
        target: meat
        function onDoing(things) {
            connectPopup.text = things
            connectPopup.open()
        }
        function onReloaded() {
            console.log(logCategory, "reload.")
            vision.register_templ()
            // The job may have changed under the page: show its numbers, as F5 does.
            pageLoader.reload()
            connectPopup.close()
        }
        function onErrorFound(text) {
            errorPopup.add(qsTr("Device"), text)
            mw.connected = false
        }
    }
    Connections {
        target: eye
        function onErrorFound(text) { errorPopup.add(qsTr("Eye"), text) }
    }
    Connections {
        target: vision
        function onErrorFound(text) { errorPopup.add(qsTr("Vision"), text) }
    }
    Connections {
        target: srv
        function onErrorFound(text) { errorPopup.add(qsTr("Automatic"), text) }
    }
    Connections {
        target: calc
        function onErrorFound(text) { calcPopup.add(qsTr("Calc"), text, "indianred") }
        function onVChanged(text) { calcPopup.add(qsTr("Changed"), text, "forestgreen") }
        function onDone() { calcPopup.close() }
    }

    // --- Popups ----------------------------------------------------------
    // Sizes are parts of the whole window, header and menu bar included.
    TextPopup { id: syncPopup; objectName: "syncPopup"; width: mw.width * 0.6; height: mw.height * 0.2 }
    TextPopup { id: updatePopup; objectName: "updatePopup"; width: mw.width * 0.6; height: mw.height * 0.2 }
    TextPopup { id: connectPopup; objectName: "connectPopup"; width: mw.width * 0.6; height: mw.height * 0.2 }
    AboutPopup { id: aboutPopup; objectName: "aboutPopup"; width: mw.width * 0.6; height: mw.height * 0.6 }
    ErrorPopup { id: errorPopup; objectName: "errorPopup"; width: mw.width * 0.6; height: mw.height * 0.6 }
    CalcPopup {
        id: calcPopup
        objectName: "calcPopup"
        width: mw.width * 0.6
        height: mw.height * 0.6
        onStopRequested: Machine.stopCalc(calc)
    }
    // 600 x 800 does not fit a 768-pixel window: as tall as the window allows.
    ParamPopup { id: paramPopup; objectName: "paramPopup"; width: 600; height: Math.min(800, mw.height - 16) }
    Reloc { id: relocPopup; option: mw.option }

    Dialog {
        id: quitDialog
        objectName: "quitDialog"
        title: mw.padding(qsTr("Quiting"), 100)
        modal: true
        anchors.centerIn: Overlay.overlay
        standardButtons: Dialog.Yes | Dialog.No
        onAccepted: Qt.quit()
        RowLayout {
            spacing: 12
            Image { source: "qrc:/qml/res/question.png"; sourceSize.width: 48; sourceSize.height: 48 }
            Label { text: qsTr("Are you sure?") }
        }
    }
    onClosing: function (close) {
        close.accepted = false
        quitDialog.open()
    }
}
