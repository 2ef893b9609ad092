#include "scopedenvironment.h"

#include <QtGlobal>

#include <algorithm>

ScopedEnvironment::~ScopedEnvironment()
{
    for (const Earlier& variable : earlier) {
        if (variable.value)
            qputenv(variable.name.constData(), *variable.value);
        else
            qunsetenv(variable.name.constData());
    }
}

void ScopedEnvironment::set(const char* name, const QByteArray& value)
{
    remember(name);
    qputenv(name, value);
}

void ScopedEnvironment::unset(const char* name)
{
    remember(name);
    qunsetenv(name);
}

void ScopedEnvironment::remember(const char* name)
{
    // Only the value from before the first change is the one to restore.
    const bool known = std::any_of(earlier.cbegin(), earlier.cend(),
                                   [name](const Earlier& variable) { return variable.name == name; });
    if (known)
        return;
    std::optional<QByteArray> value;
    if (qEnvironmentVariableIsSet(name))
        value = qgetenv(name);
    earlier.append({ QByteArray(name), value });
}
