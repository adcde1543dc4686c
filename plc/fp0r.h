#pragma once
// The serial transport to the FP0R. Lives in a thread of its own and is
// reached only through queued signals of HmPlc; one exchange at a time.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QSerialPort>
#include <QWaitCondition>
#include <atomic>

// Shared with the transaction gate. The gate holds transport_mutex from before
// it asks for an exchange until it waits on reply_ready, so no wake-up is lost.
extern QMutex transport_mutex;
extern QWaitCondition reply_ready;
extern QByteArray last_reply;  // reply of the last good exchange, BCC and CR included
extern bool last_ok;           // verdict of the last exchange
// Set when the exchange the gate waits for has ended. Atomic so that tools
// which do not see inside Qt's lock and wait condition still see the hand-over.
extern std::atomic<bool> reply_done;

// What the port object was set to (a pseudo-terminal does not keep parity).
struct Fp0rPortSettings {
    bool exists = false;
    bool open = false;
    QString name;
    qint32 baud_in = 0;
    qint32 baud_out = 0;
    QSerialPort::Parity parity = QSerialPort::UnknownParity;
    QSerialPort::StopBits stop_bits = QSerialPort::UnknownStopBits;
    QSerialPort::DataBits data_bits = QSerialPort::UnknownDataBits;
    QSerialPort::FlowControl flow = QSerialPort::UnknownFlowControl;
    QIODevice::OpenMode mode = QIODevice::NotOpen;
};

class Fp0r : public QObject {
    Q_OBJECT
public:
    explicit Fp0r(QObject* parent = nullptr);
    ~Fp0r() override;

    // Any thread; waits for a running exchange.
    Fp0rPortSettings port_settings() const;

    // The kernel's id of the transport thread, 0 until the port was first opened.
    int thread_id() const { return tid_.load(std::memory_order_relaxed); }

signals:
    void portClosed();
    void portOpened();
    void errorFound(QString text);

public slots:
    void Wr(QByteArray ba);
    void OpenPort(QString port);
    void ClosePort();

private:
    void _wr(const QByteArray& ba);
    // Closes the port after a fault; portClosed only when it was open.
    void close_on_fault();
    // After a failed exchange the line may still carry its reply, or several:
    // waits until the last written frame's deadline has passed, dropping what
    // came meanwhile, then proves the line in step with probe_line(). False
    // when the probe failed (the port is closed then); true at once when the
    // last exchange ended well.
    bool settle_line();
    // Sends a read that no other request of the program makes and drops every
    // frame that arrives before its own answer: the PLC answers in order, so
    // once that answer is in, every earlier reply has come. Not answered within
    // the usual deadlines, it is a failed exchange like any other.
    bool probe_line();
    // Writes the whole frame to the line; the bytes written, and errno of a failure.
    qint64 write_frame(const QByteArray& ba, int* err);

    QSerialPort* sp = nullptr;
    std::atomic<int> tid_{0};
    bool unsettled = false;           // the last written request did not end well
    QDeadlineTimer settled_at;        // its reply can no longer come after this
    unsigned probes = 0;              // probes sent; the next asks for another word count
};
