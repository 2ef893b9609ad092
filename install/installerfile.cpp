#include "installerfile.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <fcntl.h>
#include <io.h>
#else
#include <cerrno>
#include <fcntl.h>
#endif

namespace {

// Windows: a file opened so that other processes may read it and nothing more: they can neither
// write to it nor delete or rename it while the handle is open. A file held for reading this way
// can still be started as a program. The handle becomes a descriptor for QFile, which would share
// writing itself.
bool openShared(QFile& file, bool forWriting, QString* error)
{
#ifdef Q_OS_WIN
    const HANDLE handle
        = CreateFileW(reinterpret_cast<const wchar_t*>(QDir::toNativeSeparators(file.fileName()).utf16()),
                      forWriting ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ, nullptr,
                      forWriting ? CREATE_NEW : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = qt_error_string(int(GetLastError()));
        return false;
    }
    const int descriptor
        = _open_osfhandle(reinterpret_cast<intptr_t>(handle), (forWriting ? _O_WRONLY : _O_RDONLY) | _O_BINARY);
    if (descriptor < 0) {
        CloseHandle(handle);
        *error = QStringLiteral("cannot use the file's handle");
        return false;
    }
#else
    // NewOnly creates the file or fails (O_CREAT | O_EXCL): it never opens a file or follows a
    // link that is already there. The reader never follows a link either.
    if (forWriting) {
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
            return true;
        *error = file.errorString();
        return false;
    }
    const int descriptor = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        *error = qt_error_string(errno);
        return false;
    }
#endif
    if (file.open(descriptor, (forWriting ? QIODevice::WriteOnly : QIODevice::ReadOnly) | QIODevice::Unbuffered,
                  QFileDevice::AutoCloseHandle))
        return true;
    *error = file.errorString();
    return false;
}

// Empty when there is none: QDir::tempPath() gives "" for a TMPDIR that does not exist, and a
// folder template under "" would land in the root directory.
QString existingTempPath()
{
    const QString path = QDir::tempPath();
    return !path.isEmpty() && QFileInfo(path).isDir() ? path : QString();
}

} // namespace

InstallerFile::InstallerFile(const QString& fileName, const QString& parentFolder)
{
    const QString parent = parentFolder.isEmpty() ? existingTempPath() : parentFolder;
    if (parent.isEmpty()) {
        error = QStringLiteral("There is no temporary directory");
        return;
    }
    // A folder given in place of the user's temporary directory stays the user's: elevated, the
    // installer goes where only administrators may write all the same.
    folder = std::make_unique<PrivateFolder>(installerFolderPlan(processIsElevated(), systemTempFolder(), parent));
    if (!folder->isValid()) {
        error = folder->errorString();
        return;
    }
    file.setFileName(folder->filePath(fileName));
    if (!openShared(file, true, &error))
        folder->remove();
}

InstallerFile::~InstallerFile() = default;

bool InstallerFile::created() const
{
    return file.isOpen();
}

QString InstallerFile::path() const
{
    return file.fileName();
}

QString InstallerFile::folderPath() const
{
    return folder ? folder->path() : QString();
}

void InstallerFile::checkWith(std::unique_ptr<InstallerVerifier> installerVerifier)
{
    verifier = std::move(installerVerifier);
}

bool InstallerFile::isChecked() const
{
    return verifier != nullptr;
}

bool InstallerFile::append(const char* data, qint64 size)
{
    if (verifier)
        verifier->addData(data, size);
    qint64 written = 0;
    while (written < size) {
        const qint64 piece = file.write(data + written, size - written);
        if (piece <= 0) {
            error = file.errorString();
            return false;
        }
        written += piece;
    }
    return true;
}

bool InstallerFile::truncate()
{
    if (verifier)
        verifier->reset();
    if (file.resize(0) && file.seek(0))
        return true;
    error = file.errorString();
    return false;
}

QString InstallerFile::errorString() const
{
    return error;
}

bool InstallerFile::close()
{
    if (!file.isOpen())
        return false;
    const bool flushed = file.flush();
    file.close();
    if (!flushed || file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return false;
    }
    return holdForReading();
}

bool InstallerFile::holdForReading()
{
    hold.setFileName(file.fileName());
    if (!openShared(hold, false, &error))
        return false;
    if (!verifier)
        return true;
    // What was fed while the bytes arrived may not be what the file holds now; what it holds from
    // here on is what will be started.
    verifier->reset();
    QByteArray piece(256 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 read = hold.read(piece.data(), piece.size());
        if (read < 0) {
            error = hold.errorString();
            return false;
        }
        if (read == 0)
            return true;
        verifier->addData(piece.constData(), read);
    }
}

VerificationResult InstallerFile::verify() const
{
    return verifier ? verifier->finish() : VerificationResult { true, {} };
}

void InstallerFile::keep()
{
    hold.close();
    if (folder)
        folder->setAutoRemove(false);
}

void InstallerFile::discard()
{
    hold.close();
    file.close();
    if (folder)
        folder->remove();
}
