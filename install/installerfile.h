#pragma once

#include "downloadsink.h"
#include "installersignature.h"

#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// The installer's place on disk while it downloads and runs: a fresh folder with a random name
// that only this user may enter, under the temporary directory, holding one file created there
// exclusively. Another local user can neither plant a link where it is written nor swap it
// before it starts.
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

    // Flushes and closes the file; false when its bytes may not all be on disk.
    bool close();
    // After close(): whether the file verifies against its signature (always, with no verifier).
    VerificationResult verify() const;
    // The folder outlives this object: the installer started from it is still running when the
    // wizard quits.
    void keep();
    // Removes the file and the folder now.
    void discard();

private:
    std::unique_ptr<QTemporaryDir> folder;
    QFile file;
    QString error;
    std::unique_ptr<InstallerVerifier> verifier;
};
