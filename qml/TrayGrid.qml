import QtQuick 2.15
import QtQuick.Controls 2.15

// A tray as a grid of numbered cells, rows x columns, coloured by the page.
// Registers can hold anything: only 0 to 40 rows and columns are drawn, so a
// stray value shows a line of text instead of millions of cells.
GroupBox {
    id: box

    property int rows: 0
    property int columns: 0
    property var paint: []                        // colour per cell index; "aqua" where none
    readonly property int maxCells: 40
    readonly property int gap: 3
    readonly property bool drawable: rows >= 0 && rows <= maxCells && columns >= 0 && columns <= maxCells
    readonly property int count: drawable ? rows * columns : 0
    // 280 x 400 for the whole tray, less where the page has no room for it.
    readonly property real cellWidth: columns > 0 ? 280 / columns : 0
    readonly property real cellHeight: rows > 0 ? Math.max(1, Math.min(400, availableHeight - gap * (rows - 1)) / rows) : 0

    padding: 6
    contentWidth: drawable ? 280 + gap * Math.max(0, columns - 1) : bad.implicitWidth
    contentHeight: 400 + gap * Math.max(0, rows - 1)

    Grid {
        objectName: "cells"
        visible: box.drawable
        columns: Math.max(1, box.columns)
        spacing: box.gap
        Repeater {
            model: box.count
            Rectangle {
                objectName: "cell_" + index
                width: box.cellWidth
                height: box.cellHeight
                color: box.paint[index] || "aqua"
                clip: true
                Text {
                    objectName: "index"
                    anchors.centerIn: parent
                    text: index + polaris.cell_start
                    font.pointSize: 8
                }
            }
        }
    }
    Label {
        id: bad
        objectName: "notDrawn"
        visible: !box.drawable
        text: qsTr("%1 x %2: no tray drawn (1 to 40 rows and columns)").arg(box.rows).arg(box.columns)
        color: "firebrick"
    }
}
