import QtQuick 2.15
import QtQuick.Controls 2.15

// The program's picture and its version details; filled once by the window.
Popup {
    id: popup
    property alias entries: entries
    modal: true
    dim: true
    anchors.centerIn: Overlay.overlay

    ListModel { id: entries }

    Flickable {
        id: flick
        anchors.fill: parent
        clip: true
        contentHeight: column.height
        // The picture and six entries are taller than the popup: the bar shows
        // that the last entries are further down.
        ScrollBar.vertical: ScrollBar {
            policy: flick.contentHeight > flick.height ? ScrollBar.AlwaysOn : ScrollBar.AsNeeded
        }
        Column {
            id: column
            width: parent.width
            spacing: 4
            Image {
                anchors.horizontalCenter: parent.horizontalCenter
                source: "qrc:/qml/res/programmer.jpeg"
                width: 360
                fillMode: Image.PreserveAspectFit
            }
            Repeater {
                model: entries
                Column {
                    Label { text: model.title; font.bold: true }
                    Label { text: model.value }
                }
            }
        }
    }
}
