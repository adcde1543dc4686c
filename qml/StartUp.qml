import QtQuick 2.15
import brevix.plc 1.0
import "PlcMap.js" as M
import "Machine.js" as Machine

// The window's side of start-up: each opening of the port pushes the register
// image; the end of a push ends booting and starts the programmer service;
// then the status polling runs. The register push and update popups follow
// the PLC layer's reports.
Item {
    id: startUp

    // Given rather than looked up on the window (see ErrorReports).
    property LoggingCategory category
    property TextPopup sync_popup
    property TextPopup update_popup
    property alias status_timer: statusTimer

    Timer {
        id: statusTimer
        interval: 1000
        repeat: true
        running: !mw.booting && mw.port_active
        onTriggered: Machine.pollStatus(srv)
    }

    // The window's copy of the input/output option follows the register's
    // changes (not its stored value at creation: that is taken when the port opens).
    PlcWord { id: machineIo; address: M.DT_MACHINE_IO }
    Connections {
        target: machineIo
        function onValueChanged() { mw.option = machineIo.value }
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
            console.log(startUp.category, "Sync_start")
            startUp.sync_popup.text = qsTr("Syncing ...")
            startUp.sync_popup.open()
        }
        function onSync_progress(progress) {
            startUp.sync_popup.text = qsTr(" Syncing in process") + "\n" + Math.round(100 * progress) + "%"
        }
        function onSync_stop() {
            console.log(startUp.category, "Sync_stop")
            startUp.sync_popup.close()
            mw.booting = false
            if (!srv.active && !mw.srv_user_stopped)
                Machine.startService(srv)
        }
        function onUpdate_start() {
            console.log(startUp.category, "update_start")
            startUp.update_popup.text = qsTr("Updating ...")
            startUp.update_popup.open()
        }
        function onUpdate_stop() {
            console.log(startUp.category, "update_stop")
            startUp.update_popup.close()
        }
        function onDdChanged(dda, ddv) { console.log(startUp.category, "dda:", dda, ddv) }
    }
}
