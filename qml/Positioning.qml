import QtQuick 2.15

// The teaching page; filled in by its own change.
Item {
}
