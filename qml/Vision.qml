import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Machine.js" as Machine

// The camera with the template window drawn on it, the trained template, the
// window size and the last measurement.
ColumnLayout {
    id: root
    spacing: 4

    property int frame_no: 0
    property int templ_no: 0
    // The window can be at most the frame; the fields accept nothing else.
    property size frame: eye.frame_size()
    // The template view asks in the template's proportions (the provider
    // fills whatever it is asked for).
    property size templ_view: Machine.fitInto(352, vision.width, vision.height)

    function fill_fields() {
        widthField.text = vision.width
        heightField.text = vision.height
        templ_view = Machine.fitInto(352, vision.width, vision.height)
    }

    Component.onCompleted: fill_fields()

    Connections {
        target: vision
        function onTChanged() {
            if (!root)
                return
            root.templ_no++
            root.fill_fields()
        }
    }

    Timer {
        objectName: "frameTimer"
        interval: 30
        repeat: true
        running: true
        onTriggered: {
            if (!root)
                return
            root.frame = eye.frame_size()
            root.frame_no++
        }
    }

    RowLayout {
        spacing: 0
        Image {
            objectName: "camera"
            Layout.preferredWidth: 352
            Layout.preferredHeight: 352
            sourceSize.width: 352
            sourceSize.height: 352
            cache: false
            source: "image://capture/" + root.frame_no
        }
        Rectangle {
            Layout.preferredWidth: 352
            Layout.preferredHeight: 352
            color: "#202020"
            Image {
                objectName: "template"
                anchors.fill: parent
                fillMode: Image.PreserveAspectFit
                sourceSize: root.templ_view
                cache: false
                source: "image://templ/" + root.templ_no
            }
        }
    }

    RowLayout {
        spacing: 4
        Label { text: qsTr("Width") }
        NumFld {
            id: widthField
            objectName: "width"
            Layout.preferredWidth: 52
            from: 1
            to: Math.max(1, root.frame.width)
            selectByMouse: true
            onActiveFocusChanged: if (activeFocus) selectAll()
        }
        Label { text: qsTr("Height") }
        NumFld {
            id: heightField
            objectName: "height"
            Layout.preferredWidth: 52
            from: 1
            to: Math.max(1, root.frame.height)
            selectByMouse: true
            onActiveFocusChanged: if (activeFocus) selectAll()
        }
        Btn {
            objectName: "update"
            text: qsTr("Update")
            enabled: widthField.acceptable && heightField.acceptable
            onClicked: Machine.setWindow(vision, widthField.number, heightField.number)
        }
        Btn { objectName: "train"; text: qsTr("Train"); onClicked: vision.save() }
        Btn { objectName: "calc"; text: qsTr("Calc"); onClicked: vision.calc() }
    }

    RowLayout {
        spacing: 4
        Repeater {
            model: [
                { "name": "X", "key": "x" },
                { "name": "Y", "key": "y" },
                { "name": "A", "key": "a" },
                { "name": "S", "key": "q" }
            ]
            delegate: RowLayout {
                spacing: 2
                Label { text: modelData.name }
                TxtFld {
                    objectName: "result" + modelData.name
                    Layout.preferredWidth: 70
                    readOnly: true
                    text: modelData.key === "q" ? vision.q.toFixed(2) : String(vision[modelData.key])
                }
            }
        }
    }
}
