import QtQuick 2.15
import QtQuick.Window 2.15

Window {
    id: root
    objectName: "mainWindow"
    signal submitContact()
    visible: true
    width: 1280
    height: 800
    title: "brevix-kv31"
    color: "#20262e"

    Text {
        anchors.centerIn: parent
        color: "#d0d8e0"
        font.pixelSize: 28
        text: "brevix-kv31"
    }
}
