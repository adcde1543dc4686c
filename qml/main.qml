import QtQuick 2.15
import QtQuick.Window 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import about 1.0

// Machine status window: opens the PLC link, pushes the register image, starts
// the programmer service and follows the sites' results.
ApplicationWindow {
    id: mw
    objectName: "mainWindow"
    signal submitContact()
    visible: true
    width: 1024
    height: 768
    title: aid.model + " [" + wd.serial_port + ", " + wd.serial_baud + "] (" + aid.version + ")"

    property bool booting: true
    property bool srv_user_stopped: false
    property var lastErrors: []
    property var sites: ({ "A1": "", "A2": "", "B1": "", "B2": "" })

    Tev { id: aid }

    property int frameNo: 0

    Component.onCompleted: {
        plc.openPlc(wd.serial_port)
        vision.register_templ()
        eye.start()
    }

    Timer {
        interval: 200
        repeat: true
        running: true
        onTriggered: mw.frameNo++
    }

    function note(text) {
        var l = lastErrors.slice(0, 7)
        l.unshift(Qt.formatTime(new Date(), "hh:mm:ss") + "  " + text)
        lastErrors = l
    }

    Connections {
        target: plc
        function onActiveChanged() {
            if (plc.active) {
                plc.set_SY(1, 10, true)
                plc.do_sync()
            }
        }
        function onSync_start() { syncText.text = qsTr("Syncing ...") }
        function onSync_progress(progress) { syncText.text = qsTr(" Syncing in process") + " " + Math.round(100 * progress) + "%" }
        function onSync_stop() {
            syncText.text = ""
            mw.booting = false
            if (!srv.active && !mw.srv_user_stopped)
                srv.start_srv()
        }
        function onErrorFound(text) { mw.note("PLC: " + text) }
    }
    Connections {
        target: srv
        function onRunFound(device) { var s = mw.sites; s[device] = qsTr("running"); mw.sites = s }
        function onResultFound(device, cell, code) {
            var s = mw.sites
            if (s[device] === qsTr("running")) s[device] = ""
            s[device] = (s[device] + " " + cell + (code === 0 ? ":ok" : ":" + code)).trim()
            mw.sites = s
        }
        function onErrorFound(text) { mw.note("Service: " + text) }
    }
    Connections {
        target: meat
        function onDoing(things) { connectText.text = things }
        function onReloaded() { connectText.text = ""; vision.register_templ() }
        function onErrorFound(text) { mw.note("Device: " + text) }
    }

    Timer {
        interval: 1000
        repeat: true
        running: !mw.booting && plc.active
        onTriggered: srv.get_status_async()
    }

    header: ToolBar {
        RowLayout {
            anchors.fill: parent
            ToolButton { text: qsTr("Connect"); onClicked: mw.submitContact() }
            ToolButton { text: qsTr("Start"); enabled: plc.active; onClicked: plc.set_SR(50, 1, true) }
            ToolButton { text: qsTr("Stop"); enabled: plc.active; onClicked: plc.set_SR(50, 1, false) }
            ToolButton { text: qsTr("Write/Plc"); onClicked: plc.do_sync() }
            ToolButton { text: qsTr("Plc/Open"); enabled: !plc.active; onClicked: plc.openPlc(wd.serial_port) }
            ToolButton { text: qsTr("Plc/Close"); enabled: plc.active; onClicked: plc.closePlc() }
            ToolButton { text: qsTr("Srv/Start"); enabled: !srv.active; onClicked: { mw.srv_user_stopped = false; srv.start_srv() } }
            ToolButton { text: qsTr("Srv/Stop"); enabled: srv.active; onClicked: { mw.srv_user_stopped = true; srv.stop_srv() } }
            Item { Layout.fillWidth: true }
            Label { text: "[Port]"; color: "red"; visible: !plc.active }
            Label { text: "[" + meat.meat + "/" + meat.mode + "]" }
            Rectangle { width: 16; height: 16; radius: 8; color: srv.active ? "limegreen" : "#404040" }
        }
    }

    Image {
        id: camera
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 24
        width: 352
        height: 352
        cache: false
        sourceSize.width: 352
        sourceSize.height: 352
        source: "image://capture/" + mw.frameNo
    }

    ColumnLayout {
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.right: camera.left
        anchors.margins: 24
        spacing: 12
        Label { text: aid.product; font.pixelSize: 28 }
        Label { id: syncText; font.pixelSize: 18; text: "" }
        Label { id: connectText; font.pixelSize: 18; text: "" }
        GridLayout {
            columns: 2
            columnSpacing: 24
            Repeater {
                model: ["A1", "A2", "B1", "B2"]
                delegate: Label { text: modelData + ": " + (mw.sites[modelData] || "-"); font.pixelSize: 18; Layout.columnSpan: 2 }
            }
        }
        Label { text: qsTr("Messages"); font.bold: true }
        Repeater {
            model: mw.lastErrors
            delegate: Label { text: modelData; color: "firebrick" }
        }
        Item { Layout.fillHeight: true }
    }
}
