#pragma once
#include <QString>

// Single-instance lock held for the life of the process: a kernel lock on a
// file. The kernel drops it when the process dies, so a crashed run never
// locks the next one out.
class InstanceLock {
public:
    enum class Result {
        Held,    // this process now holds the lock
        Busy,    // another process holds it
        Failed,  // the lock file could not be opened or created
    };

    explicit InstanceLock(const QString& path);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Creates the file's folder and the file when missing, then takes the lock
    // without waiting. On Failed, error() says why.
    Result create();
    void release();
    QString path() const { return path_; }
    QString error() const { return error_; }

private:
    QString path_;
    QString error_;
    int fd_ = -1;
};
