#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkReply;

// Whether a request to from may follow a redirect to to: only over http or https, never from
// https down to http, and only to from's own host or one of alsoAllowedHosts (compared without
// regard to case).
bool redirectAllowed(const QUrl& from, const QUrl& to, const QStringList& alsoAllowedHosts = {});

// Where a finished reply redirects to (its Location, resolved against the reply's address); empty
// when it is not a redirect. Redirects are followed by our own code, one request at a time, so
// that no request reaches a host before the rule above has allowed it.
QUrl redirectTarget(const QNetworkReply* reply);
