#pragma once
#include <QObject>
#include <QString>

class HmMeat;

// The Connect sequence, run in the job model's loader thread.
class Loader : public QObject {
    Q_OBJECT
public:
    explicit Loader(HmMeat* meat = nullptr) : QObject(nullptr), meat_(meat) {}

signals:
    void reloaded();
    void written();
    void doing(QString things);
    void errorFound(QString text);

public slots:
    void load();

private:
    HmMeat* meat_;  // to wait until a new job is applied before the push
    bool busy_ = false;
};
