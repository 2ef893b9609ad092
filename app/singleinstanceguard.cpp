#include "singleinstanceguard.h"

#include <QCryptographicHash>

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <string>
#include <vector>
#else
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

bool decideInstance(InstanceMutex mutex, bool segmentFound, QString* failure)
{
    const QString cannot = QStringLiteral("cannot make sure that only one copy runs: ");
    switch (mutex) {
    case InstanceMutex::Taken:
    case InstanceMutex::TakenFromCrashedCopy:
        // A copy's segment goes with the copy: one that outlives every holder was planted.
        if (segmentFound) {
            *failure = cannot + QStringLiteral("another program holds an object under the instance's segment name");
            return false;
        }
        return true;
    case InstanceMutex::HeldByAnother:
        return false;
    case InstanceMutex::OtherObjectType:
        *failure
            = cannot + QStringLiteral("another program holds an object of another kind under the instance's lock name");
        return false;
    case InstanceMutex::Unusable:
        break;
    }
    *failure = cannot + QStringLiteral("the instance's lock cannot be opened");
    return false;
}

#ifdef Q_OS_WIN

namespace {

// The session's own namespace, as for every process in a session without a prefix.
std::wstring sessionName(const QString& key)
{
    return QString(QStringLiteral("Local\\") + key).toStdWString();
}

} // namespace

QString SingleInstanceGuard::userKey(const QString& key)
{
    return key;
}

SingleInstanceGuard::SingleInstanceGuard(const QString& key)
    : baseKey(key)
    , lockKey(deriveKey(key, QStringLiteral("_memLockKey")))
    , memoryKey(deriveKey(key, QStringLiteral("_sharedmemKey")))
{
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    releaseInstance();
}

bool SingleInstanceGuard::isOtherInstanceRunning()
{
    if (instanceMutex)
        return false;
    if (!claimInstance())
        return failureText.isEmpty();
    releaseInstance();
    return false;
}

bool SingleInstanceGuard::claimInstance()
{
    if (instanceMutex)
        return true;
    failureText.clear();

    InstanceMutex found = InstanceMutex::Unusable;
    HANDLE mutex = CreateMutexW(nullptr, FALSE, sessionName(lockKey).c_str());
    if (!mutex) {
        found = GetLastError() == ERROR_INVALID_HANDLE ? InstanceMutex::OtherObjectType : InstanceMutex::Unusable;
    } else {
        // Never waits: a held mutex is another copy's, or a planted one, and neither ends soon.
        switch (WaitForSingleObject(mutex, 0)) {
        case WAIT_OBJECT_0:
            found = InstanceMutex::Taken;
            break;
        case WAIT_ABANDONED:
            found = InstanceMutex::TakenFromCrashedCopy;
            break;
        case WAIT_TIMEOUT:
            found = InstanceMutex::HeldByAnother;
            break;
        default:
            found = InstanceMutex::Unusable;
            break;
        }
    }
    const bool taken = found == InstanceMutex::Taken || found == InstanceMutex::TakenFromCrashedCopy;

    bool segmentFound = false;
    HANDLE segment = nullptr;
    if (taken) {
        segment
            = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8, sessionName(memoryKey).c_str());
        segmentFound = !segment || GetLastError() == ERROR_ALREADY_EXISTS;
    }

    if (decideInstance(found, segmentFound, &failureText)) {
        instanceMutex = mutex;
        instanceSegment = segment;
        return true;
    }
    if (segment)
        CloseHandle(segment);
    if (mutex) {
        if (taken)
            ReleaseMutex(mutex);
        CloseHandle(mutex);
    }
    return false;
}

void SingleInstanceGuard::releaseInstance()
{
    if (instanceSegment)
        CloseHandle(instanceSegment);
    if (instanceMutex) {
        ReleaseMutex(instanceMutex);
        CloseHandle(instanceMutex);
    }
    instanceSegment = nullptr;
    instanceMutex = nullptr;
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
