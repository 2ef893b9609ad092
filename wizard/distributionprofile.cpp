#include "distributionprofile.h"

#include "urlquery.h"

namespace {

struct EditionRow
{
    const char* productCode;
    const char* displayName;
    const char* price;
    const char* orderTitle;
    const char* installerPath64;
    const char* installerPath32;
    const char* trackingId;
    const char* trackingIdSmall;
    const char* campaignSourceSmall;
    const char* bannerName;
};

const EditionRow kZks = { "ORB77-ZKS-1220(EKEYdisc2)-1-1",
                          "ZAVIX ORB77 Kestrix Family",
                          "1560",
                          "ZAVIX ORB77 Kestrix Family на 1 год (3 ПК)",
                          "/home/trial/actual/zks_nt64_rus.exe",
                          "/home/trial/actual/zks_nt32_rus.exe",
                          "UA-40571926-6",
                          "UA-40571926-4",
                          "ZAVIX ORB77 Kestrix Family",
                          "zksf" };

const EditionRow kZav = { "ORB77-ZOA-1220(EKEYdisc2)-1-1",
                          "ZAVIX ORB77 Антивирус",
                          "1112",
                          "ZAVIX ORB77 Антивирус на 1 год (3 ПК)",
                          "/home/trial/actual/zav_nt64_rus.exe",
                          "/home/trial/actual/zav_nt32_rus.exe",
                          "UA-40571926-7",
                          "UA-40571926-3",
                          "ZAVIX ORB77 Antivirus",
                          "zoa" };

const EditionRow kFallback = { "ORB77-ZIS-NS(EKEYdisc2)-1-3",
                               "ZAVIX ORB77 Internet Security",
                               "1560",
                               "ZAVIX ORB77 Internet Security на 1 год (3 ПК)",
                               "/home/trial/actual/zis_nt64_rus.exe",
                               "/home/trial/actual/zis_nt32_rus.exe",
                               "UA-40571926-10",
                               "UA-40571926-6",
                               "ZAVIX ORB77 Internet Security",
                               "zois" };

const EditionRow& rowFor(const QString& key)
{
    if (key == QLatin1String("zks"))
        return kZks;
    if (key == QLatin1String("zav"))
        return kZav;
    return kFallback;
}

} // namespace

DistributionProfile distributionProfile(const QString& key, const QString& layout, const QString& mirrorHost)
{
    const EditionRow& row = rowFor(key);
    const bool small = layout == QLatin1String("small");
    const QString mirror = serverUrl(mirrorHost);

    DistributionProfile profile;
    profile.productCode = QString::fromUtf8(row.productCode);
    profile.displayName = QString::fromUtf8(row.displayName);
    profile.price = QString::fromUtf8(row.price);
    profile.orderTitle = QString::fromUtf8(row.orderTitle);
    profile.installerUrl64 = mirror + QString::fromUtf8(row.installerPath64);
    profile.installerUrl32 = mirror + QString::fromUtf8(row.installerPath32);
    profile.trackingId = QString::fromUtf8(small ? row.trackingIdSmall : row.trackingId);
    profile.campaignSource = small ? QString::fromUtf8(row.campaignSourceSmall) : QStringLiteral("Installer");
    profile.bannerName = QString::fromUtf8(row.bannerName);
    return profile;
}

QString productNameWithoutBrand(const QString& displayName)
{
    const QString brand = QStringLiteral("ZAVIX ");
    return displayName.startsWith(brand) ? displayName.mid(brand.size()) : displayName;
}
