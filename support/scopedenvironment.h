#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// Changes to this process's environment that last as long as the object: on destruction every
// variable it touched gets back the value it had before, or is unset again.
class ScopedEnvironment
{
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    ~ScopedEnvironment();

    void set(const char* name, const QByteArray& value);
    void unset(const char* name);

private:
    void remember(const char* name);

    struct Earlier
    {
        QByteArray name;
        std::optional<QByteArray> value; // none: it was not set
    };
    QList<Earlier> earlier;
};
