#include "wizarddriver.h"

#include "standinvariables.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

WizardDriver::WizardDriver(QObject* parent)
    : QObject(parent)
{
    messageBoxPoll.setInterval(10);
    connect(&messageBoxPoll, &QTimer::timeout, this, [this] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped first: the handler's click returns only after the box's own event loop ends.
        messageBoxPoll.stop();
        const std::function<void(QMessageBox*)> handler = std::move(messageBoxHandler);
        messageBoxHandler = nullptr;
        handler(box);
    });
}

WizardDriver::~WizardDriver()
{
    closeWindow();
}

void WizardDriver::setVariable(const char* name, const QByteArray& value)
{
    environment.set(name, value);
}

void WizardDriver::unsetVariable(const char* name)
{
    environment.unset(name);
}

bool WizardDriver::useScratchFolder()
{
    if (!scratch)
        scratch = std::make_unique<QTemporaryDir>();
    if (!scratch->isValid())
        return false;
    setVariable("TMPDIR", QFile::encodeName(scratch->path()));
    setVariable(kPartnerRecordVariable, QFile::encodeName(partnerLogPath()));
    return true;
}

QString WizardDriver::scratchPath() const
{
    return scratch ? scratch->path() : QString();
}

QString WizardDriver::partnerLogPath() const
{
    return scratchPath() + QStringLiteral("/partner-arguments");
}

QStringList WizardDriver::partnerRuns() const
{
    QFile log(partnerLogPath());
    if (!log.open(QIODevice::ReadOnly))
        return {};
    QStringList runs = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
    runs.removeLast();
    return runs;
}

Platform WizardDriver::recordingCardPlatform(const QByteArray& context, int paymentResult)
{
    setVariable(kCardContextVariable, context);
    setVariable(kCardResultVariable, QByteArray::number(paymentResult));
    setVariable(kCardLogVariable, QFile::encodeName(cardLogPath()));
    Platform machine = platform();
    machine.cardLibraryFileName = QCoreApplication::applicationDirPath() + QStringLiteral("/RecordingCardLib");
    return machine;
}

QString WizardDriver::cardLogPath() const
{
    return scratchPath() + QStringLiteral("/card-calls");
}

QList<QJsonObject> WizardDriver::cardCalls(const QString& function) const
{
    QList<QJsonObject> calls;
    QFile log(cardLogPath());
    if (!log.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray& line : log.readAll().split('\n')) {
        const QJsonObject call = QJsonDocument::fromJson(line).object();
        if (call.value(QStringLiteral("function")).toString() == function)
            calls.append(call);
    }
    return calls;
}

bool WizardDriver::startShop()
{
    return shop.listen();
}

Edition WizardDriver::edition(const QString& key, const QString& layout) const
{
    Edition result;
    result.distributionKey = key;
    result.layout = layout;
    result.useOneServer(shop.hostAndPort());
    result.supportPhone = QStringLiteral("8 800 555-35-35");
    result.supportEmail = QStringLiteral("help@zavix.test");
    result.priceQueryTimeoutMs = 2000;
    result.orderQueryIdleMs = 2000;
    result.orderQueryTimeoutMs = 2000;
    result.downloadStallTimeoutMs = 1000;
    result.downloadResumeDelaysMs = { 50, 50, 50 };
    return result;
}

Platform WizardDriver::platform(int architecture)
{
    Platform result;
    result.processorArchitecture = architecture;
    result.windowsXpOrOlder = false;
    result.cardLibraryFileName = QCoreApplication::applicationDirPath() + QStringLiteral("/CPCryptoLib");
    return result;
}

MainWindow* WizardDriver::create(const Edition& wizardEdition, const Platform& machine)
{
    closeWindow();
    mainWindow = std::make_unique<MainWindow>(wizardEdition, machine);
    mainWindow->setWindowTitle(mainWindow->productDisplayName());
    return mainWindow.get();
}

MainWindow* WizardDriver::open(const Edition& wizardEdition, const Platform& machine)
{
    create(wizardEdition, machine)->show();
    return mainWindow.get();
}

void WizardDriver::closeWindow()
{
    mainWindow.reset();
}

bool WizardDriver::panelOnTop(const char* name) const
{
    static const char* const panels[]
        = { "firstStepWidget", "cardWidget",   "payMethodWidget",     "payMethodSms",        "progressWidget",
            "yandexWidget",    "bannerWidget", "completeOrderWidget", "smallFirstStepWidget" };
    QWidget* panel = widget<QWidget>(name);
    if (!panel->isVisible())
        return false;
    const QObjectList& stack = panel->parentWidget()->children();
    for (const char* otherName : panels) {
        QWidget* other = widget<QWidget>(otherName);
        if (other != panel && other->isVisible() && stack.indexOf(other) > stack.indexOf(panel))
            return false;
    }
    return true;
}

void WizardDriver::click(const char* buttonName) const
{
    QTest::mouseClick(widget<QPushButton>(buttonName), Qt::LeftButton);
}

bool WizardDriver::clickWhenReady(const char* buttonName)
{
    auto* button = widget<QPushButton>(buttonName);
    if (!button)
        return fail(QStringLiteral("no button ") + QLatin1String(buttonName));
    if (!QTest::qWaitFor([button] { return button->isVisible() && button->isEnabled(); }, kScreenTimeoutMs))
        return fail(QLatin1String(buttonName) + QStringLiteral(" cannot be pressed"));
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
}

void WizardDriver::typeKeys(QWidget* target, const QString& text)
{
    // QTest::keyClicks knows only ASCII keys, so any other letter goes as a key event that carries
    // just its text, as a keyboard layout would send it.
    for (const QChar character : text) {
        if (character.unicode() < 0x80)
            QTest::keyClick(target, character.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(character), Qt::NoModifier);
    }
}

void WizardDriver::type(const char* fieldName, const QString& text) const
{
    auto* field = widget<QLineEdit>(fieldName);
    QTest::mouseClick(field, Qt::LeftButton);
    typeKeys(field, text);
}

void WizardDriver::typeContacts(const Contacts& contacts) const
{
    type("firstNameEdit", contacts.firstName);
    type("lastNameEdit", contacts.lastName);
    type("emailEdit", contacts.email);
    type("phoneEdit", contacts.phoneDigits);
}

bool WizardDriver::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    return QTest::qWaitFor(condition, timeoutMs) || fail(QStringLiteral("the screen did not come up"));
}

bool WizardDriver::reachWelcome()
{
    return waitFor([this] { return widget<QWidget>("secondStepWidget")->isVisible(); });
}

bool WizardDriver::toPartnerOffer()
{
    return clickWhenReady("noGoPV") && waitFor([this] { return mainWindow->stepCounter() == -1; });
}

bool WizardDriver::toDiscountOffer()
{
    return clickWhenReady("noGoPV")
        && waitFor([this] { return mainWindow->stepCounter() == 1 && widget<QWidget>("bannerWidget")->isVisible(); });
}

bool WizardDriver::toContactForm()
{
    return clickWhenReady("nextPushButton") && waitFor([this] {
               return panelOnTop("firstStepWidget") && !widget<QWidget>("bannerWidget")->isVisible()
                   && widget<QPushButton>("nextPushButton")->isEnabled();
           });
}

bool WizardDriver::toPaymentMethods(const Contacts& contacts)
{
    typeContacts(contacts);
    return clickWhenReady("nextPushButton")
        && waitFor([this] { return mainWindow->stepCounter() == 3 && panelOnTop("payMethodWidget"); });
}

bool WizardDriver::toOrderComplete(const char* methodButton)
{
    return clickWhenReady(methodButton) && clickWhenReady("nextPushButton") && waitFor([this] {
               return mainWindow->stepCounter() == 5 && panelOnTop("completeOrderWidget")
                   && widget<QPushButton>("nextPushButton")->isEnabled();
           });
}

bool WizardDriver::openAtContactForm(const Edition& wizardEdition, const Platform& machine)
{
    open(wizardEdition, machine);
    return reachWelcome() && toPartnerOffer() && toDiscountOffer() && toContactForm();
}

bool WizardDriver::openAtPaymentMethods(const Edition& wizardEdition, const Platform& machine, const Contacts& contacts)
{
    return openAtContactForm(wizardEdition, machine) && toPaymentMethods(contacts);
}

// The slots are private to the window: only its own signals and the meta-object reach them.
void WizardDriver::reportDownloadProgress(qint64 received, qint64 total)
{
    QMetaObject::invokeMethod(mainWindow.get(), "downloadZavixInstallerProgress", Q_ARG(qint64, received),
                              Q_ARG(qint64, total));
}

void WizardDriver::startInstallerDownload()
{
    QMetaObject::invokeMethod(mainWindow.get(), "startDownloadZavixInstaller");
}

void WizardDriver::onNextMessageBox(const std::function<void(QMessageBox*)>& handler)
{
    messageBoxHandler = handler;
    messageBoxPoll.start();
}

void WizardDriver::stopWaitingForMessageBox()
{
    messageBoxPoll.stop();
    messageBoxHandler = nullptr;
}

void WizardDriver::answerMessageBox(QMessageBox::StandardButton answer)
{
    boxTitle.clear();
    boxText.clear();
    onNextMessageBox([this, answer](QMessageBox* box) {
        boxTitle = box->windowTitle();
        boxText = box->text();
        ++boxCount;
        box->button(answer)->click();
    });
}

int WizardDriver::waitForQuit(int timeoutMs)
{
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    deadline.start(timeoutMs);
    return QCoreApplication::exec();
}

int WizardDriver::waitForQuitOr(const std::function<bool()>& condition, int timeoutMs)
{
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&condition] {
        if (condition())
            QCoreApplication::exit(2);
    });
    poll.start(20);
    return waitForQuit(timeoutMs);
}

bool WizardDriver::fail(const QString& why)
{
    lastFailure = why;
    return false;
}
