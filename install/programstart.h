#pragma once

#include <QString>
#include <QStringList>

// Starts a program as a process of its own, by its full path only: a bare or relative name would
// be looked up on PATH or in the working folder, which the user's own programs can write while the
// wizard runs elevated. False when the path is not a full one or the program did not start. On
// Windows the path goes to CreateProcessW as the application name, so the command line is never
// searched for a program.
bool startProgramByFullPath(const QString& program, const QStringList& arguments);

// The command line a Windows program is given: the program and each argument quoted where needed
// so that the C runtime splits it back into the same arguments.
QString windowsCommandLine(const QString& program, const QStringList& arguments);
