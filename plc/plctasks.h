#pragma once
// Pool tasks that push the register image to the PLC (SyncTask) or pull the
// listed data registers back (UpdateTask). They exclude each other.
#include <QMutex>
#include <QRunnable>

extern QMutex task_mutex;

class SyncTask : public QRunnable {
public:
    void run() override;
};

class UpdateTask : public QRunnable {
public:
    void run() override;
};
