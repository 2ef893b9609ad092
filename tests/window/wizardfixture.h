#pragma once

#include "edition.h"
#include "loopbackserver.h"
#include "mainwindow.h"
#include "platform.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrlQuery>

#include <memory>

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
        result.shopHost = server.hostAndPort();
        result.mirrorHost = server.hostAndPort();
        result.leadsHost = server.hostAndPort();
        result.analyticsHost = server.hostAndPort();
        result.supportPhone = QStringLiteral("8 800 555-35-35");
        result.supportEmail = QStringLiteral("help@zavix.test");
        result.priceQueryTimeoutMs = 2000;
        result.downloadStallTimeoutMs = 1000;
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

    template<class T> T* widget(const char* name) const
    {
        return window->findChild<T*>(QString::fromLatin1(name));
    }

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

    QString installerFilePath() const { return tempDir.path() + QStringLiteral("/ZavixInstaller.exe"); }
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
        return ScriptedReply::text(
            200, "#!/bin/sh\necho started > '" + QFile::encodeName(markerPath()) + "'\n", "application/octet-stream");
    }

    // Runs the event loop until the wizard quits the application (0) or the time is up (1).
    static int waitForQuit(int timeoutMs = 10000)
    {
        QEventLoop loop;
        QTimer::singleShot(timeoutMs, &loop, [&loop] { loop.exit(1); });
        return loop.exec();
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
};
