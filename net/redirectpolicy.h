#pragma once

#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QStringList>
#include <QUrl>

// What to do with one reply of a request whose redirects our own code follows, one request at a
// time, so that no request reaches a host before the rules have allowed it.
struct RedirectStep
{
    enum Verdict {
        None, // not a redirect: the reply is the answer
        Follow, // ask target next
        TooMany, // the chain is already as long as it may be
        NotAllowed, // target breaks a rule
    };

    Verdict verdict = None;
    QUrl target;

    bool refused() const { return verdict == TooMany || verdict == NotAllowed; }
    // For a refused step: the error a transport reports, and why.
    QNetworkReply::NetworkError error() const;
    QString errorText(int maxRedirects) const;
};

// The addresses one request has been through: its first and every redirect followed since. Each
// further hop is judged against the whole chain: only http or https; never back to http once any
// address was https; only to the first address's host or one of alsoAllowedHosts (compared
// without regard to case); at most maxRedirects hops.
class RedirectChain
{
public:
    explicit RedirectChain(const QUrl& first = {}, const QStringList& alsoAllowedHosts = {}, int maxRedirects = 5);

    // The verdict on a redirect to target (empty: no redirect); a followed hop joins the chain.
    RedirectStep next(const QUrl& target);
    // The same for a finished reply, or one whose headers have arrived.
    RedirectStep next(const QNetworkReply* reply);

    int maxRedirects() const { return limit; }
    int followed() const { return int(hops.size()) - 1; }

private:
    bool allowed(const QUrl& target) const;

    QList<QUrl> hops;
    QStringList hosts; // lower-cased: the first address's, then the allowed others
    int limit;
};

// Where a reply redirects to (its Location, resolved against the reply's address); empty when it
// is not a redirect.
QUrl redirectTarget(const QNetworkReply* reply);
