import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Qt.labs.settings 1.1
import brevix.plc 1.0
import "Machine.js" as Machine
import "PlcMap.js" as M

// The production page: run, stop, clean up and reset the machine, follow
// every socket's result and counters, the trays and the job's counters.
// Its sections are files of their own (RunCommands, SocketPanel, TrayPanel,
// ConfigurationBox, JobCounters); the state they share is kept here.
Pane {
    id: page
    objectName: "automaticPage"
    padding: 0

    property bool can_reloc: false
    // Seconds of automatic running, kept in the application's settings. Written
    // on every change: the next page may be created before this one is gone.
    property int used: parseInt(keep.value("used", 0), 10) || 0
    property int ticks: 0                     // UPH timer ticks since the page was created

    // Run state: the stored run relay, then whatever the run-state reaction
    // makes of its changes (not a binding: a held change is not shown).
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

    // The job's registers: target, pass and fail counts.
    readonly property PlcWord job_target: PlcWord { address: M.DT_JOB_TARGET }
    readonly property PlcWord job_pass: PlcWord { address: M.DT_JOB_PASS }
    readonly property PlcWord job_fail: PlcWord { address: M.DT_JOB_FAIL }
    property string uph_text: "0"
    property string ratio_text: "0"

    readonly property bool tray_shown: Machine.showsTray(mw.option)
    readonly property bool anc_shown: Machine.showsAncTray(mw.option)
    // Width of the left column (the counters keep their 300 pixels at the right).
    readonly property real leftRoom: width - 20 - 300 - 10 - 10 - 6
    // Width one tray grid may take: the whole column, or half of it beside the ancillary tray.
    readonly property real trayRoom: (anc_shown ? (leftRoom - 10) / 2 : leftRoom) - 12

    function say(text, colour) {
        message_color = colour
        message_written = true
        message = text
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
        var p = job_pass.value, f = job_fail.value
        if (p >= 10)
            ratio_text = (100 * p / (p + f)).toFixed(2) + "%"
    }

    function showUph() {
        uph_text = String(Math.round(job_pass.value / (used / 3600)))
    }

    function uphTick() {
        ++ticks
        ++used
        if (job_pass.value > 10 && ticks % 10 === 0)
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
        if (job_pass.value > 10 && used > 0)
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

    PlcBit { id: runBit; area: M.AREA_R; word: M.WR_CONTROL; bit: M.BIT_RUN }
    Connections {
        target: runBit
        function onValueChanged() {
            if (page.commanding)
                page.held_run = runBit.value
            else
                page.runState(runBit.value)
        }
    }
    // The pass and fail counts may arrive after the change that reset the
    // ratio below: the ratio follows them too.
    Connections {
        target: page.job_pass
        function onValueChanged() { page.ratio() }
    }
    Connections {
        target: page.job_fail
        function onValueChanged() { page.ratio() }
    }
    // The colouring rule depends on the option: a new option repaints at once.
    Connections {
        target: mw
        function onOptionChanged() { page.paintTray() }
    }
    // Any change of a register resets the ratio; the tray registers repaint.
    Connections {
        target: plc
        function onDdChanged(dda, ddv) {
            if (!mw)
                return  // the window is going away; the PLC layer still reports
            page.ratio_text = "0.00%"
            if (dda === M.DT_JOB_PASS || dda === M.DT_JOB_FAIL || dda === M.DT_JOB_TARGET)
                console.info(mw.category, "job:", dda, ddv)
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

        RunCommands { page: page }

        RowLayout {
            spacing: 10
            Layout.fillWidth: true
            Layout.fillHeight: true

            // Sockets and trays.
            ColumnLayout {
                spacing: 10
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.alignment: Qt.AlignTop

                SocketPanel { room: page.leftRoom }
                Text {
                    objectName: "legend"
                    text: qsTr("Per socket: lamp and last code; passed (green) and failed (red) count")
                    color: "dimgray"
                    font.pixelSize: 11
                    Layout.fillWidth: true      // also lets this column take the free width
                    elide: Text.ElideRight
                }
                TrayPanel { page: page; Layout.fillHeight: true }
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
                ConfigurationBox { text: page.confText(meat.conf); Layout.fillHeight: true }
                JobCounters { page: page }
            }
        }
    }
}
