#pragma once

#include "buttonthemes.h"
#include "edition.h"
#include "loopbackserver.h"
#include "mainwindow.h"
#include "platform.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>

#include <functional>
#include <memory>

// Stands in for the desktop's browser while it lives: every address the wizard hands to
// QDesktopServices, for the web and for local files, is recorded instead of opened.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    OpenedUrls()
    {
        for (const QString& scheme : schemes())
            QDesktopServices::setUrlHandler(scheme, this, "record");
    }

    ~OpenedUrls() override
    {
        for (const QString& scheme : schemes())
            QDesktopServices::unsetUrlHandler(scheme);
    }

    QList<QUrl> urls;

public slots:
    void record(const QUrl& url) { urls.append(url); }

private:
    static QStringList schemes() { return { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("file") }; }
};

// A wizard window pointed at a loopback shop, with its own temporary directory for the installer
// and a recording partner program.
class WizardFixture
{
public:
    static constexpr int kArchitecture64 = 9;
    static constexpr int kArchitecture32 = 0;

    WizardFixture()
    {
        server.listen();
        qputenv("TMPDIR", QFile::encodeName(tempDir.path()));
        qputenv("ZAVIX_YAOFFER_RECORD", QFile::encodeName(partnerLogPath()));
        server.setReply("/exchange/distr/price/", ScriptedReply::text(200, "{}", "application/json"));
        server.setDefaultHandler([this](const RecordedRequest& request) {
            if (request.path().startsWith("/home/trial/actual/"))
                return installerReply;
            if (request.path() == "/collect")
                return ScriptedReply::text(200, "ok");
            return ScriptedReply::text(404, "Not Found");
        });
        installerReply = installerScript();
    }

    ~WizardFixture() { qunsetenv("ZAVIX_YAOFFER_RECORD"); }

    Edition edition(const QString& key = QStringLiteral("zks"), const QString& layout = QStringLiteral("big")) const
    {
        Edition result;
        result.distributionKey = key;
        result.layout = layout;
        result.useOneServer(server.hostAndPort());
        result.supportPhone = QStringLiteral("8 800 555-35-35");
        result.supportEmail = QStringLiteral("help@zavix.test");
        result.priceQueryTimeoutMs = 2000;
        result.orderQueryTimeoutMs = 2000;
        result.downloadStallTimeoutMs = 1000;
        result.downloadResumeDelaysMs = { 50, 50, 50 };
        return result;
    }

    Platform platform(int architecture = kArchitecture64) const
    {
        Platform result;
        result.processorArchitecture = architecture;
        result.windowsXpOrOlder = false;
        result.cardLibraryFileName = QCoreApplication::applicationDirPath() + QStringLiteral("/CPCryptoLib");
        return result;
    }

    MainWindow* open(const Edition& wizardEdition, const Platform& machine)
    {
        window = std::make_unique<MainWindow>(wizardEdition, machine);
        window->setWindowTitle(window->productDisplayName());
        window->show();
        return window.get();
    }

    MainWindow* open() { return open(edition(), platform()); }

    template<class T> T* widget(const char* name) const { return window->findChild<T*>(QString::fromLatin1(name)); }

    QList<RecordedRequest> pageViews() const
    {
        QList<RecordedRequest> hits;
        for (const RecordedRequest& request : server.requestsTo("/collect")) {
            if (request.query().queryItemValue(QStringLiteral("t")) == QLatin1String("pageview"))
                hits.append(request);
        }
        return hits;
    }

    QStringList pageViewPaths() const
    {
        QStringList paths;
        for (const RecordedRequest& hit : pageViews())
            paths.append(hit.query().queryItemValue(QStringLiteral("dp"), QUrl::FullyDecoded));
        return paths;
    }

    QList<RecordedRequest> leads() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : server.requestsTo("/collect")) {
            if (request.query().hasQueryItem(QStringLiteral("first_name")))
                found.append(request);
        }
        return found;
    }

    QList<RecordedRequest> installerRequests() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : server.requests()) {
            if (request.path().startsWith("/home/trial/actual/"))
                found.append(request);
        }
        return found;
    }

    // The salt the shop shares with the wizard for signing queries.
    static QString signatureSalt() { return QStringLiteral("pvtqwz^mk8271!!"); }

    // The query as a form-reading server sees it: "+" is a space, then percent-decoding as UTF-8.
    // A value the wizard forgot to encode therefore arrives changed, as it would at the shop.
    static QList<QPair<QString, QString>> formItems(const RecordedRequest& request)
    {
        QList<QPair<QString, QString>> items;
        const int question = request.target.indexOf('?');
        if (question < 0)
            return items;
        for (QByteArray pair : request.target.mid(question + 1).split('&')) {
            pair.replace('+', ' ');
            const int equals = pair.indexOf('=');
            const QByteArray name = equals < 0 ? pair : pair.left(equals);
            const QByteArray value = equals < 0 ? QByteArray() : pair.mid(equals + 1);
            items.append({ QString::fromUtf8(QByteArray::fromPercentEncoding(name)),
                           QString::fromUtf8(QByteArray::fromPercentEncoding(value)) });
        }
        return items;
    }

    QList<RecordedRequest> orderRequests() const { return server.requestsTo("/exchange/distr/create/"); }

    void click(const char* buttonName) const { QTest::mouseClick(widget<QPushButton>(buttonName), Qt::LeftButton); }

    // The bottom buttons' style sheets as they are now: on the welcome screen, the form's own.
    ButtonTheme currentButtonTheme() const
    {
        return { widget<QWidget>("noGoPV")->styleSheet(), widget<QWidget>("offButtonBg_2")->styleSheet(),
                 widget<QWidget>("nextPushButton")->styleSheet(), widget<QWidget>("goButtonBg")->styleSheet() };
    }

    // Whether the user sees this content panel: the panels share one place and panels left behind
    // stay shown underneath, so the one on screen is the shown panel stacked highest.
    bool panelOnTop(const char* name) const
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

    // Welcome, partner offer, special offer, then "Купить сейчас со скидкой": the empty contact form.
    // Remembers the welcome screen's button theme in formButtonTheme.
    bool openAtContactForm(const Edition& wizardEdition, const Platform& machine)
    {
        open(wizardEdition, machine);
        if (!QTest::qWaitFor([this] { return widget<QWidget>("secondStepWidget")->isVisible(); }))
            return false;
        formButtonTheme = currentButtonTheme();
        click("noGoPV");
        click("noGoPV");
        click("nextPushButton");
        return window->stepCounter() == 1 && panelOnTop("firstStepWidget");
    }

    bool openAtContactForm() { return openAtContactForm(edition(), platform()); }

    // Key by key, as the user types. QTest::keyClicks knows only ASCII keys, so any other letter
    // goes as a key event that carries just its text, as a keyboard layout would send it.
    static void typeKeys(QWidget* target, const QString& text)
    {
        for (const QChar character : text) {
            if (character.unicode() < 0x80)
                QTest::keyClick(target, character.toLatin1());
            else
                QTest::sendKeyEvent(QTest::Click, target, Qt::Key_unknown, QString(character), Qt::NoModifier);
        }
    }

    // Types into a field after clicking into it.
    void type(const char* fieldName, const QString& text) const
    {
        auto* field = widget<QLineEdit>(fieldName);
        QTest::mouseClick(field, Qt::LeftButton);
        typeKeys(field, text);
    }

    void typeContacts(const QString& firstName, const QString& lastName, const QString& email,
                      const QString& phoneDigits) const
    {
        type("firstNameEdit", firstName);
        type("lastNameEdit", lastName);
        type("emailEdit", email);
        type("phoneEdit", phoneDigits);
    }

    // From the contact form with these contacts to the payment method screen.
    bool openAtPaymentMethods(const Platform& machine, const QString& firstName = QStringLiteral("Иван"),
                              const QString& lastName = QStringLiteral("Петров"),
                              const QString& email = QStringLiteral("ivan@example.com"),
                              const QString& phoneDigits = QStringLiteral("9123456789"))
    {
        if (!openAtContactForm(edition(), machine))
            return false;
        typeContacts(firstName, lastName, email, phoneDigits);
        click("nextPushButton");
        return window->stepCounter() == 3 && panelOnTop("payMethodWidget");
    }

    // The recording card library in place of the real one, scripted through its environment.
    Platform recordingCardPlatform(const QByteArray& context, int paymentResult) const
    {
        qputenv("ZAVIX_TEST_CARD_CONTEXT", context);
        qputenv("ZAVIX_TEST_CARD_RESULT", QByteArray::number(paymentResult));
        qputenv("ZAVIX_TEST_CARD_LOG", QFile::encodeName(cardLogPath()));
        Platform machine = platform();
        machine.cardLibraryFileName = QCoreApplication::applicationDirPath() + QStringLiteral("/RecordingCardLib");
        return machine;
    }

    static void forgetCardLibraryScript()
    {
        qunsetenv("ZAVIX_TEST_CARD_CONTEXT");
        qunsetenv("ZAVIX_TEST_CARD_RESULT");
        qunsetenv("ZAVIX_TEST_CARD_LOG");
    }

    QString cardLogPath() const { return tempDir.path() + QStringLiteral("/card-calls"); }

    // The recording library's calls of one function, in order.
    QList<QJsonObject> cardCalls(const QString& function) const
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

    // The private folders the wizard made for installers in its temporary directory.
    QStringList installerFolders() const
    {
        return QDir(tempDir.path()).entryList({ QStringLiteral("zavix-*") }, QDir::Dirs | QDir::Hidden);
    }

    // The installer in the one private folder; empty while there is not exactly one.
    QString installerFilePath() const
    {
        const QStringList folders = installerFolders();
        return folders.size() == 1
            ? tempDir.path() + QLatin1Char('/') + folders.first() + QStringLiteral("/ZavixInstaller.exe")
            : QString();
    }
    QString markerPath() const { return tempDir.path() + QStringLiteral("/installer-started"); }
    QString partnerLogPath() const { return tempDir.path() + QStringLiteral("/partner-arguments"); }

    QStringList partnerRuns() const
    {
        QFile log(partnerLogPath());
        if (!log.open(QIODevice::ReadOnly))
            return {};
        QStringList runs = QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'));
        runs.removeLast();
        return runs;
    }

    // A shell script standing in for the product installer: it leaves a marker when started.
    ScriptedReply installerScript() const
    {
        return ScriptedReply::text(200, "#!/bin/sh\necho started > '" + QFile::encodeName(markerPath()) + "'\n",
                                   "application/octet-stream");
    }

    // Runs the application's event loop until the wizard quits it (0) or the time is up (1). The
    // application's own loop is used because only it counts as running for quit() and for the
    // last window closing.
    static int waitForQuit(int timeoutMs = 10000)
    {
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        deadline.start(timeoutMs);
        return QCoreApplication::exec();
    }

    // Like waitForQuit, but also ends as soon as the condition holds (2), checked every 20 ms: for
    // runs that may end either by quitting or on a screen of their own.
    static int waitForQuitOr(const std::function<bool()>& condition, int timeoutMs)
    {
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&condition] {
            if (condition())
                QCoreApplication::exit(2);
        });
        poll.start(20);
        return waitForQuit(timeoutMs);
    }

    // Clicks the given button of the next modal message box as soon as it is up, and remembers
    // the box's title and text.
    void answerMessageBox(QMessageBox::StandardButton answer)
    {
        messageBoxTitle.clear();
        messageBoxText.clear();
        auto* poll = new QTimer(window.get());
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, poll, [this, poll, answer] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            messageBoxTitle = box->windowTitle();
            messageBoxText = box->text();
            ++messageBoxes;
            poll->deleteLater();
            box->button(answer)->click();
        });
        poll->start();
    }

    LoopbackServer server;
    QTemporaryDir tempDir;
    ScriptedReply installerReply;
    std::unique_ptr<MainWindow> window;
    QString messageBoxTitle;
    QString messageBoxText;
    int messageBoxes = 0;
    ButtonTheme formButtonTheme;
};
