// The single-instance lock: a kernel lock on one file, taken without waiting.
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "instancelock.h"

TEST(InstanceLock, OneHolderAtATimeAndFreeAgainOnRelease)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("data/brevix-kv31/instance.lock");  // folders made on the way
    InstanceLock first(path);
    InstanceLock second(path);
    ASSERT_EQ(first.create(), InstanceLock::Result::Held);
    EXPECT_TRUE(QFileInfo(path).isFile());
    EXPECT_EQ(first.create(), InstanceLock::Result::Held);  // already ours
    // Both objects live in one process, so the lock must tell holders apart by object, not by
    // process.
    EXPECT_EQ(second.create(), InstanceLock::Result::Busy);
    first.release();
    EXPECT_EQ(second.create(), InstanceLock::Result::Held);
    EXPECT_EQ(first.create(), InstanceLock::Result::Busy);
}

TEST(InstanceLock, DestructionReleases)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("instance.lock");
    {
        InstanceLock held(path);
        ASSERT_EQ(held.create(), InstanceLock::Result::Held);
    }
    // The block above never calls release(), so the lock can only be free here because the
    // destructor of held gave it up.
    InstanceLock next(path);
    EXPECT_EQ(next.create(), InstanceLock::Result::Held);
}

TEST(InstanceLock, AFileInPlaceOfItsFolderFailsWithAReason)
{
    QTemporaryDir dir;
    QFile blocker(dir.filePath("brevix-kv31"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // A regular file now has the folder's name, so the folder cannot be made. That counts as
    // Failed, with a reason in error(), and not as Busy, which means that another holder has the
    // lock.
    InstanceLock lock(dir.filePath("brevix-kv31/instance.lock"));
    EXPECT_EQ(lock.create(), InstanceLock::Result::Failed);
    EXPECT_FALSE(lock.error().isEmpty());
}
