import QtQuick 2.15

// The production page; filled in by its own change.
Item {
}
