#include "singleinstanceguard.h"

#include <QCryptographicHash>

SingleInstanceGuard::SingleInstanceGuard(const QString& key)
    : baseKey(key)
    , lockKey(deriveKey(key, QStringLiteral("_memLockKey")))
    , memoryKey(deriveKey(key, QStringLiteral("_sharedmemKey")))
    , instanceMemory(memoryKey)
    , accessLock(lockKey, 1, QSystemSemaphore::Open)
{
    // A copy that was killed leaves its segment behind on Unix, where nobody detaches it. Attaching
    // and detaching once removes such an orphan; a segment a live copy still holds survives.
    accessLock.acquire();
    {
        QSharedMemory orphan(memoryKey);
        orphan.attach(QSharedMemory::ReadWrite);
    }
    accessLock.release(1);
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    releaseInstance();
}

QString SingleInstanceGuard::deriveKey(const QString& key, const QString& suffix)
{
    QByteArray data = key.toUtf8();
    data.append(suffix.toUtf8());
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

bool SingleInstanceGuard::isOtherInstanceRunning()
{
    if (instanceMemory.isAttached())
        return false;

    accessLock.acquire();
    const bool attached = instanceMemory.attach(QSharedMemory::ReadWrite);
    if (attached)
        instanceMemory.detach();
    accessLock.release(1);
    return attached;
}

bool SingleInstanceGuard::claimInstance()
{
    if (isOtherInstanceRunning())
        return false;

    accessLock.acquire();
    const bool created = instanceMemory.create(8, QSharedMemory::ReadWrite);
    accessLock.release(1);
    if (!created) {
        releaseInstance();
        return false;
    }
    return true;
}

void SingleInstanceGuard::releaseInstance()
{
    accessLock.acquire();
    if (instanceMemory.isAttached())
        instanceMemory.detach();
    accessLock.release(1);
}
