#include "installerdownload.h"

#include "filedownloader.h"
#include "installerfile.h"
#include "installersignature.h"
#include "signingtimerecord.h"

namespace {

// The signature file beside the installer: its address + ".minisig", fetched whole, at most 4 KiB.
QUrl signatureUrl(const QUrl& installer)
{
    QUrl signature = installer;
    signature.setPath(installer.path() + QStringLiteral(".minisig"));
    return signature;
}

DownloadOptions transferOptions(const InstallerDownloadOptions& options)
{
    DownloadOptions transfer;
    transfer.stallTimeoutMs = options.stallTimeoutMs;
    transfer.maxRedirects = 5;
    transfer.redirectHosts = options.redirectHosts;
    return transfer;
}

QString transferFailure(const FileDownloader& downloader)
{
    return QStringLiteral("HTTP %1, %2").arg(downloader.httpStatus()).arg(downloader.errorText());
}

} // namespace

InstallerDownload::InstallerDownload(QUrl installerUrl, InstallerDownloadOptions downloadOptions, QObject* parent)
    : QObject(parent)
    , installer(std::move(installerUrl))
    , options(std::move(downloadOptions))
{
}

InstallerDownload::~InstallerDownload() = default;

void InstallerDownload::start()
{
    if (started)
        return;
    started = true;
    if (options.publicKey.isEmpty()) {
        download(nullptr);
        return;
    }
    // The signature first: it is small, and without it the installer could not be trusted anyway.
    DownloadOptions signatureOptions = transferOptions(options);
    signatureOptions.maxBytes = InstallerSignature::kMaxFileSize;
    // A few hundred bytes: a limit on the whole, where the installer has a minimum rate.
    signatureOptions.totalTimeoutMs = options.signatureTimeoutMs;
    signatureDownloader = new FileDownloader(signatureUrl(installer), signatureOptions, this);
    connect(signatureDownloader, &FileDownloader::downloaded, this, &InstallerDownload::signatureArrived);
}

void InstallerDownload::keep()
{
    if (file)
        file->keep();
}

void InstallerDownload::discard()
{
    if (file)
        file->discard();
}

void InstallerDownload::signatureArrived()
{
    if (!signatureDownloader->succeeded()) {
        fail(QStringLiteral("no signature: ") + transferFailure(*signatureDownloader));
        return;
    }
    const InstallerSignature signature = InstallerSignature::parse(signatureDownloader->fileData());
    if (!signature.isValid()) {
        fail(signature.error);
        return;
    }
    // The name in the signature must be the one asked for, and its signing time not older than the
    // floor: a genuine installer of another edition or architecture, or an older version, is
    // refused before a byte of it is fetched.
    const SigningTimeFloor floor { options.notBefore, SigningTimeRecord(options.signingTimeRecord).newest() };
    auto verifier = std::make_unique<InstallerVerifier>(InstallerPublicKey::parse(options.publicKey.toLatin1()),
                                                        signature, installer.fileName(QUrl::FullyDecoded), floor);
    const VerificationResult precheck = verifier->precheck();
    if (!precheck.ok) {
        fail(precheck.error);
        return;
    }
    download(std::move(verifier));
}

void InstallerDownload::download(std::unique_ptr<InstallerVerifier> verifier)
{
    auto sink = std::make_unique<InstallerFile>(QStringLiteral("ZavixInstaller.exe"), options.folder);
    if (!sink->created()) {
        fail(sink->errorString());
        return;
    }
    DownloadOptions installerOptions = transferOptions(options);
    installerOptions.resumeDelaysMs = options.resumeDelaysMs;
    installerOptions.maxBytes = options.maxBytes;
    installerOptions.minBytesPerSecond = options.minBytesPerSecond;
    installerOptions.minRatePeriodMs = options.minRatePeriodMs;
    // Unsigned, only an announced length proves the whole installer arrived: Qt 5.15 can end a
    // chunked transfer cut short before its last chunk without an error, and a transfer ended by
    // closing the connection looks whole whenever it stops. Signed, the signature proves it.
    installerOptions.requireLength = verifier == nullptr;
    if (verifier)
        sink->checkWith(std::move(verifier));
    file = sink.get();
    installerDownloader = new FileDownloader(installer, installerOptions, this, std::move(sink));
    connect(installerDownloader, &FileDownloader::downloaded, this, &InstallerDownload::installerArrived);
    connect(installerDownloader, &FileDownloader::downloadProgressS, this, &InstallerDownload::progress);
}

void InstallerDownload::installerArrived()
{
    if (!installerDownloader->succeeded()) {
        fail(transferFailure(*installerDownloader));
        return;
    }
    if (!file->close()) {
        fail(file->errorString());
        return;
    }
    const VerificationResult signature = file->verify();
    if (!signature.ok) {
        fail(signature.error);
        return;
    }
    // A record that cannot be written costs only the protection on later runs, not this install.
    if (file->isChecked())
        SigningTimeRecord(options.signingTimeRecord).remember(signature.signedAt);
    outcome = { true, file->path(), QString() };
    emit finished(outcome);
}

void InstallerDownload::fail(const QString& why)
{
    discard();
    outcome = { false, QString(), why };
    emit finished(outcome);
}
