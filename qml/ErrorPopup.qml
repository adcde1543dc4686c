import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15

// Errors of the published objects, one entry per report, until CLOSE.
// An entry equal to the one before it raises that entry's count instead of
// adding a line, and only the last `limit` entries are kept, so a fault that
// repeats for hours neither slows the window nor pushes out its first cause.
Popup {
    id: popup
    property int limit: 500
    property int dropped: 0
    modal: true
    dim: true
    anchors.centerIn: Overlay.overlay

    function add(title, text) {
        var n = entries.count
        if (n > 0 && entries.get(n - 1).title === title && entries.get(n - 1).text === text) {
            entries.setProperty(n - 1, "count", entries.get(n - 1).count + 1)
        } else {
            entries.append({ "title": title, "text": text, "count": 1 })
            if (entries.count > limit) {
                var extra = entries.count - limit
                entries.remove(0, extra)
                dropped += extra
            }
        }
        open()
        list.positionViewAtEnd()
    }
    function clear() {
        entries.clear()
        dropped = 0
    }
    // [{title, text, count}] for tests and logs.
    function items() {
        var out = []
        for (var i = 0; i < entries.count; ++i)
            out.push({ "title": entries.get(i).title, "text": entries.get(i).text, "count": entries.get(i).count })
        return out
    }

    ListModel { id: entries }

    ColumnLayout {
        anchors.fill: parent
        RowLayout {
            Layout.fillWidth: true
            Label {
                Layout.fillWidth: true
                text: qsTr("Errors")
                font.bold: true
                font.pixelSize: 18
            }
            Btn {
                objectName: "errorClose"
                text: qsTr("CLOSE")
                onClicked: { popup.clear(); popup.close() }
            }
        }
        ListView {
            id: list
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 6
            model: entries
            ScrollBar.vertical: ScrollBar {}
            header: Label {
                visible: popup.dropped > 0
                height: visible ? implicitHeight + 6 : 0
                text: qsTr("%1 earlier entries dropped").arg(popup.dropped)
                font.italic: true
            }
            delegate: Column {
                width: 360
                Label {
                    text: model.count > 1 ? model.title + "  (x" + model.count + ")" : model.title
                    font.bold: true
                    color: "magenta"
                }
                Label {
                    width: 360
                    text: model.text
                    color: "red"
                    wrapMode: Text.WordWrap
                }
            }
        }
    }
}
