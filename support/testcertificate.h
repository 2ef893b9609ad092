#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

// A self-signed certificate and its private key, both PEM.
struct TestCertificate
{
    QByteArray certificatePem;
    QByteArray privateKeyPem;

    bool isNull() const { return certificatePem.isEmpty() || privateKeyPem.isEmpty(); }
};

// A certificate for subjectAltName (e.g. "IP:127.0.0.1"), made by the openssl tool; null when it
// cannot be made.
TestCertificate makeTestCertificate(const QString& subjectAltName);

// While it lives, the default TLS configuration trusts this certificate as an authority besides
// the system's own.
class ScopedTrust
{
public:
    explicit ScopedTrust(const QByteArray& certificatePem);
    ~ScopedTrust();
    ScopedTrust(const ScopedTrust&) = delete;
    ScopedTrust& operator=(const ScopedTrust&) = delete;

private:
    const QSslConfiguration before;
};
