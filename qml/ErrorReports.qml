import QtQuick 2.15
import "PlcMap.js" as M

// What the published objects report to the operator: their errors in the
// error popup under one title per source, the PLC's action alarms under
// "Action", the alignment's progress in its own popup, and the alarm word
// that the tool bar's alarm labels show.
Item {
    id: reports

    property int alarm_word: 0          // WR 4 as last reported (the labels are hidden until then)

    function action_alarm_text(bit) {
        return [qsTr("Failed to Probe/Left nozzle height"), qsTr("Failed to Probe/Right nozzle height"),
                qsTr("Failed to Pick/Left nozzle"), qsTr("Failed to Pick/Right nozzle"),
                qsTr("Detected abormal chip/Reel in"), qsTr("Run out/Input"), qsTr("Run out/Output"),
                qsTr("Run out/NG"), qsTr("Job done"), qsTr("Run Out/Ancillary")][bit]
    }

    // The popups are given rather than looked up on the window: the objects go
    // on reporting while a window is taken down, and the window is gone from
    // QML before its popups are.
    property ErrorPopup errors
    property CalcPopup alignment

    function show(title, text) { errors.add(title, text) }

    Connections {
        target: plc
        function onCrChanged(cra, crv) {
            if (cra === M.WR_ALARM)
                reports.alarm_word = crv
        }
        function onSrChanged(ra, bit, on) {
            if (ra === M.WR_ACTION_ALARM && on && bit < M.ACTION_ALARM_BITS)
                reports.show(qsTr("Action"), reports.action_alarm_text(bit))
        }
        function onErrorFound(text) { reports.show(qsTr("Machine"), text) }
    }
    Connections {
        target: meat
        function onErrorFound(text) {
            reports.show(qsTr("Device"), text)
            mw.connected = false
        }
    }
    Connections {
        target: eye
        function onErrorFound(text) { reports.show(qsTr("Eye"), text) }
    }
    Connections {
        target: vision
        function onErrorFound(text) { reports.show(qsTr("Vision"), text) }
    }
    Connections {
        target: srv
        function onErrorFound(text) { reports.show(qsTr("Automatic"), text) }
    }
    Connections {
        target: calc
        function onErrorFound(text) { reports.alignment.add(qsTr("Calc"), text, "indianred") }
        function onVChanged(text) { reports.alignment.add(qsTr("Changed"), text, "forestgreen") }
        function onDone() { reports.alignment.close() }
    }
}
