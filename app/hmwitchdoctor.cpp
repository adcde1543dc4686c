#include "hmwitchdoctor.h"

#include "dirs.h"
#include "kv_db.h"

HmWitchDoctor* wd_instance = nullptr;

namespace {
const QString kConf = QStringLiteral("CONF");

QString conf_text(const char* key, const QVariant& def)
{
    return db_get_g(kConf, QString::fromLatin1(key), def).toString();
}

int conf_int(const char* key, const QVariant& def)
{
    return db_get_g(kConf, QString::fromLatin1(key), def).toInt();
}
}  // namespace

HmWitchDoctor::HmWitchDoctor(QObject* parent) : QObject(parent) {}

QString HmWitchDoctor::dirBin() const { return dir_bin.path(); }
QString HmWitchDoctor::dirTemp() const { return dir_temp.path(); }
QString HmWitchDoctor::dirData() const { return dir_data.path(); }
QString HmWitchDoctor::dirInst() const { return dir_inst.path(); }
QString HmWitchDoctor::dirRes() const { return dir_res.path(); }

QString HmWitchDoctor::serial_port() const
{
    return db_get_g_ex(kConf, QStringLiteral("serial_port"), QStringLiteral("com1")).toString();
}

int HmWitchDoctor::serial_baud() const { return conf_int("serial_baud_rate", QStringLiteral("115200")); }
int HmWitchDoctor::machine_port() const { return conf_int("machine_port", 1000); }
int HmWitchDoctor::cam_width() const { return conf_int("cam_width", 512); }
int HmWitchDoctor::cam_height() const { return conf_int("cam_height", 512); }
int HmWitchDoctor::machine_correct() const { return conf_int("machine_correct", 3); }
int HmWitchDoctor::start_cell() const { return conf_int("auto_start_cell", 0); }
QString HmWitchDoctor::start_time() const { return app_start_time.toString(Qt::TextDate); }
QString HmWitchDoctor::machine_id() const { return app_machine_id; }
int HmWitchDoctor::run_time_out() const { return conf_int("run_time_out", QStringLiteral("600")); }
QString HmWitchDoctor::run_time_out_text() const { return QString::number(run_time_out()); }

QString HmWitchDoctor::peer() const { return conf_text("peer", QStringLiteral("127.0.0.1:8080")); }
QString HmWitchDoctor::kvcv() { return conf_text("kvcv", QStringLiteral("localhost:9001")); }
QString HmWitchDoctor::bcc() { return conf_text("BCC", QStringLiteral("enforced")); }
