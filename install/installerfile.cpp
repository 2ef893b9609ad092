#include "installerfile.h"

#include <QDir>
#include <QFileInfo>

namespace {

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
    folder = std::make_unique<QTemporaryDir>(parent + QStringLiteral("/zavix-XXXXXX"));
    // QTemporaryDir makes the folder with mkdtemp's rules: a new name, mode 0700 (on Windows,
    // inside the user's own temporary directory).
    if (!folder->isValid()) {
        error = folder->errorString();
        return;
    }
    file.setFileName(folder->filePath(fileName));
    // NewOnly creates the file or fails (O_CREAT | O_EXCL, CREATE_NEW): it never opens a file or
    // follows a link that is already there.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered)) {
        error = file.errorString();
        folder->remove();
    }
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
    return true;
}

VerificationResult InstallerFile::verify() const
{
    return verifier ? verifier->finish() : VerificationResult { true, {} };
}

void InstallerFile::keep()
{
    if (folder)
        folder->setAutoRemove(false);
}

void InstallerFile::discard()
{
    file.close();
    if (folder)
        folder->remove();
}
