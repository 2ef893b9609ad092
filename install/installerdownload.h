#pragma once

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <memory>

class FileDownloader;
class InstallerFile;
class InstallerVerifier;

struct InstallerDownloadOptions
{
    int stallTimeoutMs = 0; // no byte for this long, redirects included, ends a transfer; 0: none
    // Fewer bytes a second than this over a whole period also ends the installer's transfer; 0: no
    // minimum.
    qint64 minBytesPerSecond = 0;
    int minRatePeriodMs = 0;
    int signatureTimeoutMs = 0; // the signature's whole download; 0: no limit
    // One entry per resume allowed after the installer's transfer breaks: how long to wait before it.
    QList<int> resumeDelaysMs;
    qint64 maxBytes = -1; // -1: no bound
    QStringList redirectHosts; // hosts besides the installer's own that redirects may lead to
    QString publicKey; // the minisign key ("RW...") the installer must be signed with; empty: unsigned
    qint64 notBefore = 0; // the oldest signing time (seconds since 1970) the signature may carry
    // Where the newest signing time this user accepted is kept (SigningTimeRecord); empty: nowhere.
    QString signingTimeRecord;
    QString folder; // where the installer's private folder is made; empty: the temporary directory
};

struct InstallerDownloadResult
{
    bool ok = false;
    QString path; // the written installer; empty unless ok
    QString failure; // why not, for the log; empty when ok
};

Q_DECLARE_METATYPE(InstallerDownloadResult)

// The installer's road from its address to a file that may be started: with a key, the
// signature beside it is fetched and checked as far as it can be first; then the installer
// streams into its private folder, checked as it arrives, and verifies when it is whole.
// Unsigned, only a server that announces the length is accepted, since nothing else would tell a
// whole installer from a cut one.
//
// finished() comes exactly once. A failure has already removed the folder; after success the
// caller keeps it (the installer started from there) or discards it.
class InstallerDownload : public QObject
{
    Q_OBJECT

public:
    InstallerDownload(QUrl installer, InstallerDownloadOptions options, QObject* parent = nullptr);
    ~InstallerDownload() override;

    // finished() may come before this returns, when the folder cannot be made.
    void start();
    // The folder outlives this object and the wizard.
    void keep();
    // Removes the file and its folder now.
    void discard();
    // What finished() carried; not ok before it came.
    const InstallerDownloadResult& result() const { return outcome; }

signals:
    void progress(qint64 received, qint64 total);
    void finished(const InstallerDownloadResult& result);

private:
    void signatureArrived();
    void download(std::unique_ptr<InstallerVerifier> verifier);
    void installerArrived();
    void fail(const QString& why);

    QUrl installer;
    InstallerDownloadOptions options;
    FileDownloader* signatureDownloader = nullptr;
    FileDownloader* installerDownloader = nullptr;
    InstallerFile* file = nullptr; // owned by installerDownloader
    bool started = false;
    InstallerDownloadResult outcome;
};
