#pragma once
// PLC request frames as short texts for the tests' transcripts: "RCC R10",
// "WCS R05011", "RD D100-105", "WD D1=-3" (a single word with its signed
// value). Anything not well formed comes back as "? " and the raw frame.
#include <QByteArray>
#include <QString>

namespace testkit {
QString op_text(const QByteArray& request);
}  // namespace testkit
