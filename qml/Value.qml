import QtQuick 2.15
import QtQuick.Controls 2.15
import "Numbers.js" as Numbers

// One data register as a labelled field. A text the operator makes that the
// field does not accept is put back to `value`, so the field is never empty.
// show() puts a register's value in as it is, even outside the range: it is
// then marked, and `acceptable` stays false until the operator corrects it.
Row {
    id: root
    property string label: "."
    property int value: 0
    property int addr: 0
    property int from: 0
    property int to: 65535
    property alias v: field
    property alias val: field.validator
    readonly property bool acceptable: field.acceptable

    property bool showing: false
    function show(number) {
        showing = true
        field.text = String(number)
        showing = false
    }

    GroupBox {
        id: box
        width: 420
        Column {
            spacing: 2
            Row {
                spacing: 5
                Text {
                    id: addrText
                    text: root.addr
                    font.bold: true
                    color: "#8b2813"
                }
                Text {
                    width: Math.min(400, box.availableWidth - addrText.width - 5)
                    text: root.label
                    wrapMode: Text.WordWrap
                }
            }
            Row {
                spacing: 8
                NumFld {
                    id: field
                    width: 60
                    font.pixelSize: 18
                    selectByMouse: true
                    text: root.value
                    from: root.from
                    to: root.to
                    onTextChanged: {
                        // Read here, not through `acceptable`: that binding may not
                        // have seen the new text yet.
                        if (!root.showing && !Numbers.accepts(text, root.from, root.to)) {
                            console.log("unacceptable input, changed to default value")
                            text = root.value
                        }
                    }
                }
                Text {
                    objectName: "outOfRange"
                    anchors.verticalCenter: parent.verticalCenter
                    visible: !field.acceptable
                    color: "red"
                    text: qsTr("out of range (%1 to %2)").arg(root.from).arg(root.to)
                }
            }
        }
    }
    Component.onCompleted: console.log("**", root, root.value, root.addr, root.val)
}
