#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

// Whether a request to from may follow a redirect to to: only over http or https, never from
// https down to http, and only to from's own host or one of alsoAllowedHosts (compared without
// regard to case).
bool redirectAllowed(const QUrl& from, const QUrl& to, const QStringList& alsoAllowedHosts = {});
