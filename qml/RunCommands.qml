import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Machine.js" as Machine

// The production page's commands (Start, Stop, Cleanup, Reset) and its
// message box.
RowLayout {
    property Item page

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
