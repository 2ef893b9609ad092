#pragma once

#include <QString>
#include <QStringList>

// One flag per ticked box, in box order: "/yakey1" .. "/yakey4".
QStringList partnerArguments(bool key1, bool key2, bool key3, bool key4);

// applicationDir + QDir::separator() + "YAOffer.exe"
QString partnerProgramPath(const QString& applicationDir);

bool startPartnerProgram(const QString& applicationDir, const QStringList& arguments);
