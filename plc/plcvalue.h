#pragma once
// Registers of the image as bindable QML values: the address goes in, the
// stored value comes out and follows the PLC layer's change signals, so a page
// never filters every change for its own address.
#include <QMetaObject>
#include <QObject>
#include <QString>

// A data register (DT): `address` in, `value` out.
class PlcWord : public QObject {
    Q_OBJECT
    Q_PROPERTY(int address READ address WRITE set_address NOTIFY addressChanged)
    Q_PROPERTY(int value READ value NOTIFY valueChanged)
public:
    explicit PlcWord(QObject* parent = nullptr);

    int address() const { return address_; }
    void set_address(int address);
    int value() const { return value_; }

signals:
    void addressChanged();
    void valueChanged();

private:
    void take(int value);

    int address_ = -1;
    int value_ = 0;
    QMetaObject::Connection follow_;
};

// One bit of a relay ("R"), input ("X") or output ("Y") word.
class PlcBit : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString area READ area WRITE set_area NOTIFY addressChanged)
    Q_PROPERTY(int word READ word WRITE set_word NOTIFY addressChanged)
    Q_PROPERTY(int bit READ bit WRITE set_bit NOTIFY addressChanged)
    Q_PROPERTY(bool value READ value NOTIFY valueChanged)
public:
    explicit PlcBit(QObject* parent = nullptr);

    QString area() const { return area_; }
    void set_area(const QString& area);
    int word() const { return word_; }
    void set_word(int word);
    int bit() const { return bit_; }
    void set_bit(int bit);
    bool value() const { return value_; }

signals:
    void addressChanged();
    void valueChanged();

private:
    void refollow();
    void take(bool value);

    QString area_ = QStringLiteral("R");
    int word_ = -1;
    int bit_ = -1;
    bool value_ = false;
    QMetaObject::Connection follow_;
};

// Makes both types known to QML as module "brevix.plc" 1.0.
void register_plc_types();
