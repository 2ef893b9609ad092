#pragma once

#include <QSharedMemory>
#include <QString>
#include <QSystemSemaphore>

// Keeps a second copy of the wizard from running. The running copy holds a small named shared
// memory segment; every look at that segment, from any process, happens under a named system
// semaphore so that two copies starting together cannot both win.
class SingleInstanceGuard
{
public:
    explicit SingleInstanceGuard(const QString& key);
    ~SingleInstanceGuard();

    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    bool isOtherInstanceRunning();
    bool claimInstance();
    void releaseInstance();

    QString memoryKeyName() const { return memoryKey; }

    // Lower-case hex SHA-1 of the key's UTF-8 bytes followed by the suffix's.
    static QString deriveKey(const QString& key, const QString& suffix);

private:
    QString baseKey;
    QString lockKey;
    QString memoryKey;
    QSharedMemory instanceMemory;
    QSystemSemaphore accessLock;
};
