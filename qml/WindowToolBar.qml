import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import brevix.plc 1.0
import "PlcMap.js" as M
import "Machine.js" as Machine
import "Numbers.js" as Numbers

// The commands and the machine's status on one line; the reel controls,
// when a tape is in use, on a second one.
ToolBar {
    id: toolBar

    property WindowActions acts
    property ReelStepper stepper
    property int alarm_word: 0          // relay word WR 4 as last reported
    property alias step_combo: stepCombo

    // The input/output label's text for an option.
    function io_name(v) {
        var names = {}
        names[Machine.IO_TRAY] = qsTr("Tray")
        names[Machine.IO_TRAY_TO_TAPE] = qsTr("Tray > Tape")
        names[Machine.IO_TAPE_TO_TRAY] = qsTr("Tape > Tray")
        names[Machine.IO_TAPE] = qsTr("Tape")
        names[Machine.IO_TRAY_ANCILLARY] = qsTr("Tray(Anc)")
        return names[v] !== undefined ? names[v] : qsTr("I/O %1?").arg(v)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        RowLayout {
            spacing: 2
            Layout.fillWidth: true
            Row {
                id: buttons
                spacing: 0
                Layout.alignment: Qt.AlignVCenter
                Repeater {
                    model: [acts.settings, acts.position, acts.automatic, acts.connect, acts.home]
                    ToolButton {
                        objectName: "tool" + modelData.text
                        action: modelData
                        display: AbstractButton.TextUnderIcon
                        icon.width: 24
                        icon.height: 24
                        leftPadding: 4
                        rightPadding: 4
                    }
                }
            }
            Item { Layout.fillWidth: true }
            // Left to right: "[Port]", the alarms in their order, the job,
            // the I/O option and the service lamp at the right edge.
            RowLayout {
                id: status
                objectName: "statusRow"
                spacing: 5
                Layout.alignment: Qt.AlignRight | Qt.AlignVCenter
                Layout.rightMargin: 4
                Label {
                    objectName: "portLabel"
                    text: qsTr("[Port]")
                    color: "red"
                    font.pixelSize: 13
                    visible: !mw.port_active
                }
                Repeater {
                    // label, bit of the alarm word
                    model: [[qsTr("[Air]"), 5], [qsTr("[Ref. Point]"), 3], [qsTr("[Device Power]"), 2],
                            [qsTr("[Door]"), 4], [qsTr("[Emg]"), 0], [qsTr("[Power]"), 1]]
                    Label {
                        objectName: "alarm" + modelData[1]
                        text: modelData[0]
                        color: "red"
                        font.pixelSize: 13
                        visible: (toolBar.alarm_word >> modelData[1]) & 1
                    }
                }
                Label {
                    objectName: "jobLabel"
                    text: "[" + meat.meat + "/" + meat.mode + "]"
                    font.pixelSize: 13
                    elide: Text.ElideMiddle
                    Layout.maximumWidth: 150
                }
                Label {
                    objectName: "ioLabel"
                    PlcWord { id: io; address: M.DT_MACHINE_IO }
                    text: "[" + toolBar.io_name(io.value) + "]"
                    font.bold: true
                    font.pixelSize: 13
                    color: "steelblue"
                }
                Image {
                    objectName: "serviceLamp"
                    source: mw.srv_running ? "qrc:/qml/res/green.png" : "qrc:/qml/res/black.png"
                    sourceSize.width: 24
                    sourceSize.height: 24
                }
            }
        }
        // The reel controls on a panel of the pages' colour, so that their
        // buttons look like every other button and not like the bar.
        Rectangle {
            objectName: "reelPanel"
            visible: Machine.showsReel(mw.option)
            Layout.leftMargin: 4
            Layout.bottomMargin: 4
            implicitWidth: reel.implicitWidth + 12
            implicitHeight: reel.implicitHeight + 8
            color: mw.palette.window
            border.color: mw.palette.mid
            radius: 3
            RowLayout {
                id: reel
                anchors.centerIn: parent
                spacing: 4
                ComboBox {
                    id: stepCombo
                    objectName: "stepCombo"
                    editable: true
                    model: [1, 2, 4, 8, 16]
                    implicitWidth: 70
                    // The step count as Step will use it; NaN while the text is refused.
                    readonly property real steps: Numbers.parse(editText, 1, 16)
                    validator: RegularExpressionValidator { regularExpression: Numbers.pattern(1, 16) }
                }
                Label { text: qsTr("reel/in") }
                Btn {
                    objectName: "reelInTeeth"
                    text: qsTr("Teeth/M")
                    enabled: mw.port_active && !stepper.running
                    onClicked: Machine.reelInTeeth(plc)
                }
                Btn {
                    objectName: "reelInStep"
                    text: qsTr("Step")
                    enabled: mw.port_active && !stepper.running && !isNaN(stepCombo.steps)
                    onClicked: stepper.begin(M.BIT_REEL_IN_STEP, stepCombo.steps)
                }
                ToolSeparator {}
                Label { text: qsTr("reel/out") }
                Btn {
                    objectName: "reelOutTeeth"
                    text: qsTr("Teeth/M")
                    enabled: mw.port_active && !stepper.running
                    onClicked: Machine.reelOutTeeth(plc)
                }
                Btn {
                    objectName: "reelOutStep"
                    text: qsTr("Step")
                    enabled: mw.port_active && !stepper.running && !isNaN(stepCombo.steps)
                    onClicked: stepper.begin(M.BIT_REEL_OUT_STEP, stepCombo.steps)
                }
                ToolSeparator {}
                Btn {
                    objectName: "reelStop"
                    text: qsTr("Stop")
                    enabled: stepper.running
                    onClicked: stepper.stop()
                }
            }
        }
    }
}
