#pragma once

#include "buttonthemes.h"
#include "cardlibrary.h"
#include "edition.h"
#include "platform.h"

#include <QMainWindow>
#include <QString>

class HttpRequestWorker;
struct HttpRequestParams;
class InstallerDownload;
class QCloseEvent;
class QLineEdit;
class QNetworkAccessManager;

namespace Ui {
class MainWindow;
}

// The wizard: one frameless window whose screens are panels raised over each other. The step
// counter tells the main button what comes next; the rules behind each step live in shop/, net/,
// telemetry/ and install/.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    MainWindow(const Edition& edition, const Platform& platform, QWidget* parent = nullptr);
    ~MainWindow() override;

    QString productDisplayName() const;
    int stepCounter() const { return step; }
    QString runClientId() const { return clientId; }
    QString chosenPaySystem() const { return paySystem; }
    QString orderPaymentPageUrl() const { return paymentPageUrl; }

public slots:
    void setDistributiv();

private slots:
    void googleAnaliticsSend(QString pagePath, QString pageTitle);
    void on_nextPushButton_pressed();
    void on_nextPushButton_released();
    void on_closeButton_clicked();
    void on_hideButton_clicked();
    void on_nextPushButton_clicked();
    void handle_result(HttpRequestWorker* worker);
    void create_order_handle_result(HttpRequestWorker* worker);
    void hideAllWidgets(Ui::MainWindow* ui);
    void setValidators(Ui::MainWindow* ui);
    void hideErrors(Ui::MainWindow* ui);
    void step1GO();
    void step2GO();
    void step3GO();
    void step4GO();
    void step5GO();
    void stepUp();
    void stepWait();
    void stepNoChange();
    void showInstallButton();
    void downloadZavixInstaller();
    void downloadZavixInstallerProgress(qint64 bytesReceived, qint64 bytesTotal);
    void startDownloadZavixInstaller();
    void setErrorStyle(QLineEdit* element);
    void setGoodStyle(QLineEdit* element);
    void closeEvent(QCloseEvent* event) override;
    void on_offPushButton_pressed();
    void on_offPushButton_released();
    void on_offPushButton_clicked();
    void on_noGoPV_clicked();
    void on_noGoPV_pressed();
    void on_noGoPV_released();
    void on_pmCardPB_clicked();
    void setAllButtonPayStyle();
    void on_pmQiwiPB_clicked();
    void on_pmPayPalPB_clicked();
    void on_pmSmsPB_clicked();
    void on_pmSberPB_clicked();
    void on_pmYadPB_clicked();
    void on_cardNumber_cursorPositionChanged(int oldPosition, int newPosition);
    void on_cardCVC_cursorPositionChanged(int oldPosition, int newPosition);
    void on_phoneEdit_cursorPositionChanged(int oldPosition, int newPosition);
    void on_phoneEditSms_cursorPositionChanged(int oldPosition, int newPosition);

private:
    void sendRequest(const HttpRequestParams& params, void (MainWindow::*onFinished)(HttpRequestWorker*));
    // A lead or a page view: nobody reads the answer.
    void sendHit(const QString& url);
    void createOrder(const QString& phone);
    void showErrorScreen(bool withWindowButtons);
    void showDownloadFailure(const QString& why);
    void showPaymentWarning();
    void choosePaymentMethod(const QString& key);
    void applyButtonTheme(const ButtonTheme& theme);
    QString orderOfferText() const;

    QString productName;
    Ui::MainWindow* ui;
    int step = 0;
    char* cardContext1 = nullptr;
    char* cardContext2 = nullptr;
    char* cardContext3 = nullptr;
    char cardContextBuffer[CardLibrary::kContextSize] = {};
    QString paySystem = QStringLiteral("card");
    QString paymentPageUrl;
    QString distributionKey;
    QString layout;
    QString productCode;
    QString price;
    QString orderTitle;
    QString installerUrl64;
    QString installerUrl32;
    QString trackingId;
    QString campaignSource;
    QString bannerName;
    QString signatureSalt;
    QString orderUrl;
    QString priceUrl;
    QString phoneDigits;
    QString shortPhone;
    QString customerEmail;
    QString customerName;
    bool partnerOfferShown = false;
    bool contactFormPending = true;
    InstallerDownload* installerDownload = nullptr;
    // Leads and page views go out through one manager, so a run's hits share its connections.
    QNetworkAccessManager* hitsNetwork;
    QString welcomeTitle;
    QString welcomeText;
    QString clientId;

    Edition edition;
    Platform platform;
    CardLibrary cardLibrary;
    ButtonTheme defaultButtonTheme;
};
