#pragma once
// The PLC layer, published to QML as "plc": the transaction gate over the
// serial transport, the persisted register image with its change signals,
// bulk synchronisation and the machine commands.
#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <atomic>

class Fp0r;
class QThread;

// One transaction at a time in the whole process; taken before transport_mutex.
extern QMutex transaction_mutex;

class HmPlc : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool active READ active NOTIFY activeChanged)
public:
    HmPlc();
    ~HmPlc() override;

    bool active() const { return active_.load(); }

    // Writes one data register to the PLC without touching the image.
    bool wdd(ushort dda, short ddv);

signals:
    void wr(QByteArray ba);
    void openPort(QString port);
    void closePort();
    void errorFound(QString text);
    void crChanged(ushort cra, short crv);
    void cyChanged(ushort cya, short cyv);
    void cxChanged(ushort cxa, short cxv);
    void srChanged(ushort ra, uchar bit, bool srv);
    void syChanged(ushort ya, uchar bit, bool syv);
    void sxChanged(ushort xa, uchar bit, bool sxv);
    void ddChanged(ushort dda, short ddv);
    void sync_start();
    void sync_progress(double progress);
    void sync_stop();
    void update_start();
    void update_stop();
    void portClosed();
    void portOpened();
    void activeChanged();

public slots:
    void activate();
    void deactivate();

public:
    Q_INVOKABLE void do_sync();
    Q_INVOKABLE void do_update();
    Q_INVOKABLE void clr();
    Q_INVOKABLE void sync();
    Q_INVOKABLE void update();
    Q_INVOKABLE bool start();
    Q_INVOKABLE bool stop();
    Q_INVOKABLE bool clear();
    Q_INVOKABLE bool reset();
    Q_INVOKABLE bool wait();
    Q_INVOKABLE bool dt0(short cmd_id);
    Q_INVOKABLE bool dt1(short cmd_id);
    Q_INVOKABLE bool probe();
    Q_INVOKABLE short x();
    Q_INVOKABLE short y();
    Q_INVOKABLE short z();
    Q_INVOKABLE void ux();
    Q_INVOKABLE void uy();
    Q_INVOKABLE void uz();
    Q_INVOKABLE void sx(short x);
    Q_INVOKABLE void sy(short y);
    Q_INVOKABLE void sz(short z);
    Q_INVOKABLE void openPlc(QString port);
    Q_INVOKABLE void closePlc();
    Q_INVOKABLE void init();
    Q_INVOKABLE void uninit();
    Q_INVOKABLE short get_CR(ushort cra);
    Q_INVOKABLE bool update_CR(ushort cra);
    Q_INVOKABLE bool set_CR(ushort cra, short crv);
    Q_INVOKABLE short get_CY(ushort cya);
    Q_INVOKABLE bool update_CY(ushort cya);
    Q_INVOKABLE bool set_CY(ushort cya, short cyv);
    Q_INVOKABLE short get_CX(ushort cxa);
    Q_INVOKABLE bool update_CX(ushort cxa);
    Q_INVOKABLE bool set_CX(ushort cxa, short cxv);
    Q_INVOKABLE bool get_SR(ushort ra, uchar bit);
    Q_INVOKABLE bool update_SR(ushort ra, uchar bit);
    Q_INVOKABLE bool set_SR(ushort ra, uchar bit, bool srv);
    Q_INVOKABLE bool get_SY(ushort ya, uchar bit);
    Q_INVOKABLE bool update_SY(ushort ya, uchar bit);
    Q_INVOKABLE bool set_SY(ushort ya, uchar bit, bool syv);
    Q_INVOKABLE bool get_SX(ushort xa, uchar bit);
    Q_INVOKABLE bool update_SX(ushort xa, uchar bit);
    Q_INVOKABLE bool set_SX(ushort xa, uchar bit, bool sxv);
    Q_INVOKABLE short get_DD(ushort dda);
    Q_INVOKABLE bool update_DD(ushort dda);
    Q_INVOKABLE bool set_DD(ushort dda, short ddv);
    Q_INVOKABLE bool update_DDS(ushort first, ushort last);
    Q_INVOKABLE bool idle();
    Q_INVOKABLE void test();
    Q_INVOKABLE void panic();

private:
    enum class Kind { CR, CX, CY };

    // Frame builders: check, build, one exchange through the gate, decode.
    // Checks the area code and the arguments, then runs one exchange.
    template <typename Build>
    bool checked_rw(bool code_ok, char code, bool args_ok, Build build, const char* what, QByteArray& reply);
    bool _rcs_(char code, quint16 word, quint8 bit, quint8& value);
    bool _wcs_(char code, quint16 word, quint8 bit, quint8 value);
    bool _rcc_(char code, quint16 first, quint16 last, QList<quint16>& words);
    bool _wcc_(char code, quint16 first, quint16 last, const QList<quint16>& words);
    bool _rd_(char code, quint16 first, quint16 last, QList<quint16>& words);
    bool _wd_(char code, quint16 first, quint16 last, const QList<quint16>& words);
    // The transaction gate: one exchange, from any thread.
    bool _rw_(const QByteArray& frame, QByteArray& reply);

    // Image steps shared by the word and contact operations.
    bool store_word(Kind kind, ushort word, quint16 value);
    bool store_bit(Kind kind, ushort word, uchar bit, bool on, quint16& new_word);
    bool store_dd(ushort dda, quint16 value);
    void emit_word(Kind kind, ushort word, quint16 value);
    void emit_bit(Kind kind, ushort word, uchar bit, bool on);
    bool refuse_bit(uchar bit);
    short get_word(Kind kind, ushort word);
    bool update_word(Kind kind, ushort word);
    bool set_word(Kind kind, ushort word, short value);
    bool update_bit(Kind kind, ushort word, uchar bit);
    bool get_bit(Kind kind, ushort word, uchar bit);
    bool set_bit(Kind kind, ushort word, uchar bit, bool value);
    void move_axis(ushort step_register, short steps, short plus, short minus);

    std::atomic<bool> active_{false};
    Fp0r* transport = nullptr;
    QThread* transport_thread = nullptr;
    std::atomic<int> transport_cpu_{-1};  // where the transport thread was last moved
};

// Register image keys in group "PLC": "CR"/"CX"/"CY" + word (at least 3
// digits), "DD" + register (at least 5 digits); never cut.
QByteArray cr_key(ushort word);
QByteArray cx_key(ushort word);
QByteArray cy_key(ushort word);
QByteArray dd_key(ushort dda);

// Keeps a run of transactions made by one thread (a register push) on one
// CPU: the gate then moves the caller's thread back to its own CPUs once, at
// the end of the run, instead of after every transaction.
class PlcBatch {
public:
    PlcBatch();
    ~PlcBatch();
    PlcBatch(const PlcBatch&) = delete;
    PlcBatch& operator=(const PlcBatch&) = delete;
};

// Whether the gate keeps a transaction's two threads on one CPU (off with
// BREVIX_PLC_NO_PIN set). Switched only while no transaction runs, and before
// HmPlc::init: a transport thread once moved stays where it was put.
extern std::atomic<bool> plc_shared_cpu;

// The process-wide PLC layer (the last one constructed and not yet destroyed).
extern HmPlc* plc_instance;
