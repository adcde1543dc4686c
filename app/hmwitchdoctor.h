#pragma once
#include <QObject>
#include <QString>

// The configuration object, published to QML as "wd". It holds no state: every
// getter reads its source anew.
class HmWitchDoctor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString dirBin READ dirBin CONSTANT)
    Q_PROPERTY(QString dirTemp READ dirTemp CONSTANT)
    Q_PROPERTY(QString dirData READ dirData CONSTANT)
    Q_PROPERTY(QString dirInst READ dirInst CONSTANT)
    Q_PROPERTY(QString dirRes READ dirRes CONSTANT)
    Q_PROPERTY(QString serial_port READ serial_port CONSTANT)
    Q_PROPERTY(int serial_baud READ serial_baud CONSTANT)
    Q_PROPERTY(int machine_port READ machine_port CONSTANT)
    Q_PROPERTY(int cam_width READ cam_width CONSTANT)
    Q_PROPERTY(int cam_height READ cam_height CONSTANT)
    Q_PROPERTY(int machine_correct READ machine_correct CONSTANT)
    Q_PROPERTY(int start_cell READ start_cell CONSTANT)
    Q_PROPERTY(QString start_time READ start_time CONSTANT)
    Q_PROPERTY(QString machine_id READ machine_id CONSTANT)
    // Declared as text so QML reads the decimal text; C++ callers get the seconds.
    Q_PROPERTY(QString run_time_out READ run_time_out_text CONSTANT)
public:
    explicit HmWitchDoctor(QObject* parent = nullptr);

    QString dirBin() const;
    QString dirTemp() const;
    QString dirData() const;
    QString dirInst() const;
    QString dirRes() const;
    QString serial_port() const;
    int serial_baud() const;
    int machine_port() const;
    int cam_width() const;
    int cam_height() const;
    int machine_correct() const;
    int start_cell() const;
    QString start_time() const;
    QString machine_id() const;
    int run_time_out() const;
    QString run_time_out_text() const;

    QString peer() const;
    // Not published: the vision service's host:port and the checksum mode.
    // The one reader of each key; the vision client and the frame check call them.
    static QString kvcv();
    static QString bcc();
};

extern HmWitchDoctor* wd_instance;
