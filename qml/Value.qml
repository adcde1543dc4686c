import QtQuick 2.15
import QtQuick.Controls 2.15

// One data register as a labelled field. A text the validator does not accept
// is put back to `value`, so the field is never empty.
Row {
    id: root
    property string label: "."
    property int value: 0
    property int addr: 0
    property alias v: field
    property var val: null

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
            TxtFld {
                id: field
                width: 60
                font.pixelSize: 18
                selectByMouse: true
                text: root.value
                validator: root.val
                onTextChanged: {
                    if (!acceptableInput) {
                        console.log("unacceptable input, changed to default value")
                        text = root.value
                    }
                }
            }
        }
    }
    Component.onCompleted: console.log("**", root, root.value, root.addr, root.val)
}
