#pragma once

#include "buttonthemes.h"
#include "wizarddriver.h"

#include <QDir>
#include <QUrlQuery>

// A wizard window pointed at a loopback shop that answers as the tests expect, with its own
// temporary directory for the installer and a recording partner program.
class WizardFixture : public WizardDriver
{
public:
    WizardFixture()
    {
        startShop();
        useScratchFolder();
        server().setReply("/exchange/distr/price/", ScriptedReply::text(200, "{}", "application/json"));
        server().setDefaultHandler([this](const RecordedRequest& request) {
            if (request.path().startsWith("/home/trial/actual/"))
                return installerReply;
            if (request.path() == "/collect")
                return ScriptedReply::text(200, "ok");
            return ScriptedReply::text(404, "Not Found");
        });
        installerReply = installerScript();
    }

    QList<RecordedRequest> pageViews() const
    {
        QList<RecordedRequest> hits;
        for (const RecordedRequest& request : server().requestsTo("/collect")) {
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
        for (const RecordedRequest& request : server().requestsTo("/collect")) {
            if (request.query().hasQueryItem(QStringLiteral("first_name")))
                found.append(request);
        }
        return found;
    }

    QList<RecordedRequest> installerRequests() const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest& request : server().requests()) {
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

    QList<RecordedRequest> orderRequests() const { return server().requestsTo("/exchange/distr/create/"); }

    // The bottom buttons' style sheets as they are now: on the welcome screen, the form's own.
    ButtonTheme currentButtonTheme() const
    {
        return { widget<QWidget>("noGoPV")->styleSheet(), widget<QWidget>("offButtonBg_2")->styleSheet(),
                 widget<QWidget>("nextPushButton")->styleSheet(), widget<QWidget>("goButtonBg")->styleSheet() };
    }

    using WizardDriver::openAtContactForm;
    using WizardDriver::openAtPaymentMethods;

    // The loopback edition taken from the welcome screen to the empty contact form. Remembers the
    // welcome screen's button theme in formButtonTheme.
    bool openAtContactForm()
    {
        open();
        if (!reachWelcome())
            return false;
        formButtonTheme = currentButtonTheme();
        return toPartnerOffer() && toDiscountOffer() && toContactForm();
    }

    // The loopback edition on this machine, taken to the payment method screen with these contacts.
    bool openAtPaymentMethods(const Platform& machine, const Contacts& contacts = {})
    {
        return openAtPaymentMethods(edition(), machine, contacts);
    }

    // The private folders the wizard made for installers in its temporary directory.
    QStringList installerFolders() const
    {
        return QDir(scratchPath()).entryList({ QStringLiteral("zavix-*") }, QDir::Dirs | QDir::Hidden);
    }

    // The installer in the one private folder; empty while there is not exactly one.
    QString installerFilePath() const
    {
        const QStringList folders = installerFolders();
        return folders.size() == 1
            ? scratchPath() + QLatin1Char('/') + folders.first() + QStringLiteral("/ZavixInstaller.exe")
            : QString();
    }
    QString markerPath() const { return scratchPath() + QStringLiteral("/installer-started"); }

    // A shell script standing in for the product installer: it leaves a marker when started.
    ScriptedReply installerScript() const
    {
        return ScriptedReply::text(200, "#!/bin/sh\necho started > '" + QFile::encodeName(markerPath()) + "'\n",
                                   "application/octet-stream");
    }

    // What the mirror answers for every installer address from now on.
    void setInstallerReply(const ScriptedReply& reply) { installerReply = reply; }

    ButtonTheme formButtonTheme;

private:
    ScriptedReply installerReply;
};
