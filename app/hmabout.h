#pragma once
#include <QObject>
#include <QString>

// Build and machine facts; QML creates it as Tev 1.0 of module "about".
class HmAbout : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString revision READ revision CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString date READ date CONSTANT)
    Q_PROPERTY(QString time READ time CONSTANT)
    Q_PROPERTY(QString company READ company CONSTANT)
    Q_PROPERTY(QString model READ model CONSTANT)
    Q_PROPERTY(QString product READ product CONSTANT)
public:
    explicit HmAbout(QObject* parent = nullptr);

public slots:
    QString version();
    QString revision();
    QString date();
    QString time();
    QString company();
    QString product();
    QString model();
};

// Registers HmAbout as the creatable QML type Tev 1.0 in module "about".
void register_about_type();
