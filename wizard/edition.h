#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// The edition a window sells and the servers it talks to. The ordinary build uses builtIn(),
// fixed at build time; tests and the screen gallery build windows for other editions or point
// them at a loopback server.
struct Edition
{
    QString distributionKey;
    QString layout;
    QString shopHost; // price and order queries
    QString mirrorHost; // installer downloads
    QString leadsHost; // lead collector
    QString analyticsHost; // page views
    QString supportPhone;
    QString supportEmail;
    QString installerPublicKey; // minisign public key ("RW...") the installer must be signed with; empty: none
    qint64 installerNotBefore = 0; // oldest signing time (seconds since 1970) the installer's signature may carry
    QStringList mirrorRedirectHosts; // hosts besides the mirror's that its redirects may lead to
    int priceQueryTimeoutMs = 30000; // a shop that never answers ends on the error screen
    // The order creation ends on the error screen after this long without a byte of the answer...
    int orderQueryIdleMs = 30000;
    // ...or this long in all: a slow shop that is still answering may well be making the order.
    int orderQueryTimeoutMs = 120000;
    int hitTimeoutMs = 30000; // a lead or page view nobody answers is given up
    int downloadStallTimeoutMs = 60000; // an installer transfer that stops moving is a failure
    // So is one slower than this over a whole period: a byte now and then keeps no transfer alive.
    qint64 downloadMinBytesPerSecond = 1024;
    int downloadMinRatePeriodMs = 60000;
    int signatureTimeoutMs = 30000; // the installer's signature, a few hundred bytes, in all
    // A broken installer transfer is resumed once after each of these waits.
    QList<int> downloadResumeDelaysMs { 1000, 2000, 4000 };
    // The progress bar counts in 32 bits, and no real installer comes near this.
    qint64 installerMaxBytes = 0x7fffffff;

    static Edition builtIn();
    // Shop, mirror, lead collector and page views all on one server (the demo shop, a test's
    // loopback server).
    void useOneServer(const QString& hostAndPort);
};
