import QtQuick 2.15
import "Locations.js" as Locations

// The teach cell of the kind that its row of the location table names.
Loader {
    id: root
    property var location
    signal chosen(var cell)

    sourceComponent: location.kind === Locations.NOZZLE ? nozzleCell : location.kind === Locations.IO ? ioCell : refCell

    Component { id: refCell; Cell_ref { location: root.location; onChosen: root.chosen(this) } }
    Component { id: nozzleCell; Cell_nozzle { location: root.location; onChosen: root.chosen(this) } }
    Component { id: ioCell; Cell_io { location: root.location; onChosen: root.chosen(this) } }
}
