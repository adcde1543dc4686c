import QtQuick 2.15
import "Numbers.js" as Numbers

// A whole-number field: `acceptable` and `number` come from one reading of
// the text (Numbers.parse); typing can only produce digits (and "-" where the
// range allows it). A text the field refuses is framed red.
TxtFld {
    id: control
    // The accepted range, both ends included (named as SpinBox names them).
    property int from: 0
    property int to: 0
    readonly property real number: Numbers.parse(text, from, to)
    readonly property bool acceptable: !isNaN(number)

    validator: RegularExpressionValidator { regularExpression: Numbers.pattern(control.from, control.to) }
    refused: !acceptable
}
