import QtQuick 2.15
import "Machine.js" as Machine

// One output bit of WY 1 driven by an On/Off pair of buttons. `sent` is the
// last command that went out (null before any); the pair's buttons are drawn
// by it, so they mark what was sent, not what the output reads back, and a
// command that did not go out changes nothing.
QtObject {
    property int bit: 0
    property var sent: null

    // How a button of the pair is drawn: null in its own colours, true as the
    // command sent, false as its partner.
    function lit(on) { return sent === null ? null : sent === on }
    // `what` names the button in the error entry.
    function send(on, what) {
        if (Machine.setOutput(plc, bit, on))
            sent = on
        else
            mw.error_popup.add(qsTr("Machine"), qsTr("%1: the output was not set.").arg(what))
    }
}
