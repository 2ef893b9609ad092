#include "openedurls.h"

#include <QDesktopServices>

OpenedUrls::OpenedUrls(QObject* parent)
    : QObject(parent)
{
    for (const QString& scheme : schemes())
        QDesktopServices::setUrlHandler(scheme, this, "record");
}

OpenedUrls::~OpenedUrls()
{
    for (const QString& scheme : schemes())
        QDesktopServices::unsetUrlHandler(scheme);
}

QStringList OpenedUrls::schemes()
{
    return { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file") };
}
