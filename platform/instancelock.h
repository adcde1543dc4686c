#pragma once
#include <QString>

// Single-instance lock held for the life of the process. The kernel drops it
// when the process dies, so a crashed run never locks the next one out.
class InstanceLock {
public:
    explicit InstanceLock(const QString& key);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // True when this process now holds the lock.
    bool create();
    void release();
    QString path() const { return path_; }

private:
    QString path_;
    int fd_ = -1;
};
