import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// The progress of a vision-assisted alignment. Every close empties it, so
// the next alignment starts with an empty list.
Popup {
    id: popup
    signal stopRequested()
    modal: true
    dim: true
    anchors.centerIn: Overlay.overlay
    onClosed: entries.clear()

    function add(title, text, band) {
        entries.append({ "title": title, "text": text, "band": band })
        open()
        list.positionViewAtEnd()
    }
    function items() {
        var out = []
        for (var i = 0; i < entries.count; ++i)
            out.push({ "title": entries.get(i).title, "text": entries.get(i).text })
        return out
    }

    ListModel { id: entries }

    ColumnLayout {
        anchors.fill: parent
        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: qsTr("Alignment")
                font.bold: true
                font.pixelSize: 18
            }
            Btn {
                objectName: "calcClose"
                text: qsTr("CLOSE")
                onClicked: { popup.close(); popup.stopRequested() }
            }
        }
        ListView {
            id: list
            objectName: "calcList"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 4
            model: entries
            ScrollBar.vertical: ScrollBar {}
            delegate: Column {
                Label {
                    text: model.title
                    font.bold: true
                }
                Rectangle {
                    objectName: "band"
                    width: 360
                    height: 40
                    color: model.band
                    Label {
                        anchors.fill: parent
                        anchors.leftMargin: 6
                        text: model.text
                        color: "white"
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
