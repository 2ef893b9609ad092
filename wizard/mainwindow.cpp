#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "buttonthemes.h"
#include "cardcontext.h"
#include "cardentry.h"
#include "contactform.h"
#include "distributionprofile.h"
#include "httprequestworker.h"
#include "installer.h"
#include "installerdownload.h"
#include "orderreply.h"
#include "pageview.h"
#include "partneroffer.h"
#include "paymentbuttons.h"
#include "paymentmethods.h"
#include "shopqueries.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDebug>
#include <QDesktopServices>
#include <QMessageBox>
#include <QMovie>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QRegExpValidator>
#include <QUrl>

#include <initializer_list>

namespace {

void shiftBy(QWidget* widget, int offset)
{
    const QRect geometry = widget->geometry();
    widget->setGeometry(geometry.x() + offset, geometry.y() + offset, geometry.width(), geometry.height());
}

void raiseAndShow(QWidget* widget)
{
    widget->raise();
    widget->show();
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : MainWindow(Edition::builtIn(), Platform::current(), parent)
{
}

MainWindow::MainWindow(const Edition& wizardEdition, const Platform& machine, QWidget* parent)
    : QMainWindow(parent)
    , ui(new Ui::MainWindow)
    , distributionKey(wizardEdition.distributionKey)
    , layout(wizardEdition.layout)
    , signatureSalt(shopSignatureSalt())
    , orderUrl(shopOrderUrl(wizardEdition.shopHost))
    , priceUrl(shopPriceUrl(wizardEdition.shopHost))
    , hitsNetwork(new QNetworkAccessManager(this))
    , edition(wizardEdition)
    , platform(machine)
    , cardLibrary(machine.cardLibraryFileName)
{
    // A home user behind a proxy expects the wizard to use it like the browser does.
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    ui->setupUi(this);
    defaultButtonTheme = { ui->noGoPV->styleSheet(), ui->offButtonBg_2->styleSheet(), ui->nextPushButton->styleSheet(),
                           ui->goButtonBg->styleSheet() };

    setDistributiv();
    hideAllWidgets(ui);
    setValidators(ui);
    hideErrors(ui);

    // The form's year list ("16" to "25") has run out: a card can only be paid with an expiry from
    // this year on, so the list starts at the current year. Nothing is chosen at first.
    ui->cardYearComboBox->clear();
    ui->cardYearComboBox->addItems(cardExpiryYears(QDate::currentDate()));
    ui->cardYearComboBox->setCurrentIndex(-1);

    // Presses on the payment pictures reach the buttons beneath; presses on the product name reach
    // the strip, so the window can be dragged there too.
    for (QWidget* passThrough :
         std::initializer_list<QWidget*> { ui->bkLabel, ui->yanLabel, ui->sberLabel, ui->qiwiLabel, ui->smsLabel,
                                           ui->ppLabel, ui->zavixLogoLabel, ui->aboutLabel })
        passThrough->setAttribute(Qt::WA_TransparentForMouseEvents);
    QWidget::setTabOrder(ui->firstNameEdit, ui->lastNameEdit);

    ui->zavixLogoLabel->setText(productNameWithoutBrand(productName));
    if (layout == QLatin1String("big")) {
        ui->aboutLabel->setText(QStringLiteral("Вас приветствует мастер установки ") + productName
                                + QStringLiteral(".<br/>Я помогу установить антивирусную защиту на ваш компьютер."));
        ui->banner->setStyleSheet(QStringLiteral("border-image: url(:/zavix/dist/") + bannerName
                                  + QStringLiteral(".png) 0 0 0 0 stretch stretch;\nbackground-color: none;"));
    }

    auto* spinner = new QMovie(QStringLiteral(":/zavix/dist/468.gif"), QByteArray(), this);
    ui->processLabel->setMovie(spinner);
    spinner->start();

    HttpRequestParams priceQuery(priceQueryUrl(priceUrl, productCode, signatureSalt), QStringLiteral("GET"));
    priceQuery.timeoutMs = edition.priceQueryTimeoutMs;
    sendRequest(priceQuery, &MainWindow::handle_result);
    clientId = makeClientId();
    googleAnaliticsSend(QStringLiteral("/screen-1"), QStringLiteral("Приветствие"));
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::setDistributiv()
{
    const DistributionProfile profile = distributionProfile(distributionKey, layout, edition.mirrorHost);
    productCode = profile.productCode;
    productName = profile.displayName;
    price = profile.price;
    orderTitle = profile.orderTitle;
    installerUrl64 = profile.installerUrl64;
    installerUrl32 = profile.installerUrl32;
    trackingId = profile.trackingId;
    campaignSource = profile.campaignSource;
    bannerName = profile.bannerName;
}

QString MainWindow::productDisplayName() const
{
    return productName;
}

void MainWindow::googleAnaliticsSend(QString pagePath, QString pageTitle)
{
    const QString url
        = pageViewUrl({ edition.analyticsHost, trackingId, campaignSource, clientId }, pagePath, pageTitle);
    qDebug() << url;
    sendHit(url);
}

void MainWindow::on_nextPushButton_pressed()
{
    shiftBy(ui->nextPushButton, 1);
}

void MainWindow::on_nextPushButton_released()
{
    shiftBy(ui->nextPushButton, -1);
}

void MainWindow::on_closeButton_clicked()
{
    close();
}

void MainWindow::on_hideButton_clicked()
{
    showMinimized();
}

void MainWindow::on_nextPushButton_clicked()
{
    ui->smallFirstStepWidget->hide();
    ui->zavixBGLabelImage_2->hide();

    if (layout == QLatin1String("small")) {
        step = 1;
        on_noGoPV_clicked();
        return;
    }

    // Compared as unsigned, so the partner offer's -1 falls through to "nothing".
    switch (static_cast<unsigned>(step)) {
    case 0:
        startDownloadZavixInstaller();
        break;
    case 1:
        stepWait();
        step1GO();
        break;
    case 2:
        stepWait();
        step2GO();
        break;
    case 3:
        stepWait();
        step3GO();
        break;
    case 4:
        stepWait();
        step4GO();
        break;
    case 5:
        stepWait();
        step5GO();
        break;
    default:
        break;
    }
}

void MainWindow::handle_result(HttpRequestWorker* worker)
{
    if (worker->networkError != QNetworkReply::NoError || platform.windowsXpOrOlder) {
        qDebug() << "price query failed:" << worker->errorText;
        showErrorScreen(true);
        return;
    }

    ui->testWidget->hide();
    ui->secondStepWidget->show();
    if (layout == QLatin1String("small")) {
        ui->smallFirstStepWidget->show();
        ui->zavixBGLabelImage_2->show();
        ui->titleLabel->setText(QStringLiteral("Установить ") + productName);
        ui->aboutLabel->setText(
            QStringLiteral("<b>Комплексная безопасность в интернете</b><br/><br/><br/>Вас приветствует мастер "
                           "установки антивирусных решений ZAVIX ORB77.<br/><br/>Благодарим вас за выбор наших "
                           "продуктов, обеспечивающих высокую<br/>защиту вашего компьютера.<br/><br/><br/>Для того, "
                           "чтобы приступить к установке, нажмите Продолжить."));
    } else if (layout == QLatin1String("big")) {
        ui->smallFirstStepWidget->show();
        ui->zavixBGLabelImage_2->show();
        ui->nextPushButton->setText(QStringLiteral("Я уже купил лицензию"));
        ui->noGoPV->setText(QStringLiteral("Установить пробную версию"));
        ui->nextPushButton->show();
        ui->noGoPV->show();
    }
    welcomeTitle = ui->titleLabel->text();
    welcomeText = ui->aboutLabel->text();
}

void MainWindow::create_order_handle_result(HttpRequestWorker* worker)
{
    const OrderReply reply = parseOrderReply(worker->replyBody);

    if (worker->networkError != QNetworkReply::NoError) {
        // Qt's error text quotes the address, and with it the buyer's contacts.
        qDebug() << "order creation failed:" << worker->networkError;
        showErrorScreen(false);
        return;
    }

    if (paySystem == QLatin1String("sms")) {
        startDownloadZavixInstaller();
        return;
    }

    // Without an order number there is nothing to pay: telling the buyer to pay order 0 would
    // report a failure as success.
    if (!reply.hasOrder()) {
        qDebug() << "order reply names no order";
        showErrorScreen(false);
        return;
    }

    ui->titleLabel->setText(QStringLiteral("Вы успешно оформили заказ"));
    ui->aboutLabel->setText(orderSummaryText(reply.orderId, price));
    ui->smallLabel->hide();
    ui->noGoPV->hide();
    ui->offButtonBg_2->hide();

    const PaymentButton& method = paymentButton(paySystem);
    QWidget* picture = ui->sberLabel;
    if (method.methodKey == paySystem) {
        if (auto* methodPicture = findChild<QWidget*>(method.pictureName))
            picture = methodPicture;
    }
    ui->psLabel->setStyleSheet(picture->styleSheet());
    ui->psNameLabel->setText(ui->psName->text());
    ui->orderCompLabel->setText(orderInstructions(paySystem, edition.supportPhone, edition.supportEmail));
    ui->nextPushButton->setText(QStringLiteral("Оплатить"));
    paymentPageUrl = reply.paymentUrl;
    stepUp();
    stepUp();
    raiseAndShow(ui->completeOrderWidget);
    googleAnaliticsSend(QStringLiteral("/screen-7"), QStringLiteral("Thank you page"));
}

void MainWindow::hideAllWidgets(Ui::MainWindow* form)
{
    form->errorStepWidget->hide();
    form->secondStepWidget->hide();
    form->smallFirstStepWidget->hide();
    form->zavixBGLabelImage_2->hide();
    form->bannerWidget->hide();
}

void MainWindow::setValidators(Ui::MainWindow* form)
{
    auto* emailValidator = new QRegExpValidator(QRegExp(emailPattern(), Qt::CaseInsensitive, QRegExp::RegExp), this);
    form->emailEdit->setValidator(emailValidator);

    auto* nameValidator = new QRegExpValidator(QRegExp(namePattern(), Qt::CaseInsensitive, QRegExp::RegExp), this);
    form->firstNameEdit->setValidator(nameValidator);
    form->lastNameEdit->setValidator(nameValidator);
}

void MainWindow::hideErrors(Ui::MainWindow* form)
{
    form->emailErrorLabel->hide();
    form->phoneErrorLabel->hide();
    form->fnErrorlabel->hide();
    form->lnErrorLabel->hide();
    form->phonePayErrorLabel->hide();
    form->progressWidget->hide();
}

void MainWindow::step1GO()
{
    applyButtonTheme(defaultButtonTheme);

    ui->yandexWidget->hide();
    ui->firstStepWidget->show();
    ui->bannerWidget->hide();

    ui->nextPushButton->setText(QStringLiteral("Оформить заказ"));
    ui->titleLabel->setText(QStringLiteral("Оформление заказа"));
    ui->aboutLabel->setText(orderOfferText());

    googleAnaliticsSend(QStringLiteral("/screen-4"), QStringLiteral("Ввод контактов"));

    hideErrors(ui);
    for (QLineEdit* field : { ui->emailEdit, ui->firstNameEdit, ui->lastNameEdit, ui->phoneEdit })
        setGoodStyle(field);

    if (contactFormPending) {
        contactFormPending = false;
        stepNoChange();
        return;
    }

    const QList<QPair<QLineEdit*, QLabel*>> checks = { { ui->emailEdit, ui->emailErrorLabel },
                                                       { ui->phoneEdit, ui->phoneErrorLabel },
                                                       { ui->lastNameEdit, ui->lnErrorLabel },
                                                       { ui->firstNameEdit, ui->fnErrorlabel } };
    bool allAcceptable = true;
    for (const auto& check : checks) {
        if (!check.first->hasAcceptableInput()) {
            setErrorStyle(check.first);
            check.second->show();
            allAcceptable = false;
        }
    }
    if (!allAcceptable) {
        stepNoChange();
        return;
    }

    const QString lead = leadUrl(edition.leadsHost, ui->firstNameEdit->text(), ui->lastNameEdit->text(),
                                 ui->emailEdit->text(), ui->phoneEdit->text(), clientId);
    // Debug output is readable by other programs: it says that a lead went out, not what it held.
    qDebug() << "lead sent";
    sendHit(lead);

    ui->smallLabel->hide();
    phoneDigits += decimalDigits(ui->phoneEdit->text());
    customerEmail = ui->emailEdit->text();
    customerName = ui->firstNameEdit->text() + QLatin1Char(' ') + ui->lastNameEdit->text();
    shortPhone = phoneDigits.mid(1);
    stepUp();
    step2GO();
}

void MainWindow::step2GO()
{
    raiseAndShow(ui->payMethodWidget);
    ui->titleLabel->setText(QStringLiteral("Выбор способа оплаты"));
    ui->aboutLabel->setText(orderOfferText());
    ui->smallLabel->setText(QStringLiteral("Оплатите заказ одним из удобных для вас способов."));
    ui->smallLabel->show();
    googleAnaliticsSend(QStringLiteral("/screen-5"), QStringLiteral("Выбор способа оплаты"));
    ui->nextPushButton->setText(QStringLiteral("Перейти к оплате"));
    stepUp();
}

void MainWindow::step3GO()
{
    if (paySystem == QLatin1String("card")) {
        const bool prepared
            = cardLibrary.prepareContext(winId(), customerName.toLatin1(), phoneDigits.toLatin1(),
                                         customerEmail.toLatin1(), productCode.toLatin1(), cardContextBuffer);
        if (!prepared) {
            showPaymentWarning();
            stepNoChange();
            return;
        }
        const CardContextPieces pieces = splitCardContext(cardContextBuffer);
        cardContext1 = pieces.first;
        cardContext2 = pieces.second;
        cardContext3 = pieces.third;

        ui->nextPushButton->setText(QStringLiteral("Оплатить"));
        raiseAndShow(ui->cardWidget);
        googleAnaliticsSend(QStringLiteral("/screen-6"), QStringLiteral("Оплата"));
        stepUp();
    } else if (paySystem == QLatin1String("sms")) {
        ui->nextPushButton->setText(QStringLiteral("Оплатить заказ"));
        raiseAndShow(ui->payMethodSms);
        googleAnaliticsSend(QStringLiteral("/screen-6"), QStringLiteral("Оплата"));
        stepUp();
    } else {
        createOrder(shortPhone);
    }
}

void MainWindow::step4GO()
{
    if (paySystem == QLatin1String("card")) {
        try {
            const QByteArray expiry
                = cardExpiry(ui->cardYearComboBox->currentText(), ui->cardMonthComboBox->currentText()).toUtf8();
            const std::optional<int> result
                = payWithTypedCard(ui->cardNumber, ui->cardHolder, ui->cardCVC,
                                   [&](const QByteArray& number, const QByteArray& holder, const QByteArray& cvc) {
                                       return cardLibrary.pay(winId(), number, expiry, holder, cvc, cardContext1,
                                                              cardContext3, cardContext2);
                                   });
            qDebug() << "card payment result:" << (result ? *result : -1);
            if (result && *result == 0) {
                googleAnaliticsSend(QStringLiteral("/screen-7"), QStringLiteral("Thank you page"));
                startDownloadZavixInstaller();
                return;
            }
            showPaymentWarning();
            stepNoChange();
        } catch (...) {
            qDebug() << "Ошика! :)";
        }
        return;
    }

    if (!ui->phoneEditSms->hasAcceptableInput()) {
        setErrorStyle(ui->phoneEditSms);
        ui->phonePayErrorLabel->show();
        stepNoChange();
        return;
    }
    createOrder(decimalDigits(ui->phoneEditSms->text()).mid(1));
}

void MainWindow::step5GO()
{
    // The address comes from the shop's reply: only a web page is handed to the system, never a
    // local file or another program's scheme. It may carry the buyer's data, so only its host is
    // written out.
    const QUrl page(paymentPageUrl, QUrl::TolerantMode);
    qDebug() << "payment page on" << page.host();
    if (page.scheme() == QLatin1String("http") || page.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(page);
    startDownloadZavixInstaller();
    stepUp();
}

void MainWindow::stepUp()
{
    ++step;
    ui->nextPushButton->setEnabled(true);
    ui->noGoPV->setEnabled(true);
}

void MainWindow::stepWait()
{
    ui->nextPushButton->setEnabled(false);
    ui->noGoPV->setEnabled(false);
}

void MainWindow::stepNoChange()
{
    ui->nextPushButton->setEnabled(true);
    ui->noGoPV->setEnabled(true);
}

void MainWindow::showInstallButton()
{
    ui->nextPushButton->show();
    ui->goButtonBg->show();
}

void MainWindow::downloadZavixInstaller()
{
    const InstallerDownloadResult& result = installerDownload->result();
    if (!result.ok) {
        showDownloadFailure(result.failure);
        return;
    }
    if (!startInstaller(result.path)) {
        installerDownload->discard();
        showDownloadFailure(QStringLiteral("it did not start"));
        return;
    }
    installerDownload->keep();
    QCoreApplication::quit();
}

void MainWindow::downloadZavixInstallerProgress(qint64 bytesReceived, qint64 bytesTotal)
{
    ui->progressBar_2->setMaximum(static_cast<int>(bytesTotal));
    ui->progressBar_2->setValue(static_cast<int>(bytesReceived));
    ui->progressBar_2->show();
    const int percent = downloadPercent(bytesReceived, bytesTotal);
    if (percent >= 0)
        ui->progressLabel->setText(QString::number(percent) + QStringLiteral(" %"));
}

void MainWindow::startDownloadZavixInstaller()
{
    if (installerDownload)
        return;

    if (partnerOfferShown) {
        startPartnerProgram(QCoreApplication::applicationDirPath(),
                            partnerArguments(ui->yakey1->isChecked(), ui->yakey2->isChecked(), ui->yakey3->isChecked(),
                                             ui->yakey4->isChecked()));
    }

    ui->titleLabel->setText(QStringLiteral("Спасибо, что выбрали ZAVIX!"));
    ui->aboutLabel->setText(
        QStringLiteral("Сейчас мы загружаем необходимые файлы.<br/>Установка начнётся автоматически."));
    for (QWidget* widget :
         std::initializer_list<QWidget*> { ui->smallLabel, ui->noGoPV, ui->offButtonBg_2, ui->nextPushButton,
                                           ui->goButtonBg, ui->closeButton, ui->hideButton })
        widget->hide();
    raiseAndShow(ui->progressWidget);

    InstallerDownloadOptions options;
    options.stallTimeoutMs = edition.downloadStallTimeoutMs;
    options.minBytesPerSecond = edition.downloadMinBytesPerSecond;
    options.minRatePeriodMs = edition.downloadMinRatePeriodMs;
    options.signatureTimeoutMs = edition.signatureTimeoutMs;
    options.resumeDelaysMs = edition.downloadResumeDelaysMs;
    options.maxBytes = edition.installerMaxBytes;
    options.redirectHosts = edition.mirrorRedirectHosts;
    options.publicKey = edition.installerPublicKey;
    options.notBefore = edition.installerNotBefore;
    options.signingTimeRecord = platform.signingTimeRecordPath;
    installerDownload = new InstallerDownload(
        installerUrl(platform.processorArchitecture, installerUrl64, installerUrl32), options, this);
    connect(installerDownload, &InstallerDownload::progress, this, &MainWindow::downloadZavixInstallerProgress);
    connect(installerDownload, &InstallerDownload::finished, this, &MainWindow::downloadZavixInstaller);
    installerDownload->start();
}

void MainWindow::setErrorStyle(QLineEdit* element)
{
    element->setStyleSheet(errorFieldStyle());
}

void MainWindow::setGoodStyle(QLineEdit* element)
{
    element->setStyleSheet(goodFieldStyle());
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        this, windowTitle(), tr("Это действие приведёт к закрытию мастера установки.\nДействительно выполнить его?\n"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        event->accept();
    else
        event->ignore();
}

void MainWindow::on_offPushButton_pressed()
{
    shiftBy(ui->offPushButton, 1);
}

void MainWindow::on_offPushButton_released()
{
    shiftBy(ui->offPushButton, -1);
}

void MainWindow::on_offPushButton_clicked()
{
    QDesktopServices::openUrl(installerUrl(platform.processorArchitecture, installerUrl64, installerUrl32));
}

void MainWindow::on_noGoPV_clicked()
{
    qDebug() << "step" << step;
    ui->smallFirstStepWidget->hide();
    ui->zavixBGLabelImage_2->hide();

    if (step == 0) {
        ui->titleLabel->setText(QStringLiteral("ZAVIX рекомендует Яндекс"));
        ui->aboutLabel->setText(
            QStringLiteral("Попробуйте бесплатные решения Яндекс\nдля комфортной работы в интернет."));
        ui->smallLabel->hide();
        raiseAndShow(ui->yandexWidget);
        ui->nextPushButton->hide();
        ui->goButtonBg->hide();
        ui->noGoPV->move(30, 400);
        ui->offButtonBg_2->move(32, 402);
        ui->noGoPV->show();
        ui->offButtonBg_2->show();
        partnerOfferShown = true;
        step = -1;
        googleAnaliticsSend(QStringLiteral("/screen-2"), QStringLiteral("ZAVIX рекомендует Яндекс"));
    } else if (step == -1) {
        step = 1;
        ui->titleLabel->setText(QString());
        ui->aboutLabel->setText(QString());
        ui->smallLabel->hide();
        raiseAndShow(ui->bannerWidget);
        ui->noGoPV->move(240, 400);
        ui->offButtonBg_2->move(242, 402);
        applyButtonTheme(offerButtonTheme());
        for (QWidget* widget :
             std::initializer_list<QWidget*> { ui->offButtonBg_2, ui->noGoPV, ui->goButtonBg, ui->nextPushButton })
            raiseAndShow(widget);
        ui->nextPushButton->setText(QStringLiteral("Купить сейчас со скидкой"));
        googleAnaliticsSend(QStringLiteral("/screen-3"), QStringLiteral("Специальное предложение"));
    } else {
        ui->bannerWidget->hide();
        startDownloadZavixInstaller();
    }
}

void MainWindow::on_noGoPV_pressed()
{
    shiftBy(ui->noGoPV, 1);
}

void MainWindow::on_noGoPV_released()
{
    shiftBy(ui->noGoPV, -1);
}

void MainWindow::on_pmCardPB_clicked()
{
    choosePaymentMethod(QStringLiteral("card"));
}

void MainWindow::setAllButtonPayStyle()
{
    for (const PaymentButton& method : paymentButtons()) {
        if (auto* button = findChild<QPushButton*>(method.buttonName))
            button->setStyleSheet(plainPaymentButtonStyle());
    }
}

void MainWindow::on_pmQiwiPB_clicked()
{
    choosePaymentMethod(QStringLiteral("qiwi"));
}

void MainWindow::on_pmPayPalPB_clicked()
{
    choosePaymentMethod(QStringLiteral("paypal"));
}

void MainWindow::on_pmSmsPB_clicked()
{
    choosePaymentMethod(QStringLiteral("sms"));
}

void MainWindow::on_pmSberPB_clicked()
{
    choosePaymentMethod(QStringLiteral("sber"));
}

void MainWindow::on_pmYadPB_clicked()
{
    choosePaymentMethod(QStringLiteral("yandexmoney"));
}

void MainWindow::on_cardNumber_cursorPositionChanged(int, int)
{
    ui->cardNumber->setCursorPosition(ui->cardNumber->text().size());
}

void MainWindow::on_cardCVC_cursorPositionChanged(int, int)
{
    ui->cardCVC->setCursorPosition(ui->cardCVC->text().size());
}

void MainWindow::on_phoneEdit_cursorPositionChanged(int, int)
{
    if (ui->phoneEdit->text().size() == kEmptyPhoneMaskLength)
        ui->phoneEdit->setCursorPosition(kFirstPhoneDigitPosition);
}

void MainWindow::on_phoneEditSms_cursorPositionChanged(int, int)
{
    if (ui->phoneEditSms->text().size() == kEmptyPhoneMaskLength)
        ui->phoneEditSms->setCursorPosition(kFirstPhoneDigitPosition);
}

void MainWindow::sendRequest(const HttpRequestParams& params, void (MainWindow::*onFinished)(HttpRequestWorker*))
{
    auto* worker = new HttpRequestWorker(this);
    connect(worker, &HttpRequestWorker::on_execution_finished, this, onFinished);
    connect(worker, &HttpRequestWorker::on_execution_finished, worker, &QObject::deleteLater);
    HttpRequestParams sent = params;
    worker->send(sent);
}

void MainWindow::sendHit(const QString& url)
{
    auto* worker = new HttpRequestWorker(hitsNetwork, this);
    connect(worker, &HttpRequestWorker::on_execution_finished, worker, &QObject::deleteLater);
    HttpRequestParams params(url, QStringLiteral("GET"));
    params.timeoutMs = edition.hitTimeoutMs;
    // A lead or page view counted twice is as wrong as an order made twice.
    params.sendAtMostOnce = true;
    worker->send(params);
}

void MainWindow::createOrder(const QString& phone)
{
    const QString url
        = orderQueryUrl(orderUrl, { customerEmail, customerName, paySystem, phone, productCode }, signatureSalt);
    qDebug() << "order sent, payment by" << paySystem;
    HttpRequestParams order(url, QStringLiteral("GET"));
    // One press, one order: the shop must never see this request twice.
    order.sendAtMostOnce = true;
    // Given up while it may still be making the order, the buyer could press again and make a
    // second one: only a shop that has gone silent, or one slow beyond reason, ends the wait.
    order.idleTimeoutMs = edition.orderQueryIdleMs;
    order.timeoutMs = edition.orderQueryTimeoutMs;
    sendRequest(order, &MainWindow::create_order_handle_result);
}

void MainWindow::showErrorScreen(bool withWindowButtons)
{
    if (withWindowButtons) {
        ui->closeButton->show();
        ui->hideButton->show();
    }
    ui->aboutLabel_5->setText(ui->aboutLabel->text());
    ui->titleLabel_5->setText(ui->titleLabel->text());
    raiseAndShow(ui->errorStepWidget);
}

void MainWindow::showDownloadFailure(const QString& why)
{
    qDebug() << "installer download failed:" << why;
    ui->titleLabel->setText(welcomeTitle);
    ui->aboutLabel->setText(welcomeText);
    showErrorScreen(true);
}

void MainWindow::showPaymentWarning()
{
    QMessageBox::warning(this, windowTitle(),
                         tr("Во время оплаты произошла ошибка!\nПроверьте данные карты, или попробуйте позже.\n"),
                         QMessageBox::Ok, QMessageBox::NoButton);
}

void MainWindow::choosePaymentMethod(const QString& key)
{
    const PaymentMethod& method = paymentMethod(key);
    setAllButtonPayStyle();
    if (auto* button = findChild<QPushButton*>(paymentButton(method.key).buttonName))
        button->setStyleSheet(chosenPaymentButtonStyle());
    paySystem = method.key;
    ui->psName->setText(method.name);
    ui->psText->setText(method.description);
}

void MainWindow::applyButtonTheme(const ButtonTheme& theme)
{
    ui->noGoPV->setStyleSheet(theme.trialButton);
    ui->offButtonBg_2->setStyleSheet(theme.trialShadow);
    ui->nextPushButton->setStyleSheet(theme.nextButton);
    ui->goButtonBg->setStyleSheet(theme.nextShadow);
}

QString MainWindow::orderOfferText() const
{
    return QStringLiteral("Ваш заказ <b>") + orderTitle
        + QStringLiteral("</b><br/>Специальная цена со скидкой 20%: <b>") + price + QStringLiteral(" руб.</b>");
}
