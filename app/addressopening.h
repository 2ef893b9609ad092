#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

// How the wizard opens web addresses: the payment page, the offline installer's address and the
// links of its panels. Windows starts the wizard elevated, and a browser it started would run
// elevated too. So an elevated wizard hands the address to the desktop shell's own process, which
// runs as the logged-on user without elevation, and the user's browser opens it there.
//
// One address opened: elevated, through the desktop shell; when that is impossible (no shell
// window, another shell), the system's own way, and the returned line says so for the log. Not
// elevated, the system's way at once. Empty when nothing needs logging.
QString openAddress(const QUrl& address, bool elevated, const std::function<bool(const QUrl&, QString*)>& throughShell,
                    const std::function<bool(const QUrl&)>& systemWay);

#ifdef Q_OS_WIN
// Through the desktop shell's process (its desktop window's shell view, ShellExecute there);
// false with the reason where that is impossible.
bool openThroughDesktopShell(const QUrl& address, QString* why);
// The system's way, as Qt takes it: ShellExecute in this process.
bool openTheSystemWay(const QUrl& address);
#endif

// Takes the web addresses Qt would open (QDesktopServices::openUrl, links in labels) and opens
// them with openAddress() and the two ways given. main() makes one on Windows; elsewhere the wizard
// does not run elevated and Qt's own way stays.
class AddressOpener : public QObject
{
    Q_OBJECT

public:
    using ShellWay = std::function<bool(const QUrl&, QString*)>;
    using SystemWay = std::function<bool(const QUrl&)>;

    AddressOpener(bool elevated, ShellWay throughShell, SystemWay systemWay, QObject* parent = nullptr);
    ~AddressOpener() override;

public slots:
    void open(const QUrl& address);

private:
    bool elevated;
    ShellWay throughShell;
    SystemWay systemWay;
};
