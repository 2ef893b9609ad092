#pragma once

#include "downloadsink.h"
#include "installersignature.h"
#include "privatefolder.h"

#include <QFile>
#include <QString>

#include <memory>

// The installer's place on disk while it downloads and runs: a fresh folder with a random name,
// holding one file created there exclusively. Not elevated, the folder lies in the user's temporary
// directory and only this user may enter it; elevated (Windows), it lies in the system's temporary
// folder and only administrators and the system may (installerFolderPlan). Another local user can
// neither plant a link where it is written nor swap it before it starts.
//
// The file is held open from its creation until the installer has started: for writing while it
// downloads, then for reading. On Windows neither handle lets another process write to it, delete
// it or rename it, and the signature is checked over the bytes read through the second one, which
// are the bytes Windows starts.
class InstallerFile : public DownloadSink
{
public:
    // Makes the folder (under parentFolder, by default the temporary directory) and the empty file;
    // check created() before handing it to a download.
    explicit InstallerFile(const QString& fileName = QStringLiteral("ZavixInstaller.exe"),
                           const QString& parentFolder = QString());
    ~InstallerFile() override;

    bool created() const;
    QString path() const;
    QString folderPath() const;

    bool append(const char* data, qint64 size) override;
    bool truncate() override;
    QString errorString() const override;

    // Every byte written from now on is also fed to the verifier, which starts over with the file.
    void checkWith(std::unique_ptr<InstallerVerifier> verifier);
    bool isChecked() const;

    // Flushes and closes the file for writing, holds it for reading, and feeds the verifier the
    // held bytes afresh; false when its bytes may not all be on disk or it cannot be held.
    bool close();
    // After close(): whether the file verifies against its signature (always, with no verifier).
    VerificationResult verify() const;
    // The installer has started: the hold ends, and the folder outlives this object, since the
    // installer started from it is still running when the wizard quits.
    void keep();
    // Removes the file and the folder now.
    void discard();

private:
    bool holdForReading();

    std::unique_ptr<PrivateFolder> folder;
    QFile file;
    QFile hold; // from close() until keep() or discard()
    QString error;
    std::unique_ptr<InstallerVerifier> verifier;
};
