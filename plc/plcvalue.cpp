/*
 * Lets QML bind to one data register or one bit. A new address drops the old connection, connects
 * to the matching change signal of plc_instance and takes the current value; from then on the
 * signals feed take, which notifies only when the value differs. Without a PLC layer, or with an
 * address out of range, the value falls to 0 or false and nothing is followed.
 */
#include "plcvalue.h"

#include <QQmlEngine>

#include "hmplc.h"

namespace {
bool word_in_range(int address) { return address >= 0 && address <= 0xffff; }
}  // namespace

PlcWord::PlcWord(QObject* parent) : QObject(parent) {}

void PlcWord::set_address(int address)
{
    if (address == address_)
        return;
    address_ = address;
    QObject::disconnect(follow_);
    emit addressChanged();
    HmPlc* plc = plc_instance;
    if (!plc || !word_in_range(address)) {
        take(0);
        return;
    }
    const ushort dda = ushort(address);
    // The image changes on any thread; the context object makes it a queued call here.
    follow_ = QObject::connect(plc, &HmPlc::ddChanged, this, [this, dda](ushort changed, short ddv) {
        if (changed == dda)
            take(ddv);
    });
    // Read after connecting: a change landing between the two steps still arrives as a signal,
    // whereas reading first could miss it.
    take(plc->get_DD(dda));
}

void PlcWord::take(int value)
{
    if (value == value_)
        return;
    value_ = value;
    emit valueChanged();
}

PlcBit::PlcBit(QObject* parent) : QObject(parent) {}

void PlcBit::set_area(const QString& area)
{
    if (area == area_)
        return;
    area_ = area;
    refollow();
}

void PlcBit::set_word(int word)
{
    if (word == word_)
        return;
    word_ = word;
    refollow();
}

void PlcBit::set_bit(int bit)
{
    if (bit == bit_)
        return;
    bit_ = bit;
    refollow();
}

// Runs for each changed part, so while area, word and bit are set one by one it can briefly follow
// a mix of old and new parts.
void PlcBit::refollow()
{
    QObject::disconnect(follow_);
    emit addressChanged();
    HmPlc* plc = plc_instance;
    // Checked as int, before the casts below would turn bit 256 into 0 and word 65536 into word 0.
    if (!plc || !word_in_range(word_) || bit_ < 0 || bit_ > 15) {
        take(false);
        return;
    }
    const ushort word = ushort(word_);
    const uchar bit = uchar(bit_);
    auto on_bit = [this, word, bit](ushort changed, uchar changed_bit, bool on) {
        if (changed == word && changed_bit == bit)
            take(on);
    };
    if (area_ == QLatin1String("X")) {
        follow_ = QObject::connect(plc, &HmPlc::sxChanged, this, on_bit);
        take(plc->get_SX(word, bit));
    } else if (area_ == QLatin1String("Y")) {
        follow_ = QObject::connect(plc, &HmPlc::syChanged, this, on_bit);
        take(plc->get_SY(word, bit));
    } else if (area_ == QLatin1String("R")) {
        follow_ = QObject::connect(plc, &HmPlc::srChanged, this, on_bit);
        take(plc->get_SR(word, bit));
    } else {
        qWarning("PlcBit: unknown area \"%s\"", qPrintable(area_));
        take(false);
    }
}

void PlcBit::take(bool value)
{
    if (value == value_)
        return;
    value_ = value;
    emit valueChanged();
}

// Must run before QML that imports brevix.plc is loaded, or the import fails.
void register_plc_types()
{
    qmlRegisterType<PlcWord>("brevix.plc", 1, 0, "PlcWord");
    qmlRegisterType<PlcBit>("brevix.plc", 1, 0, "PlcBit");
}
