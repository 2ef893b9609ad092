#include "singleinstanceguard.h"

#include <QCryptographicHash>

#ifndef Q_OS_WIN
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

QString SingleInstanceGuard::deriveKey(const QString& key, const QString& suffix)
{
    QByteArray data = key.toUtf8();
    data.append(suffix.toUtf8());
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
}

#ifdef Q_OS_WIN

QString SingleInstanceGuard::userKey(const QString& key)
{
    return key;
}

SingleInstanceGuard::SingleInstanceGuard(const QString& key)
    : baseKey(key)
    , lockKey(deriveKey(key, QStringLiteral("_memLockKey")))
    , memoryKey(deriveKey(key, QStringLiteral("_sharedmemKey")))
    , instanceMemory(memoryKey)
    , accessLock(lockKey, 1, QSystemSemaphore::Open)
{
    // Attaching and detaching once removes a segment that nobody holds any more.
    if (!lockAccess())
        return;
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

bool SingleInstanceGuard::lockAccess()
{
    if (accessLock.acquire())
        return true;
    failureText = QStringLiteral("cannot make sure that only one copy runs: ") + accessLock.errorString();
    return false;
}

bool SingleInstanceGuard::isOtherInstanceRunning()
{
    if (instanceMemory.isAttached())
        return false;

    failureText.clear();
    if (!lockAccess())
        return false;
    const bool attached = instanceMemory.attach(QSharedMemory::ReadWrite);
    if (attached)
        instanceMemory.detach();
    accessLock.release(1);
    return attached;
}

bool SingleInstanceGuard::claimInstance()
{
    if (isOtherInstanceRunning() || !failureText.isEmpty())
        return false;

    if (!lockAccess())
        return false;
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
    if (!instanceMemory.isAttached() || !lockAccess())
        return;
    instanceMemory.detach();
    accessLock.release(1);
}

#else

namespace {

bool isPrivateDirectory(const QString& path, QString* why)
{
    struct stat info;
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        *why = path + QStringLiteral(": ") + qt_error_string(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *why = path + QStringLiteral(" is not a directory");
        return false;
    }
    if (info.st_uid != ::geteuid()) {
        *why = path + QStringLiteral(" belongs to user ") + QString::number(info.st_uid);
        return false;
    }
    if (info.st_mode & (S_IRWXG | S_IRWXO)) {
        *why = path + QStringLiteral(" is open to other users (mode ") + QString::number(info.st_mode & 07777, 8)
            + QStringLiteral(", not 700)");
        return false;
    }
    return true;
}

// HOME when it names a directory, else the one the user database gives; empty when neither does.
// The root directory does not count: a folder made there would be everybody's to see.
QString userHomeDirectory()
{
    const auto usable = [](const QString& path) {
        return QDir::isAbsolutePath(path) && QDir::cleanPath(path) != QLatin1String("/") && QFileInfo(path).isDir();
    };
    const QString home = qEnvironmentVariable("HOME");
    if (usable(home))
        return QDir::cleanPath(home);
    const struct passwd* entry = ::getpwuid(::geteuid());
    const QString recorded = entry && entry->pw_dir ? QFile::decodeName(entry->pw_dir) : QString();
    return usable(recorded) ? QDir::cleanPath(recorded) : QString();
}

// The instance file, opened and locked without waiting; -1 when another copy holds the lock
// (*failure untouched) or when the file cannot be opened or locked (*failure says why).
int lockInstanceFile(const QString& path, QString* failure)
{
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (handle < 0) {
        *failure = QStringLiteral("cannot make sure that only one copy runs: ") + path + QStringLiteral(": ")
            + qt_error_string(errno);
        return -1;
    }
    int result;
    do {
        result = ::flock(handle, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result == 0)
        return handle;
    const int error = errno;
    ::close(handle);
    if (error != EWOULDBLOCK) {
        *failure = QStringLiteral("cannot make sure that only one copy runs: ") + path + QStringLiteral(": ")
            + qt_error_string(error);
    }
    return -1;
}

} // namespace

QString privateKeyDirectory(const QString& runtimeDirectory, const QString& homeDirectory, QString* failure)
{
    QString why;
    if (!runtimeDirectory.isEmpty() && isPrivateDirectory(runtimeDirectory, &why))
        return runtimeDirectory;
    if (homeDirectory.isEmpty()) {
        *failure = QStringLiteral("there is neither a private runtime directory nor a home directory");
        return QString();
    }
    // Not in the shared temporary directory, where another user could take the name first.
    const QString fallback = homeDirectory + QStringLiteral("/.zavix-installer");
    // One that exists already is checked like a new one.
    ::mkdir(QFile::encodeName(fallback).constData(), 0700);
    if (isPrivateDirectory(fallback, &why))
        return fallback;
    *failure = why;
    return QString();
}

QString SingleInstanceGuard::userKey(const QString& key)
{
    return key + QStringLiteral("-uid") + QString::number(::geteuid());
}

SingleInstanceGuard::SingleInstanceGuard(const QString& key)
    : baseKey(key)
    , memoryKey(deriveKey(userKey(key), QStringLiteral("_sharedmemKey")))
{
    QString why;
    const QString directory = privateKeyDirectory(qEnvironmentVariable("XDG_RUNTIME_DIR"), userHomeDirectory(), &why);
    if (directory.isEmpty())
        failureText = QStringLiteral("cannot make sure that only one copy runs: ") + why;
    else
        instanceFile = directory + QLatin1Char('/') + memoryKey + QStringLiteral(".lock");
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    releaseInstance();
}

bool SingleInstanceGuard::isOtherInstanceRunning()
{
    if (instanceHandle >= 0 || instanceFile.isEmpty())
        return false;
    failureText.clear();
    const int handle = lockInstanceFile(instanceFile, &failureText);
    if (handle < 0)
        return failureText.isEmpty();
    ::close(handle);
    return false;
}

bool SingleInstanceGuard::claimInstance()
{
    if (instanceHandle >= 0)
        return true;
    if (instanceFile.isEmpty())
        return false;
    failureText.clear();
    instanceHandle = lockInstanceFile(instanceFile, &failureText);
    return instanceHandle >= 0;
}

void SingleInstanceGuard::releaseInstance()
{
    // Closing drops the lock. The file stays: a copy that removed it could leave another copy
    // locking a file that a third one no longer finds.
    if (instanceHandle >= 0)
        ::close(instanceHandle);
    instanceHandle = -1;
}

#endif
