#pragma once

#include <QString>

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
    int priceQueryTimeoutMs = 30000; // a shop that never answers ends on the error screen
    int orderQueryTimeoutMs = 30000; // likewise for the order creation
    int downloadStallTimeoutMs = 60000; // an installer transfer that stops moving is a failure

    static Edition builtIn();
    // Shop, mirror, lead collector and page views all on one server (the demo shop, a test's
    // loopback server).
    void useOneServer(const QString& hostAndPort);
};
