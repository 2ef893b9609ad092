#include "wizardfixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

const QString kErrorStyle = QStringLiteral("border: 2px solid #f19c97; background-color: rgb(255, 255, 255);");
const QString kGoodStyle = QStringLiteral("border: 2px solid #cbcbcb; background-color: rgb(255, 255, 255);");

struct ContactField
{
    const char* edit;
    const char* errorLabel;
    QString errorText;
};

const QList<ContactField>& contactFields()
{
    static const QList<ContactField> fields = {
        { "firstNameEdit", "fnErrorlabel", QStringLiteral("Введите корректное имя") },
        { "lastNameEdit", "lnErrorLabel", QStringLiteral("Введите корректную фамилию") },
        { "phoneEdit", "phoneErrorLabel", QStringLiteral("Введите корректный телефон") },
        { "emailEdit", "emailErrorLabel", QStringLiteral("Введите корректный адрес электронной почты") },
    };
    return fields;
}

} // namespace

class TestContactForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void fieldsTakeOnlyWhatTheyMayHold_data();
    void fieldsTakeOnlyWhatTheyMayHold();
    void firstPressShowsOnlyTheEmptyForm();
    void pressMarksEveryBadFieldFromACleanState_data();
    void pressMarksEveryBadFieldFromACleanState();
    void goodSubmitSendsOneLeadAndShowsPaymentMethods();
    void clickIntoEmptyPhoneLandsOnTheFirstDigit_data();
    void clickIntoEmptyPhoneLandsOnTheFirstDigit();

private:
    static QStringList sorted(QStringList list);
    QString pageViewTitle(const QString& path) const;
    void verifyMarks(const QStringList& badFields) const;

    std::unique_ptr<WizardFixture> fixture;
};

void TestContactForm::init()
{
    fixture = std::make_unique<WizardFixture>();
}

void TestContactForm::cleanup()
{
    fixture.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

QStringList TestContactForm::sorted(QStringList list)
{
    list.sort();
    return list;
}

QString TestContactForm::pageViewTitle(const QString& path) const
{
    for (const RecordedRequest& hit : fixture->pageViews()) {
        if (hit.query().queryItemValue(QStringLiteral("dp"), QUrl::FullyDecoded) == path)
            return hit.query().queryItemValue(QStringLiteral("dt"), QUrl::FullyDecoded);
    }
    return QString();
}

void TestContactForm::verifyMarks(const QStringList& badFields) const
{
    for (const ContactField& field : contactFields()) {
        const bool bad = badFields.contains(QLatin1String(field.edit));
        QCOMPARE(fixture->widget<QLineEdit>(field.edit)->styleSheet(), bad ? kErrorStyle : kGoodStyle);
        auto* label = fixture->widget<QLabel>(field.errorLabel);
        QVERIFY2(label->isVisible() == bad, field.errorLabel);
        QCOMPARE(label->text(), field.errorText);
    }
}

void TestContactForm::fieldsTakeOnlyWhatTheyMayHold_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("acceptable");

    const QByteArray first = "firstNameEdit";
    const QByteArray last = "lastNameEdit";
    const QByteArray email = "emailEdit";
    const QByteArray phone = "phoneEdit";

    QTest::newRow("hyphenated first name") << first << "Анна-Мария"
                                           << "Анна-Мария" << true;
    QTest::newRow("surname beginning with Ё") << last << "Ёлкина"
                                              << "Ёлкина" << true;
    QTest::newRow("Latin name with a space and a full stop inside") << first << "Mary J. Ann"
                                                                    << "Mary J. Ann" << true;
    QTest::newRow("trailing space") << first << "Иван "
                                    << "Иван " << false;
    QTest::newRow("trailing hyphen") << last << "Петров-"
                                     << "Петров-" << false;
    QTest::newRow("trailing full stop") << last << "Петров."
                                        << "Петров." << false;
    QTest::newRow("digits refused") << first << "Ив4ан2"
                                    << "Иван" << true;
    QTest::newRow("apostrophe refused") << last << "Д'Артаньян"
                                        << "ДАртаньян" << true;
    QTest::newRow("101st character refused")
        << first << QString(101, QChar(0x44F)) << QString(100, QChar(0x44F)) << true;

    QTest::newRow("final label of 2 letters") << email << "ivan@mail.ru"
                                              << "ivan@mail.ru" << true;
    QTest::newRow("final label of 6 letters") << email << "ivan.petrov+shop@mail.museum"
                                              << "ivan.petrov+shop@mail.museum" << true;
    QTest::newRow("final label of 7 letters") << email << "ivan@mail.abcdefg"
                                              << "ivan@mail.abcdefg" << false;
    QTest::newRow("no final label yet") << email << "ivan@mail"
                                        << "ivan@mail" << false;
    QTest::newRow("Cyrillic refused") << email << "ivanпетров@mail.ru"
                                      << "ivan@mail.ru" << true;
    QTest::newRow("space refused") << email << "ivan @mail.ru"
                                   << "ivan@mail.ru" << true;

    QTest::newRow("phone with 9 digits") << phone << "912345678"
                                         << "+7 (912) 345-67-8" << false;
    QTest::newRow("phone with 10 digits") << phone << "9123456789"
                                          << "+7 (912) 345-67-89" << true;
    QTest::newRow("letters refused in the phone") << phone << "91a23456b789"
                                                  << "+7 (912) 345-67-89" << true;
}

void TestContactForm::fieldsTakeOnlyWhatTheyMayHold()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, acceptable);

    QVERIFY(fixture->openAtContactForm());
    fixture->type(field.constData(), typed);
    auto* edit = fixture->widget<QLineEdit>(field.constData());
    QCOMPARE(edit->text(), shown);
    QCOMPARE(edit->hasAcceptableInput(), acceptable);
}

void TestContactForm::firstPressShowsOnlyTheEmptyForm()
{
    QVERIFY(fixture->openAtContactForm());

    QCOMPARE(fixture->window()->stepCounter(), 1);
    QVERIFY(fixture->panelOnTop("firstStepWidget"));
    QVERIFY(!fixture->widget<QWidget>("bannerWidget")->isVisible());
    QVERIFY(!fixture->widget<QWidget>("yandexWidget")->isVisible());
    QCOMPARE(fixture->widget<QLabel>("titleLabel")->text(), QStringLiteral("Оформление заказа"));
    QCOMPARE(fixture->widget<QLabel>("aboutLabel")->text(),
             QStringLiteral("Ваш заказ <b>ZAVIX ORB77 Kestrix Family на 1 год (3 ПК)</b><br/>Специальная цена со "
                            "скидкой 20%: <b>1560 руб.</b>"));
    auto* next = fixture->widget<QPushButton>("nextPushButton");
    auto* trial = fixture->widget<QPushButton>("noGoPV");
    QCOMPARE(next->text(), QStringLiteral("Оформить заказ"));
    QVERIFY(next->isEnabled());
    QVERIFY(trial->isEnabled());
    QCOMPARE(trial->pos(), QPoint(240, 400));

    // The banner's colours are gone: the buttons wear the form's own sheets again.
    const ButtonTheme form = fixture->formButtonTheme;
    QVERIFY(form.nextButton.contains(QLatin1String("#68b7df")));
    QVERIFY(form.trialButton.contains(QLatin1String("#c4c4c4")));
    QCOMPARE(form.nextShadow, QStringLiteral("background: #a6d2e7;"));
    QCOMPARE(form.trialShadow, QStringLiteral("background: #e1e1e1;"));
    const ButtonTheme now = fixture->currentButtonTheme();
    QCOMPARE(now.trialButton, form.trialButton);
    QCOMPARE(now.trialShadow, form.trialShadow);
    QCOMPARE(now.nextButton, form.nextButton);
    QCOMPARE(now.nextShadow, form.nextShadow);

    verifyMarks({});
    QVERIFY(!fixture->widget<QWidget>("phonePayErrorLabel")->isVisible());
    for (const ContactField& field : contactFields()) {
        auto* edit = fixture->widget<QLineEdit>(field.edit);
        QCOMPARE(edit->hasAcceptableInput(), false);
        QVERIFY(edit->text() == QLatin1String("+7 () --") || edit->text().isEmpty());
    }

    // Hits travel on parallel connections, so only their set is fixed, not their order.
    QTRY_COMPARE(sorted(fixture->pageViewPaths()),
                 (QStringList { QStringLiteral("/screen-1"), QStringLiteral("/screen-2"), QStringLiteral("/screen-3"),
                                QStringLiteral("/screen-4") }));
    QCOMPARE(pageViewTitle(QStringLiteral("/screen-4")), QStringLiteral("Ввод контактов"));
    QVERIFY(fixture->leads().isEmpty());
}

void TestContactForm::pressMarksEveryBadFieldFromACleanState_data()
{
    QTest::addColumn<QStringList>("fixedBeforeSecondPress");

    QTest::newRow("nothing fixed") << QStringList();
    QTest::newRow("first name and e-mail fixed")
        << QStringList { QStringLiteral("firstNameEdit"), QStringLiteral("emailEdit") };
    QTest::newRow("only the phone fixed") << QStringList { QStringLiteral("phoneEdit") };
    QTest::newRow("all but the last name fixed")
        << QStringList { QStringLiteral("firstNameEdit"), QStringLiteral("phoneEdit"), QStringLiteral("emailEdit") };
}

void TestContactForm::pressMarksEveryBadFieldFromACleanState()
{
    QFETCH(QStringList, fixedBeforeSecondPress);

    QVERIFY(fixture->openAtContactForm());
    const QStringList all { QStringLiteral("firstNameEdit"), QStringLiteral("lastNameEdit"),
                            QStringLiteral("phoneEdit"), QStringLiteral("emailEdit") };

    fixture->click("nextPushButton");
    verifyMarks(all);
    QCOMPARE(fixture->window()->stepCounter(), 1);
    QVERIFY(fixture->widget<QWidget>("nextPushButton")->isEnabled());
    QVERIFY(fixture->widget<QWidget>("noGoPV")->isEnabled());
    QVERIFY(fixture->panelOnTop("firstStepWidget"));
    QCOMPARE(fixture->widget<QPushButton>("nextPushButton")->text(), QStringLiteral("Оформить заказ"));
    QTRY_COMPARE(fixture->pageViewPaths().count(QStringLiteral("/screen-4")), 2);

    const QMap<QString, QString> goodValues { { QStringLiteral("firstNameEdit"), QStringLiteral("Иван") },
                                              { QStringLiteral("lastNameEdit"), QStringLiteral("Петров") },
                                              { QStringLiteral("phoneEdit"), QStringLiteral("9123456789") },
                                              { QStringLiteral("emailEdit"), QStringLiteral("ivan@example.com") } };
    for (const QString& name : fixedBeforeSecondPress)
        fixture->type(name.toLatin1().constData(), goodValues.value(name));
    // A half-typed last name stays bad whatever else was fixed.
    fixture->type("lastNameEdit", QStringLiteral("Петров-"));

    fixture->click("nextPushButton");
    QStringList stillBad;
    for (const QString& name : all) {
        if (!fixedBeforeSecondPress.contains(name))
            stillBad.append(name);
    }
    verifyMarks(stillBad);
    QCOMPARE(fixture->window()->stepCounter(), 1);
    QVERIFY(fixture->widget<QWidget>("nextPushButton")->isEnabled());
    QCOMPARE(fixture->widget<QLineEdit>("lastNameEdit")->text(), QStringLiteral("Петров-"));
    QTRY_COMPARE(fixture->pageViewPaths().count(QStringLiteral("/screen-4")), 3);
    QVERIFY(fixture->leads().isEmpty());
    QVERIFY(!fixture->pageViewPaths().contains(QStringLiteral("/screen-5")));
}

void TestContactForm::goodSubmitSendsOneLeadAndShowsPaymentMethods()
{
    QVERIFY(fixture->openAtContactForm());
    fixture->typeContacts({ QStringLiteral("Анна-Мария"), QStringLiteral("Ёлкина"),
                            QStringLiteral("anna.maria+shop@example.com"), QStringLiteral("9123456789") });
    fixture->click("nextPushButton");

    QCOMPARE(fixture->window()->stepCounter(), 3);
    QVERIFY(fixture->panelOnTop("payMethodWidget"));
    QCOMPARE(fixture->widget<QLabel>("titleLabel")->text(), QStringLiteral("Выбор способа оплаты"));
    QCOMPARE(fixture->widget<QPushButton>("nextPushButton")->text(), QStringLiteral("Перейти к оплате"));
    QCOMPARE(fixture->widget<QLabel>("smallLabel")->text(),
             QStringLiteral("Оплатите заказ одним из удобных для вас способов."));
    QVERIFY(fixture->widget<QWidget>("smallLabel")->isVisible());
    QVERIFY(fixture->widget<QWidget>("nextPushButton")->isEnabled());
    QVERIFY(fixture->widget<QWidget>("noGoPV")->isEnabled());
    verifyMarks({});

    QTRY_COMPARE(fixture->leads().size(), 1);
    const QList<QPair<QString, QString>> expected { { QStringLiteral("first_name"), QStringLiteral("Анна-Мария") },
                                                    { QStringLiteral("last_name"), QStringLiteral("Ёлкина") },
                                                    { QStringLiteral("email"),
                                                      QStringLiteral("anna.maria+shop@example.com") },
                                                    { QStringLiteral("phone"), QStringLiteral("+7 (912) 345-67-89") },
                                                    { QStringLiteral("id"), fixture->window()->runClientId() } };
    QCOMPARE(fixture->leads().first().query().queryItems(QUrl::FullyDecoded), expected);
    // Read as a shop form reads it, where an unencoded "+" would turn into a space.
    QCOMPARE(WizardFixture::formItems(fixture->leads().first()), expected);

    QTRY_COMPARE(
        sorted(fixture->pageViewPaths()),
        (QStringList { QStringLiteral("/screen-1"), QStringLiteral("/screen-2"), QStringLiteral("/screen-3"),
                       QStringLiteral("/screen-4"), QStringLiteral("/screen-4"), QStringLiteral("/screen-5") }));
    QCOMPARE(pageViewTitle(QStringLiteral("/screen-5")), QStringLiteral("Выбор способа оплаты"));
    QCOMPARE(fixture->leads().size(), 1);
}

void TestContactForm::clickIntoEmptyPhoneLandsOnTheFirstDigit_data()
{
    QTest::addColumn<double>("where");
    QTest::newRow("left edge") << 0.02;
    QTest::newRow("middle") << 0.5;
    QTest::newRow("right end") << 0.98;
}

void TestContactForm::clickIntoEmptyPhoneLandsOnTheFirstDigit()
{
    QFETCH(double, where);

    QVERIFY(fixture->openAtContactForm());
    auto* phone = fixture->widget<QLineEdit>("phoneEdit");
    QTest::mouseClick(phone, Qt::LeftButton, {}, QPoint(static_cast<int>(phone->width() * where), phone->height() / 2));
    QCOMPARE(phone->cursorPosition(), 4);
    phone->setCursorPosition(12);
    QCOMPARE(phone->cursorPosition(), 4);

    // Once a digit is in, the cursor goes where it is put.
    QTest::keyClick(phone, Qt::Key_9);
    phone->setCursorPosition(9);
    QCOMPARE(phone->cursorPosition(), 9);
}

QTEST_MAIN(TestContactForm)
#include "tst_contactform.moc"
