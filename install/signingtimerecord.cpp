#include "signingtimerecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr int kMaxRecordSize = 32;

// The record's folder, made when missing; false when it is not one that only this user can write.
bool privateFolder(const QString& folder)
{
#ifdef Q_OS_WIN
    return QDir().mkpath(folder);
#else
    const QByteArray name = QFile::encodeName(folder);
    if (!QDir().mkpath(QFileInfo(folder).path()))
        return false;
    ::mkdir(name.constData(), 0700);
    struct stat info;
    return ::lstat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()
        && !(info.st_mode & (S_IWGRP | S_IWOTH));
#endif
}

} // namespace

SigningTimeRecord::SigningTimeRecord(const QString& filePath)
    : path(filePath)
{
}

QString SigningTimeRecord::defaultPath()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return data.isEmpty() ? QString() : data + QStringLiteral("/zavix-installer/newest-installer-signature");
}

qint64 SigningTimeRecord::newest() const
{
    if (path.isEmpty() || !privateFolder(QFileInfo(path).path()))
        return 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = file.read(kMaxRecordSize).trimmed();
    bool number = false;
    const qint64 value = text.toLongLong(&number);
    return number && value > 0 ? value : 0;
}

bool SigningTimeRecord::remember(qint64 signedAt) const
{
    if (path.isEmpty() || !privateFolder(QFileInfo(path).path()))
        return false;
    if (signedAt <= newest())
        return true;
    // Written beside and renamed over: a run that stops half-way leaves the old record whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QByteArray::number(signedAt) + '\n');
    return file.commit();
}
