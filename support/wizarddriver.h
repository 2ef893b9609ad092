#pragma once

#include "edition.h"
#include "loopbackserver.h"
#include "mainwindow.h"
#include "openedurls.h"
#include "platform.h"
#include "scopedenvironment.h"

#include <QJsonObject>
#include <QMessageBox>
#include <QObject>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>

// What a person types into the contact form.
struct Contacts
{
    QString firstName = QStringLiteral("Иван");
    QString lastName = QStringLiteral("Петров");
    QString email = QStringLiteral("ivan@example.com");
    QString phoneDigits = QStringLiteral("9123456789");
};

// Drives one real wizard window at a time the way a person would: finds widgets by their object
// names, clicks, types, walks from screen to screen and answers message boxes. It records the
// addresses the wizard opens instead of opening them, and can serve a loopback shop and point the
// stand-ins built beside the wizard (partner program, recording card library) at a scratch folder
// of its own. Every change it makes to the environment is undone when it is destroyed.
//
// The steps that reach a screen return false when the screen does not come up in time; failure()
// then says what was missing. Needs a QApplication.
class WizardDriver : public QObject
{
    Q_OBJECT

public:
    // The processor architectures of Windows' SYSTEM_INFO.
    static constexpr int kArchitecture64 = 9;
    static constexpr int kArchitecture32 = 0;
    static constexpr int kScreenTimeoutMs = 10000;

    explicit WizardDriver(QObject* parent = nullptr);
    ~WizardDriver() override;

    // The environment, restored on destruction.
    void setVariable(const char* name, const QByteArray& value);
    void unsetVariable(const char* name);

    // Gives the wizard a temporary directory of its own (TMPDIR) and has the partner program
    // stand-in record its arguments there instead of showing itself.
    bool useScratchFolder();
    QString scratchPath() const;
    QString partnerLogPath() const;
    // The partner program's runs so far, one line of arguments each.
    QStringList partnerRuns() const;

    // A machine whose card library is the recording double, scripted to hand back this context and
    // to answer a payment with this result. Its log lies in the scratch folder.
    Platform recordingCardPlatform(const QByteArray& context, int paymentResult);
    QString cardLogPath() const;
    // The recording library's calls of one function, in order.
    QList<QJsonObject> cardCalls(const QString& function) const;

    // The loopback shop, listening once startShop() succeeded; call that once.
    LoopbackServer& server() { return shop; }
    const LoopbackServer& server() const { return shop; }
    bool startShop();

    // An edition with every server at the loopback shop and short network timeouts.
    Edition edition(const QString& key = QStringLiteral("zks"), const QString& layout = QStringLiteral("big")) const;
    // A Windows machine past XP with the card library stand-in beside the running program.
    static Platform platform(int architecture = kArchitecture64);

    // A new window, titled as the wizard's main() titles it; create() leaves it hidden.
    MainWindow* create(const Edition& wizardEdition, const Platform& machine);
    MainWindow* open(const Edition& wizardEdition, const Platform& machine);
    MainWindow* open() { return open(edition(), platform()); }
    void closeWindow();
    MainWindow* window() const { return mainWindow.get(); }

    template<class T> T* widget(const char* name) const { return mainWindow->findChild<T*>(QString::fromLatin1(name)); }

    // Whether the user sees this content panel: the panels share one place and panels left behind
    // stay shown underneath, so the one on screen is the shown panel stacked highest.
    bool panelOnTop(const char* name) const;

    // Clicks at once, whatever state the button is in.
    void click(const char* buttonName) const;
    // Clicks once the button is shown and enabled; false if it does not become so in time.
    bool clickWhenReady(const char* buttonName);

    // Key by key, as the user types, Cyrillic included.
    static void typeKeys(QWidget* target, const QString& text);
    // Types into a field after clicking into it.
    void type(const char* fieldName, const QString& text) const;
    void typeContacts(const Contacts& contacts) const;

    // Runs the event loop until the condition holds; false, with failure() set, if it does not in time.
    bool waitFor(const std::function<bool()>& condition, int timeoutMs = kScreenTimeoutMs);
    QString failure() const { return lastFailure; }

    // The screens in the order a buyer meets them in the big layout, each step from the one before.
    bool reachWelcome();
    bool toPartnerOffer();
    bool toDiscountOffer(); // "Купить сейчас со скидкой" on the special offer banner
    bool toContactForm();
    bool toPaymentMethods(const Contacts& contacts = {});
    bool toOrderComplete(const char* methodButton);

    // A new window taken from the welcome screen to the empty contact form, or beyond it.
    bool openAtContactForm(const Edition& wizardEdition, const Platform& machine);
    bool openAtPaymentMethods(const Edition& wizardEdition, const Platform& machine, const Contacts& contacts = {});

    // Hands the next modal message box to the handler as soon as it is up; the handler must
    // close it. A later call replaces a handler still waiting.
    void onNextMessageBox(const std::function<void(QMessageBox*)>& handler);
    void stopWaitingForMessageBox();
    // Clicks the given button of the next message box and remembers its title and text.
    void answerMessageBox(QMessageBox::StandardButton answer);
    QString messageBoxTitle() const { return boxTitle; }
    QString messageBoxText() const { return boxText; }
    int messageBoxes() const { return boxCount; }

    QList<QUrl> openedUrls() const { return browser.urls(); }

    // The wizard's own steps, run as its signals would run them: the installer's progress as the
    // download reports it, and the download's start as its buttons ask for it.
    void reportDownloadProgress(qint64 received, qint64 total);
    void startInstallerDownload();

    // Runs the application's event loop until the wizard quits it (0) or the time is up (1). The
    // application's own loop is used because only it counts as running for quit() and for the
    // last window closing.
    static int waitForQuit(int timeoutMs = 10000);
    // Like waitForQuit, but also ends as soon as the condition holds (2), checked every 20 ms: for
    // runs that may end either by quitting or on a screen of their own.
    static int waitForQuitOr(const std::function<bool()>& condition, int timeoutMs);

private:
    bool fail(const QString& why);

    ScopedEnvironment environment;
    std::unique_ptr<QTemporaryDir> scratch;
    LoopbackServer shop;
    OpenedUrls browser;
    std::unique_ptr<MainWindow> mainWindow;
    QTimer messageBoxPoll;
    std::function<void(QMessageBox*)> messageBoxHandler;
    QString boxTitle;
    QString boxText;
    int boxCount = 0;
    QString lastFailure;
};
