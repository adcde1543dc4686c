import QtQuick 2.15

// A narrow Btn for the panels' pairs; the panel sets background.color to mark the active one.
Btn {
    background.implicitWidth: 40
}
