#pragma once

#include <QString>
#include <QtGlobal>

// The signing time of the newest installer this user's wizard has accepted, kept in a small file
// of the user's own, so that a later run refuses an older installer even where the build's floor
// would let it in.
//
// The file lies in the user's local application data. On Windows the elevated wizard runs under
// the same account as the person who started it (the elevated half of their own logon), so that
// is still their own folder, which other accounts cannot write. Elsewhere the folder must belong
// to this user and be closed to others' writes, or the record is neither read nor written.
class SigningTimeRecord
{
public:
    // An empty path keeps no record.
    explicit SigningTimeRecord(const QString& filePath);

    // <local application data>/zavix-installer/newest-installer-signature; empty when the system
    // names no such place.
    static QString defaultPath();

    // 0 when nothing is recorded, or when the record cannot be trusted.
    qint64 newest() const;
    // Records signedAt unless a newer time is recorded already; false when it could not be written.
    bool remember(qint64 signedAt) const;

private:
    QString path;
};
