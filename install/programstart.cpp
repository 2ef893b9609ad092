#include "programstart.h"

#include <QDir>
#include <QFileInfo>

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <string>
#else
#include <QProcess>
#endif

namespace {

// The C runtime's rules: backslashes count only before a quote, where each is doubled.
QString quotedArgument(const QString& argument)
{
    if (!argument.isEmpty() && !argument.contains(QLatin1Char(' ')) && !argument.contains(QLatin1Char('\t'))
        && !argument.contains(QLatin1Char('"')))
        return argument;
    QString quoted = QStringLiteral("\"");
    int backslashes = 0;
    for (const QChar c : argument) {
        if (c == QLatin1Char('\\')) {
            ++backslashes;
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted += QString(backslashes * 2 + 1, QLatin1Char('\\'));
        else
            quoted += QString(backslashes, QLatin1Char('\\'));
        backslashes = 0;
        quoted += c;
    }
    quoted += QString(backslashes * 2, QLatin1Char('\\'));
    quoted += QLatin1Char('"');
    return quoted;
}

} // namespace

QString windowsCommandLine(const QString& program, const QStringList& arguments)
{
    // The program's own name is split by simpler rules: quotes only, no escapes; a path holds no
    // quote anyway.
    QString line = QLatin1Char('"') + QString(program).replace(QLatin1Char('/'), QLatin1Char('\\')) + QLatin1Char('"');
    for (const QString& argument : arguments)
        line += QLatin1Char(' ') + quotedArgument(argument);
    return line;
}

bool startProgramByFullPath(const QString& program, const QStringList& arguments)
{
    if (!QFileInfo(program).isAbsolute())
        return false;
#ifdef Q_OS_WIN
    const QString application = QDir::toNativeSeparators(program);
    QString commandLine = windowsCommandLine(program, arguments);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    // CreateProcessW may write into the command line, so it gets a buffer of its own.
    std::wstring line = commandLine.toStdWString();
    if (!CreateProcessW(reinterpret_cast<const wchar_t*>(application.utf16()), &line[0], nullptr, nullptr, FALSE,
                        CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
#else
    // A path with a slash in it is run as it is, never looked up on PATH.
    return QProcess::startDetached(program, arguments);
#endif
}
