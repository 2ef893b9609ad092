#pragma once

#include <QString>

// The edition-dependent values of one build, chosen by distribution key and layout variant.
struct DistributionProfile
{
    QString productCode;
    QString displayName;
    QString price;
    QString orderTitle;
    QString installerUrl64;
    QString installerUrl32;
    QString trackingId;
    QString campaignSource;
    QString bannerName;
};

// Keys other than "zks" and "zav" (compared exactly) get the fallback edition; every layout other
// than "small" gets the analytics values of the big layout.
DistributionProfile distributionProfile(const QString& key, const QString& layout, const QString& mirrorHost);

// The display name without its brand word, as the top strip shows it.
QString productNameWithoutBrand(const QString& displayName);
