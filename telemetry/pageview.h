#pragma once

#include <QString>

// A new random identifier of this run: a UUID without braces, 36 characters.
QString makeClientId();

struct PageViewSender
{
    QString analyticsHost;
    QString trackingId;
    QString campaignSource;
    QString clientId;
};

// http://host/collect?v=1&t=pageview&tid=&cid=&cs=&cm=ZAVIX&dp=&dt=
QString pageViewUrl(const PageViewSender& sender, const QString& pagePath, const QString& pageTitle);
