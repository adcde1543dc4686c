import QtQuick 2.15

// Helpers for the teaching page tests: bring an item of a scrolling pane into
// view before a click, and the register traffic of the transcript.
QtObject {
    // Scrolls every pane the item lies in so that the item is in view.
    function reveal(item) {
        if (!item)
            return item
        for (var p = item.parent; p; p = p.parent) {
            if (p.contentY === undefined || p.contentItem === undefined || p.flickableDirection === undefined)
                continue
            var y = item.mapToItem(p.contentItem, 0, 0).y
            var top = Math.max(0, Math.min(y - 8, p.contentHeight - p.height))
            if (y < p.contentY || y + item.height > p.contentY + p.height)
                p.contentY = top
        }
        return item
    }
    // Errors of the previous window's last moments (its port was closed under
    // running requests) may still reach a new window: start from a closed,
    // empty error popup so that it hides nothing of the page.
    function settle(w) {
        w.error_popup.clear()
        w.error_popup.close()
    }
    // The service's refresh loop may end one last round of its job-counter
    // reads after the service has stopped; none of them is the page's.
    readonly property var refresh_reads: ["RD D32582", "RD D32583", "RD D32584", "RD D32585", "RD D32588",
                                          "RD D32589", "RD D32654", "RD D32655", "RD D32656"]
    // Location and step writes, register reads and contact writes, in order.
    function ops() {
        var skip = refresh_reads
        return sim.requests().filter(function (o) { return /^(WD D|RD D|WCS )/.test(o) && skip.indexOf(o) < 0 })
    }
}
