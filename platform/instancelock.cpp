#include "instancelock.h"

#include <QCryptographicHash>
#include <QDir>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

InstanceLock::InstanceLock(const QString& key)
{
    // The key holds slashes; hash it into one plain file name.
    const QByteArray h = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(16);
    path_ = QDir::temp().absoluteFilePath(QStringLiteral("brevix-kv31-%1.lock").arg(QString::fromLatin1(h)));
}

InstanceLock::~InstanceLock() { release(); }

bool InstanceLock::create()
{
    if (fd_ >= 0)
        return true;
    const QByteArray p = QFile::encodeName(path_);
    int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void InstanceLock::release()
{
    if (fd_ >= 0) {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
        fd_ = -1;
    }
}
