import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The programmers' configuration of the job in a selectable text.
ColumnLayout {
    spacing: 6

    property alias text: conf.text

    Label { text: qsTr("Configuration"); font.bold: true }
    Rectangle {
        color: "cyan"
        Layout.preferredWidth: 300
        Layout.preferredHeight: 400
        Layout.minimumHeight: 80
        Layout.fillHeight: true
        ScrollView {
            anchors.fill: parent
            anchors.margins: 4
            clip: true
            TextArea {
                id: conf
                objectName: "conf"
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.Wrap
                font.family: "monospace"
                font.pixelSize: 13
                background: null
            }
        }
    }
}
