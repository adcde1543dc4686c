import QtQuick 2.15
import QtQuick.Controls 2.15

// The menu bar: File, Tools and Help, over the window's actions.
MenuBar {
    property WindowActions acts

    Menu {
        title: qsTr("File")
        MenuItem { action: acts.write }
        MenuItem { action: acts.read }
        MenuItem { action: acts.exit }
    }
    Menu {
        title: qsTr("Tools")
        MenuItem { action: acts.settings }
        MenuItem { action: acts.position }
        MenuItem { action: acts.automatic }
        MenuItem { action: acts.connect }
        MenuItem { action: acts.home }
        MenuItem { action: acts.probe }
    }
    Menu {
        title: qsTr("Help")
        MenuItem { action: acts.open }
        MenuItem { action: acts.close }
        MenuItem { action: acts.srvStart }
        MenuItem { action: acts.srvStop }
        MenuItem { action: acts.status }
        MenuItem { action: acts.drive }
        MenuItem { action: acts.panic }
        MenuItem { action: acts.about }
    }
}
