#include "loadpolicy.h"

#include <QCoreApplication>

#include <cstring>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

bool restrictLibrarySearch()
{
#ifdef Q_OS_WIN
    // System32 alone for every later load by name, the DLLs that system DLLs load included. The
    // card library is loaded by full path with flags of its own (shop/cardlibrary.cpp).
    return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) && SetDllDirectoryW(L"");
#else
    return true;
#endif
}

QStringList qtPluginFolderVariables()
{
    return { QStringLiteral("QT_PLUGIN_PATH"), QStringLiteral("QT_QPA_PLATFORM_PLUGIN_PATH") };
}

std::vector<char*> withoutPluginFolderOptions(int argc, char** argv)
{
    std::vector<char*> kept;
    for (int i = 0; i < argc; ++i) {
        // Qt reads "--option" as "-option".
        const char* option = argv[i];
        if (i > 0 && option[0] == '-' && option[1] == '-')
            ++option;
        if (i > 0 && std::strcmp(option, "-platformpluginpath") == 0) {
            ++i; // and its value
            continue;
        }
        kept.push_back(argv[i]);
    }
    kept.push_back(nullptr);
    return kept;
}

QStringList fixedQtLibraryPaths()
{
#ifdef Q_OS_WIN
    return {};
#else
    return { QStringLiteral(ZAVIX_QT_PLUGIN_DIR) };
#endif
}

namespace {

void setFixedLibraryPaths()
{
    QCoreApplication::setLibraryPaths(fixedQtLibraryPaths());
}

} // namespace

void fixQtPluginFolders()
{
    for (const QString& variable : qtPluginFolderVariables())
        qunsetenv(variable.toLatin1().constData());
    // Qt recomputes its library paths when the application object is built, adding the program's
    // folder and whatever a qt.conf there names. The pre-routines run after that and before the
    // platform plugin is chosen.
    qAddPreRoutine(setFixedLibraryPaths);
}
