#pragma once
#include <QMutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <QWaitCondition>
#include <optional>

class Loader;
class QThread;

// The job: its name (which names the per-job settings folder), its socket mode
// and the programmers' configuration mirrored in group P7. Published as "meat".
class HmMeat : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString meat READ getMeat WRITE setMeat NOTIFY meatChanged)
    Q_PROPERTY(QVariant conf READ getConf NOTIFY confChanged)
    Q_PROPERTY(QString mode READ getMode WRITE setMode NOTIFY modeChanged)
public:
    explicit HmMeat(QObject* parent = nullptr);
    ~HmMeat() override;

    void init();
    void uninit();
    QVariant getConf();

    // Loader side of the hand-over: each `written` is counted, each applied
    // configuration too; the push waits (bounded) for the job it must use.
    int note_written();
    bool wait_applied(int written_no, int timeout_ms);
    // True when this configuration would switch to another job.
    bool switches_job(const QVariantMap& conf);

signals:
    void meatChanged();
    void confChanged();
    void modeChanged();
    void errorFound(QString text);
    void contact();
    void setTextField(QVariant text);
    void reloaded();
    void doing(QString things);

public slots:
    QString getMeat();
    void setMeat(QString m);
    QString getMode();
    void setMode(QString m);
    void handleSubmitTextField(QString in);
    void handleContact();
    void conf_changed();

private:
    static QVariantMap build_conf();

    Loader* loader = nullptr;
    QThread* loader_thread = nullptr;
    // Read from the loader and pool threads too.
    mutable QMutex cache_mutex;
    std::optional<QString> meat_cache;
    std::optional<QString> mode_cache;
    std::optional<QVariantMap> conf_cache;

    QMutex applied_mutex;
    QWaitCondition applied_cond;
    int written_count = 0;
    int applied_count = 0;
};

extern HmMeat* meat_instance;
