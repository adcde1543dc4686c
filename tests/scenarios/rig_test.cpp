// The rig's readers, on recorded texts: what they miss, every scenario misses.
#include <gtest/gtest.h>

#include "plctext.h"
#include "rig.h"

namespace {

TEST(RigReaders, PlcRequestsReadable)
{
    // A WD frame reads as 00001 00001 2900 5A: first register, last register, value, check digits.
    // Equal first and last registers give one number, as in D100, while 32590 and 32605 stay a
    // range. FDFF swaps to 0xFFFD and is read as signed, -3.
    const struct { const char* frame; const char* text; } cases[] = {
        {"%EE#WDD000010000129005A", "WD D1=41"},      // 41 = 0x0029, low byte first
        {"%EE#WDD0000100001FDFF53", "WD D1=-3"},
        {"%EE#WDD3249632496200053", "WD D32496=32"},
        {"%EE#WCSR0501126", "WCS R05011"},
        {"%EE#WCSY001A159", "WCS Y001A1"},
        {"%EE#RDD001000010054", "RD D100"},
        {"%EE#RDD32590326055B", "RD D32590-32605"},
        {"%EE#RCCX000200020C", "RCC X2"},
        {"%EE#WDD0000100001290099", "? %EE#WDD0000100001290099"},  // a wrong block check stays raw
    };
    // The table leaves out the carriage return that ends a frame, and the expected texts, the raw
    // one included, come back without it.
    for (const auto& c : cases)
        EXPECT_EQ(testkit::op_text(QByteArray(c.frame) + '\r').toStdString(), c.text) << c.frame;
}

TEST(RigReaders, QmlWarningsFromTheLog)
{
    // Neither level nor source file decides alone: Critical and Debug lines from main.qml do not
    // count, nor does a Warning from main.cpp, yet QML warnings with an empty file field do.
    const struct { const char* line; bool warning; } cases[] = {
        {"13:21:19.121 Warning, main.qml, 8, default -> qrc:/qml/main.qml:8:1: Script qrc:/qml/Machine.js unavailable", true},
        {"13:21:19.121 Warning, Cell_base.qml, 38, default -> qrc:/qml/Cell_base.qml:38: TypeError: Value is undefined", true},
        {"13:21:19.121 Warning, , 0, qml -> QML Settings: Failed to initialize QSettings instance.", true},
        {"13:21:19.121 Warning, , 0, default -> qrc:/qml/Btn.qml:5:1: QML Btn: Binding loop detected for property \"width\"", true},
        {"13:21:19.121 Critical, main.qml, 379, com.qt.category -> f5", false},
        {"13:21:19.121 Warning, main.cpp, 119, default -> failed to load qm for locale: C", false},
        {"13:21:19.121 Debug, main.qml, 12, com.qt.category -> dda: 32458 0", false},
        {"13:21:19.121 Info, main.cpp, 157, default -> event loop running.", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scenario::is_qml_warning(QString::fromLatin1(c.line)), c.warning) << c.line;
}

}  // namespace
