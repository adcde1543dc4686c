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
    readonly property int largest: 40                 // rows or columns drawn at most
    readonly property int gap: 3
    readonly property bool drawable: rows >= 0 && rows <= largest && columns >= 0 && columns <= largest
    readonly property int count: drawable ? rows * columns : 0
    // Widest the cells and gaps may be together (the page's share of its width).
    property real room: 280 + gap * Math.max(0, columns - 1)
    // 280 x 400 for the cells of the whole tray, less where the page has no room for it.
    readonly property real cellWidth: columns > 0 ? Math.max(1, Math.min(280, room - gap * (columns - 1)) / columns) : 0
    readonly property real cellHeight: rows > 0 ? Math.max(1, Math.min(400, availableHeight - gap * (rows - 1)) / rows) : 0

    padding: 6
    contentWidth: drawable ? cellWidth * columns + gap * Math.max(0, columns - 1) : bad.implicitWidth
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
                    text: String(index + polaris.cell_start)
                    font.pointSize: 8
                    // Emptied cells are black: their number is drawn white there.
                    color: Qt.colorEqual(parent.color, "black") ? "white" : "black"
                    // A number cut by a cell too small for it reads as noise.
                    visible: implicitWidth <= parent.width && implicitHeight <= parent.height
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
