#pragma once

#include <QString>

// Keeps a second copy of the wizard from running for the same user.
//
// On Windows the running copy holds a named mutex for as long as it runs, and creates a small
// named segment beside it; both names live in the session's own namespace. Taking the mutex never
// waits, and Windows releases it when its holder dies, however it dies. Another program of the
// session can plant an object under either name; the copy then says what it found and gives up,
// rather than hang or quit as if another copy ran. A mutex of the same name that another program
// created and holds cannot be told from a running copy's.
//
// Elsewhere System V objects share one namespace across the machine: any local user could create
// the semaphore first, at 0, and every later start would hang, and another user's copy would
// hold the segment. There the running copy holds an exclusive lock on a file in a directory only
// this user can enter, never in a shared one where another user could make the name first. The
// lock is taken without waiting, and the kernel drops it when the process ends, however it ends.
class SingleInstanceGuard
{
public:
    explicit SingleInstanceGuard(const QString& key);
    ~SingleInstanceGuard();

    SingleInstanceGuard(const SingleInstanceGuard&) = delete;
    SingleInstanceGuard& operator=(const SingleInstanceGuard&) = delete;

    bool isOtherInstanceRunning();
    // False when another copy holds the instance, or when that could not be told: then failure()
    // says why.
    bool claimInstance();
    void releaseInstance();

    // Why the last look could not tell whether another copy runs; empty when it could.
    QString failure() const { return failureText; }

    QString memoryKeyName() const { return memoryKey; }
#ifndef Q_OS_WIN
    // The file whose lock marks the running copy; empty when no private directory was found.
    QString instanceFileName() const
    {
        return instanceFile;
    }
#endif

    // Lower-case hex SHA-1 of the key's UTF-8 bytes followed by the suffix's.
    static QString deriveKey(const QString& key, const QString& suffix);
    // The key shared by one user's copies: Windows names are per session already; elsewhere the
    // effective user id joins the key.
    static QString userKey(const QString& key);

private:
    QString baseKey;
#ifdef Q_OS_WIN
    QString lockKey;
#endif
    QString memoryKey;
    QString failureText;
#ifdef Q_OS_WIN
    void* instanceMutex = nullptr; // held while this copy holds the instance
    void* instanceSegment = nullptr;
#else
    QString instanceFile;
    int instanceHandle = -1; // open and locked while this copy holds the instance
#endif
};

// What a copy found when it tried to take the instance's mutex (Windows).
enum class InstanceMutex {
    Taken, // created, or opened free
    TakenFromCrashedCopy, // its holder died without releasing it
    HeldByAnother, // another copy holds it (or a process that took the name first)
    OtherObjectType, // something that is not a mutex has its name
    Unusable // it could not be opened or looked at
};

// Whether a copy that found the mutex so, and a segment under the instance's name or not, holds
// the instance: true, or false with an empty failure when another copy runs, or false with the
// reason when it cannot tell.
bool decideInstance(InstanceMutex mutex, bool segmentFound, QString* failure);

#ifndef Q_OS_WIN
// A directory of this user's with mode 700, for the guard's lock file: the runtime directory when
// it is one, else ".zavix-installer" in the home directory, made when missing. Empty, with the
// reason in *failure, when neither will do.
QString privateKeyDirectory(const QString& runtimeDirectory, const QString& homeDirectory, QString* failure);
#endif
