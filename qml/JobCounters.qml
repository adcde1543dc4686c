import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Machine.js" as Machine

// The job's counters: the job quantity with Update, then target, pass, fail,
// time used, units per hour and ratio.
ColumnLayout {
    property Item page

    spacing: 6

    Label { text: qsTr("Counter"); font.bold: true }
    RowLayout {
        spacing: 6
        Label { text: qsTr("Job/Qty") }
        NumFld {
            id: qty
            objectName: "qty"
            implicitWidth: 80
            text: String(page.job_target.value)
            from: 0
            to: 10000
            // A new quantity from the PLC replaces whatever is typed here.
            Connections {
                target: page.job_target
                function onValueChanged() { qty.text = String(page.job_target.value) }
            }
        }
        Btn {
            id: update
            objectName: "update"
            text: qsTr("Update")
            enabled: plc.active && qty.acceptable
            onClicked: {
                console.info(mw.category, "changed to " + update.text)
                if (!Machine.updateCounters(plc, qty.number)) {
                    page.failed(qsTr("Update"))
                    return
                }
                page.used = 0
                page.uph_text = "0"
            }
        }
    }
    GroupBox {
        objectName: "job"
        title: qsTr("Job")
        Layout.fillWidth: true
        GridLayout {
            columns: 2
            columnSpacing: 50
            rowSpacing: 2
            Label { text: qsTr("Target") }
            Label { objectName: "target"; text: String(page.job_target.value) }
            Label { text: qsTr("Pass") }
            Label { objectName: "passCount"; text: String(page.job_pass.value) }
            Label { text: qsTr("Fail") }
            Label { objectName: "failCount"; text: String(page.job_fail.value) }
            Label { text: qsTr("Time Used(s)") }
            Label { objectName: "used"; text: String(page.used) }
            Label { text: qsTr("Uph") }
            Label { objectName: "uph"; text: page.uph_text }
            Label { text: qsTr("Ratio") }
            Label { objectName: "ratio"; text: page.ratio_text }
        }
    }
}
