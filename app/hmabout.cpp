#include "hmabout.h"

#include <QtQml>

#include "brevix_revision.h"
#include "kv_db.h"

HmAbout::HmAbout(QObject* parent) : QObject(parent) {}

QString HmAbout::version() { return QStringLiteral("4.2.3.0"); }
QString HmAbout::revision() { return QStringLiteral("refs/heads/master, " BREVIX_REVISION); }
QString HmAbout::date() { return QStringLiteral("2022-01-18"); }
QString HmAbout::time() { return QStringLiteral("12:40:29"); }
QString HmAbout::company() { return db_get_g(QStringLiteral("CONF"), QStringLiteral("company"), QStringLiteral("QUORLAN")).toString(); }
QString HmAbout::product()
{
    return db_get_g(QStringLiteral("CONF"), QStringLiteral("product"), QStringLiteral("Vorezovov Idaderudevu Rurerud")).toString();
}
QString HmAbout::model() { return db_get_g(QStringLiteral("CONF"), QStringLiteral("model"), QStringLiteral("RZ-510")).toString(); }

void register_about_type() { qmlRegisterType<HmAbout>("about", 1, 0, "Tev"); }
