import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Machine.js" as Machine

// The production page's sockets: one group per site, its eight cells in the
// grid of the socket mode; the mode decides which cells are shown.
// Sixteen sockets across can be wider than the room given: the panel is then
// drawn smaller to fit rather than pushing the counters out of the window.
Item {
    id: socketArea

    property real room: 0
    readonly property var sites: ["A1", "A2", "B1", "B2"]
    readonly property bool eight: meat.mode === "S8"
    readonly property real fit: Math.min(1, room / Math.max(1, sockets.implicitWidth))

    implicitWidth: sockets.implicitWidth * fit
    implicitHeight: sockets.implicitHeight * fit

    RowLayout {
        id: sockets
        objectName: "sockets"
        spacing: 4
        scale: socketArea.fit
        transformOrigin: Item.TopLeft
        Repeater {
            model: socketArea.sites
            GroupBox {
                id: site
                objectName: "site_" + modelData
                property string device: modelData
                property int k: index
                title: mw.mm[modelData]
                padding: 3
                topPadding: 20
                Layout.alignment: Qt.AlignTop
                GridLayout {
                    objectName: "grid"
                    columns: socketArea.eight ? 4 : 2
                    rowSpacing: 2
                    columnSpacing: 2
                    Repeater {
                        model: 8
                        Cell_socket_a {
                            objectName: site.device + "_S" + (index + 1)
                            device: site.device
                            cell: "S" + (index + 1)
                            pass_addr: Machine.socketPass(site.k, index + 1)
                            fail_addr: Machine.socketFail(site.k, index + 1)
                            used_addr: Machine.socketEnable(site.k, index + 1)
                            ov: index + 1 <= Machine.socketCount(meat.mode)
                            compact: socketArea.eight
                            Layout.alignment: Qt.AlignTop
                        }
                    }
                }
            }
        }
    }
}
