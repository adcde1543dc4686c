// Whole numbers typed by the operator. Every number field checks its text
// and reads its value through parse(), so what is written is exactly what the
// check accepted: plain digits 0-9, a leading "-" only where the field's range
// goes below 0; no separator, exponent, sign, white space or other digits.
.pragma library

// No field goes past 65535: a longer text is refused without being read.
const MAX_DIGITS = 6

// What typing may produce in a field of this range (the field's validator):
// digits, no more than the range's widest end has, and "-" where it is allowed.
function pattern(from, to) {
    const width = Math.min(MAX_DIGITS, Math.max(String(Math.abs(from)).length, String(Math.abs(to)).length))
    return new RegExp((from < 0 ? "-?" : "") + "[0-9]{0," + width + "}")
}

// The number the text stands for, or NaN when the field refuses it.
function parse(text, from, to) {
    const s = String(text)
    const digits = new RegExp("^" + (from < 0 ? "-?" : "") + "[0-9]{1," + MAX_DIGITS + "}$")
    if (!digits.test(s))
        return NaN
    const n = Number(s)
    return n >= from && n <= to ? n : NaN
}

function accepts(text, from, to) { return !isNaN(parse(text, from, to)) }
