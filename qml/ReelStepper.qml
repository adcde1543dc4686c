import QtQuick 2.15
import "Machine.js" as Machine

// Reel stepping: the relay is set `count` times, one interval apart.
Timer {
    id: stepper
    interval: 1000
    repeat: true
    property int bit: 0
    property int count: 1
    property int ticks: 0

    // A step that does not go out ends the stepping there (the error popup
    // has the cause).
    function begin(b, steps) {
        bit = b
        count = steps
        ticks = 0
        if (Machine.reelStep(plc, bit))
            start()
    }
    onTriggered: {
        ticks += 1
        if (ticks >= count || !Machine.reelStep(plc, bit))
            stop()
    }
}
