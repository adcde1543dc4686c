import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import "Machine.js" as Machine
import "Locations.js" as Locations

// The programmer sockets, one tab per site; the grid follows the socket mode.
// Presses go to the page: a socket cell, a socket's V/Assist, a site's
// V/Assist, V/Assist/G for all sites.
ColumnLayout {
    id: root
    signal cellChosen(var cell)
    signal socketAssist(var cell)
    signal siteAssist(string site)
    signal allAssist()
    property alias currentIndex: bar.currentIndex
    // The title's own width, and the column the page gives the groups' titles.
    readonly property alias title_width: title.implicitWidth
    property real title_column: 62

    readonly property var sites: Locations.SITES
    readonly property int shown_sockets: Machine.socketCount(meat.mode)

    spacing: 0

    // The title and V/Assist/G on the tabs' own line: the page keeps every
    // line it can for the camera view above.
    RowLayout {
        spacing: 8
        Label { id: title; text: qsTr("Devices"); font.bold: true; Layout.preferredWidth: root.title_column }
        TabBar {
            id: bar
            objectName: "siteTabs"
            Repeater {
                model: root.sites.length
                delegate: TabButton {
                    width: 80
                    text: "P" + (index + 1)
                }
            }
        }
        Item { Layout.fillWidth: true }
        Btn {
            objectName: "assistAll"
            Layout.alignment: Qt.AlignVCenter
            text: qsTr("V/Assist/G")
            onClicked: root.allAssist()
        }
    }

    StackLayout {
        currentIndex: bar.currentIndex
        Layout.preferredHeight: 150
        Layout.fillWidth: true
        Repeater {
            model: root.sites
            delegate: Rectangle {
                id: sitePage
                readonly property string site: modelData
                objectName: "site" + modelData
                color: "#f4f4f4"
                border.color: "#c0c0c0"
                RowLayout {
                    anchors.fill: parent
                    anchors.margins: 4
                    spacing: 8
                    Grid {
                        Layout.alignment: Qt.AlignTop
                        columns: meat.mode === "S8" ? 4 : 2
                        spacing: 4
                        Repeater {
                            model: Locations.group(sitePage.site)
                            delegate: Cell_socket {
                                readonly property int socket: index + 1
                                location: modelData
                                visible: socket <= root.shown_sockets
                                onChosen: root.cellChosen(this)
                                onAssist: root.socketAssist(this)
                            }
                        }
                    }
                    Item { Layout.fillWidth: true }
                    Btn {
                        objectName: "siteAssist"
                        Layout.alignment: Qt.AlignTop
                        text: qsTr("V/Assist")
                        onClicked: root.siteAssist(sitePage.site)
                    }
                }
            }
        }
    }
}
