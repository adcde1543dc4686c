import QtQuick 2.15
import QtQuick.Window 2.15
import about 1.0

Window {
    id: root
    objectName: "mainWindow"
    signal submitContact()
    visible: true
    width: 1280
    height: 800
    color: "#20262e"
    title: about.model + " [" + wd.serial_port + ", " + wd.serial_baud + "] (" + about.version + ")"

    Tev { id: about }

    Column {
        anchors.centerIn: parent
        spacing: 12
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            color: "#d0d8e0"
            font.pixelSize: 32
            text: about.product
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            color: "#8fa0b0"
            font.pixelSize: 18
            text: root.title
        }
    }
}
