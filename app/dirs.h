#pragma once
// Process-wide folders and start-up facts, resolved by main.
#include <QDateTime>
#include <QDir>
#include <QString>

extern QDir dir_inst;
extern QDir dir_bin;
extern QDir dir_res;
extern QDir dir_data;
extern QDir dir_temp;
extern QDir dir_lib;
extern QDateTime app_start_time;
extern QString app_machine_id;
