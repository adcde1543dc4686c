import QtQuick 2.15
import QtQml 2.15

// A narrow Btn for the panels' pairs. `lit` marks the pair's last command
// sent: null leaves the button's own colours, true draws it in the highlight
// colour, false in the plain button colour (no pressed blend from then on).
Btn {
    id: root
    property var lit: null
    background.implicitWidth: 40
    Binding {
        target: root.background
        property: "color"
        when: root.lit !== null
        value: root.lit ? root.palette.highlight : root.palette.button
        restoreMode: Binding.RestoreBindingOrValue
    }
}
