#pragma once

#include <QStringList>

#include <vector>

// Where the wizard takes code from. Windows starts it elevated, usually from the Downloads folder,
// and hands it the user's environment: any folder that the user's own programs can write or name
// would give them administrator rights. So the wizard loads code from the system and from files
// it names by full path, nothing else.

// Windows: from here on the process looks for DLLs in System32 alone, never in the program's
// folder, the current folder or PATH. Call it first thing in main(). Elsewhere there is nothing
// to do (the dynamic linker does not look in the program's folder).
bool restrictLibrarySearch();

// The environment variables through which Qt would load plugins from a folder they name.
QStringList qtPluginFolderVariables();

// The command line without the options through which Qt would load plugins from a folder they
// name (each with its value); every other argument stays, in order.
std::vector<char*> withoutPluginFolderOptions(int argc, char** argv);

// The only folders Qt may take plugins from: none on Windows, where the static build links the
// plugins it needs, elsewhere Qt's own plugin folder as this build's Qt reported it.
QStringList fixedQtLibraryPaths();

// Call before the application object exists: forgets the variables above, and once the
// application object exists, before it loads its platform plugin, sets Qt's library paths to
// fixedQtLibraryPaths(), so that neither the folder beside the program nor a qt.conf adds one.
// The qt.conf that counts is the one compiled into the wizard.
void fixQtPluginFolders();
