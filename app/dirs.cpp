#include "dirs.h"

QDir dir_inst{QString()};
QDir dir_bin{QString()};
QDir dir_res{QString()};
QDir dir_data{QString()};
QDir dir_temp{QString()};
QDir dir_lib{QString()};
QDateTime app_start_time;
QString app_machine_id;
