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
        anchors.fill: parent
        clip: true
        contentHeight: column.height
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
