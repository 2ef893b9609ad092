#include "addressopening.h"

#include <QDebug>
#include <QDesktopServices>

#include <utility>

#ifdef Q_OS_WIN
#include <qt_windows.h>

#include <exdisp.h>
#include <servprov.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shobjidl.h>
#endif

QString openAddress(const QUrl& address, bool elevated, const std::function<bool(const QUrl&, QString*)>& throughShell,
                    const std::function<bool(const QUrl&)>& systemWay)
{
    if (!elevated) {
        systemWay(address);
        return QString();
    }
    QString why;
    if (throughShell(address, &why))
        return QString();
    systemWay(address);
    // The address may carry the buyer's data: its host alone goes to the log.
    return QStringLiteral("opened an address on %1 elevated: the desktop shell could not take it (%2)")
        .arg(address.host(), why);
}

#ifdef Q_OS_WIN

namespace {

// Releases the interface it holds.
template<class T> class Held
{
public:
    Held() = default;
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held()
    {
        if (pointer)
            pointer->Release();
    }
    T* operator->() const { return pointer; }
    T* get() const { return pointer; }
    T** out() { return &pointer; }
    void** outVoid() { return reinterpret_cast<void**>(&pointer); }

private:
    T* pointer = nullptr;
};

bool failed(HRESULT result, const char* step, QString* why)
{
    if (SUCCEEDED(result))
        return false;
    *why = QString::fromLatin1(step) + QStringLiteral(": 0x") + QString::number(quint32(result), 16);
    return true;
}

} // namespace

bool openTheSystemWay(const QUrl& address)
{
    const QString text = address.toString(QUrl::FullyEncoded);
    return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(text.utf16()),
                                                   nullptr, nullptr, SW_SHOWNORMAL))
        > 32;
}

bool openThroughDesktopShell(const QUrl& address, QString* why)
{
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const bool uninitialize = SUCCEEDED(com);
    bool opened = false;
    [&] {
        // The desktop window of the shell that runs as the logged-on user, and from it the shell's
        // own dispatch object, which starts programs in the shell's process.
        Held<IShellWindows> windows;
        if (failed(CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                    windows.outVoid()),
                   "no shell windows", why))
            return;
        VARIANT empty;
        VariantInit(&empty);
        long window = 0;
        Held<IDispatch> desktop;
        const HRESULT found
            = windows->FindWindowSW(&empty, &empty, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, desktop.out());
        if (failed(found, "no desktop window", why))
            return;
        if (!desktop.get()) {
            *why = QStringLiteral("no desktop window");
            return;
        }
        Held<IServiceProvider> services;
        if (failed(desktop->QueryInterface(IID_IServiceProvider, services.outVoid()), "no services", why))
            return;
        Held<IShellBrowser> browser;
        if (failed(services->QueryService(SID_STopLevelBrowser, IID_IShellBrowser, browser.outVoid()), "no browser",
                   why))
            return;
        Held<IShellView> view;
        if (failed(browser->QueryActiveShellView(view.out()), "no shell view", why))
            return;
        Held<IDispatch> background;
        if (failed(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, background.outVoid()), "no view object", why))
            return;
        Held<IShellFolderViewDual> folderView;
        if (failed(background->QueryInterface(IID_IShellFolderViewDual, folderView.outVoid()), "no folder view", why))
            return;
        Held<IDispatch> application;
        if (failed(folderView->get_Application(application.out()), "no shell application", why))
            return;
        Held<IShellDispatch2> shell;
        if (failed(application->QueryInterface(IID_IShellDispatch2, shell.outVoid()), "no shell dispatch", why))
            return;

        const QString text = address.toString(QUrl::FullyEncoded);
        BSTR file = SysAllocString(reinterpret_cast<const OLECHAR*>(text.utf16()));
        VARIANT operation;
        VariantInit(&operation);
        operation.vt = VT_BSTR;
        operation.bstrVal = SysAllocString(L"open");
        VARIANT show;
        VariantInit(&show);
        show.vt = VT_I4;
        show.lVal = SW_SHOWNORMAL;
        opened = !failed(shell->ShellExecute(file, empty, empty, operation, show), "not started", why);
        VariantClear(&operation);
        SysFreeString(file);
    }();
    if (uninitialize)
        CoUninitialize();
    return opened;
}

#endif

AddressOpener::AddressOpener(bool processElevated, ShellWay shell, SystemWay system, QObject* parent)
    : QObject(parent)
    , elevated(processElevated)
    , throughShell(std::move(shell))
    , systemWay(std::move(system))
{
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
}

AddressOpener::~AddressOpener()
{
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void AddressOpener::open(const QUrl& address)
{
    const QString note = openAddress(address, elevated, throughShell, systemWay);
    if (!note.isEmpty())
        qDebug().noquote() << note;
}
