import QtQuick 2.15
import QtQuick.Controls 2.15

// One line of progress text, no buttons: connect, register push and update.
Popup {
    id: popup
    property string text: ""
    modal: true
    dim: true
    anchors.centerIn: Overlay.overlay
    Label {
        anchors.fill: parent
        text: popup.text
        font.pixelSize: 20
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.WordWrap
    }
}
