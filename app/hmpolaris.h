#pragma once
#include <QObject>

// Where the tray cells start counting; published as "polaris".
class HmPolaris : public QObject {
    Q_OBJECT
    Q_PROPERTY(float cell_start READ cell_start CONSTANT)
public:
    explicit HmPolaris(QObject* parent = nullptr) : QObject(parent) {}
    float cell_start() const { return 0.0f; }
};
