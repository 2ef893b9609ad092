#include "privatefolder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#ifdef Q_OS_WIN
#include <QRandomGenerator>

#include <qt_windows.h>

#include <sddl.h>
#endif

FolderPlan installerFolderPlan(bool elevated, const QString& systemTemp, const QString& userTemp)
{
    if (!elevated)
        return { userTemp, QString() };
    // Never the user's own temporary folder for an elevated installer, even when the system's
    // cannot be found: then no folder at all.
    return { systemTemp, QString::fromLatin1(kAdministratorsOnlySecurity) };
}

bool processIsElevated()
{
#ifdef Q_OS_WIN
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const bool elevated
        = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated;
    CloseHandle(token);
    return elevated;
#else
    return false;
#endif
}

QString systemTempFolder()
{
#ifdef Q_OS_WIN
    wchar_t windows[MAX_PATH + 1] = {};
    const UINT length = GetSystemWindowsDirectoryW(windows, MAX_PATH);
    if (length == 0 || length > MAX_PATH)
        return QString();
    const QString temp
        = QDir::fromNativeSeparators(QString::fromWCharArray(windows, int(length))) + QStringLiteral("/Temp");
    return QFileInfo(temp).isDir() ? temp : QString();
#else
    return QString();
#endif
}

PrivateFolder::PrivateFolder(const FolderPlan& plan)
{
    if (plan.parent.isEmpty()) {
        error = QStringLiteral("There is no folder to make the installer's folder in");
        return;
    }
    if (plan.security.isEmpty()) {
        // mkdtemp: a new name, mode 0700 (on Windows, inside the user's own temporary folder).
        temporary = std::make_unique<QTemporaryDir>(plan.parent + QStringLiteral("/zavix-XXXXXX"));
        if (temporary->isValid())
            folder = temporary->path();
        else
            error = temporary->errorString();
        return;
    }
#ifdef Q_OS_WIN
    SECURITY_ATTRIBUTES attributes = {};
    attributes.nLength = sizeof attributes;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(reinterpret_cast<const wchar_t*>(plan.security.utf16()),
                                                              SDDL_REVISION_1, &attributes.lpSecurityDescriptor,
                                                              nullptr)) {
        error = qt_error_string(int(GetLastError()));
        return;
    }
    // Made with its security in place: there is no moment at which it has the parent's rules. A
    // name that exists already, planted or not, is never used.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100 && folder.isEmpty(); ++attempt) {
        QString name = QStringLiteral("/zavix-");
        for (int i = 0; i < 6; ++i)
            name += QLatin1Char(letters[QRandomGenerator::system()->bounded(int(sizeof letters - 1))]);
        const QString candidate = plan.parent + name;
        if (CreateDirectoryW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(candidate).utf16()),
                             &attributes))
            folder = candidate;
        else if (GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (folder.isEmpty())
        error = qt_error_string(int(GetLastError()));
    LocalFree(attributes.lpSecurityDescriptor);
#else
    error = QStringLiteral("Folder security is set on Windows only");
#endif
}

PrivateFolder::~PrivateFolder()
{
    if (temporary)
        temporary->setAutoRemove(autoRemove);
    else if (autoRemove)
        remove();
}

QString PrivateFolder::filePath(const QString& name) const
{
    return folder + QLatin1Char('/') + name;
}

bool PrivateFolder::remove()
{
    if (temporary)
        return temporary->remove();
    return folder.isEmpty() || QDir(folder).removeRecursively();
}
