import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Locations.js" as Locations
import brevix.plc 1.0

// The taught heights, display only; "Probe/Left" and "Probe/Right" teach them.
GroupBox {
    id: root
    title: qsTr("Heights")
    Layout.preferredWidth: 300
    topPadding: titleBox.height + 8

    readonly property var rows: [
        { "label": qsTr("Input Height(L)"), "addr": Locations.HEIGHTS_INPUT },
        { "label": qsTr("Input Height(R)"), "addr": Locations.HEIGHTS_INPUT + 1 },
        { "label": qsTr("Socket Height(L)"), "addr": Locations.HEIGHTS_SOCKET },
        { "label": qsTr("Socket Height(R)"), "addr": Locations.HEIGHTS_SOCKET + 1 },
        { "label": qsTr("Output Height(L)"), "addr": Locations.HEIGHTS_OUTPUT },
        { "label": qsTr("Output Height(R)"), "addr": Locations.HEIGHTS_OUTPUT + 1 }
    ]

    label: Rectangle {
        id: titleBox
        x: root.leftPadding
        width: titleText.implicitWidth + 12
        height: titleText.implicitHeight + 4
        radius: 3
        color: "moccasin"
        Text {
            id: titleText
            anchors.centerIn: parent
            text: root.title
            font.family: "Arial"
            font.pixelSize: 20
        }
    }

    GridLayout {
        columns: 4
        columnSpacing: 6
        rowSpacing: 2
        Repeater {
            model: root.rows
            delegate: RowLayout {
                id: row
                Layout.columnSpan: 2
                spacing: 4
                readonly property int value: height.value
                objectName: "height" + modelData.addr
                PlcWord { id: height; address: modelData.addr }
                Label { text: modelData.label; font.pixelSize: 11; Layout.preferredWidth: 96 }
                Label { text: row.value; font.bold: true; Layout.preferredWidth: 36 }
            }
        }
    }
}
