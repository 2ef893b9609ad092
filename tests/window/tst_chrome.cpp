#include "wizardfixture.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QtTest>

class TestChrome : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void dragByTheStripMovesTheWindow_data();
    void dragByTheStripMovesTheWindow();
    void dragOnAStripButtonDoesNotMove();
    void heldButtonsShiftByOnePixel_data();
    void heldButtonsShiftByOnePixel();
    void closeAnsweredNoKeepsEverything();
    void closeAnsweredYesQuits();
    void closeOnTheDownloadScreenStillAsks();
    void minimiseButtonMinimises();

private:
    std::unique_ptr<WizardFixture> fixture;
};

void TestChrome::init()
{
    fixture = std::make_unique<WizardFixture>();
    fixture->open();
    QVERIFY(fixture->reachWelcome());
}

void TestChrome::cleanup()
{
    fixture.reset();
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

void TestChrome::dragByTheStripMovesTheWindow_data()
{
    QTest::addColumn<QPoint>("pressAt");
    QTest::addColumn<QPoint>("moveToGlobal");
    QTest::addColumn<QPoint>("expectedWindowPos");
    QTest::newRow("bare strip") << QPoint(100, 20) << QPoint(450, 260) << QPoint(350, 240);
    QTest::newRow("product name label") << QPoint(200, 25) << QPoint(520, 230) << QPoint(320, 205);
}

// The window sits at (300, 200); a press on the strip and a move with the button held carry the
// grabbed point along with the cursor.
void TestChrome::dragByTheStripMovesTheWindow()
{
    QFETCH(QPoint, pressAt);
    QFETCH(QPoint, moveToGlobal);
    QFETCH(QPoint, expectedWindowPos);

    MainWindow* window = fixture->window();
    window->move(300, 200);
    QTRY_COMPARE(window->pos(), QPoint(300, 200));
    auto* strip = fixture->widget<QWidget>("moveWidget");

    // Presses on the product name pass through the label to the strip beneath.
    QWidget* target = window->childAt(pressAt);
    QVERIFY(target);
    QCOMPARE(target, strip);

    QMouseEvent press(QEvent::MouseButtonPress, pressAt, strip->mapToGlobal(pressAt), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(strip, &press);
    QMouseEvent move(QEvent::MouseMove, strip->mapFromGlobal(moveToGlobal), moveToGlobal, Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(strip, &move);
    QCOMPARE(window->pos(), expectedWindowPos);
}

void TestChrome::dragOnAStripButtonDoesNotMove()
{
    MainWindow* window = fixture->window();
    auto* close = fixture->widget<QWidget>("closeButton");
    QCOMPARE(window->childAt(close->geometry().center()), close);
    const QPoint before = window->pos();
    QTest::mousePress(close, Qt::LeftButton, {}, QPoint(5, 5));
    QTest::mouseMove(close, QPoint(30, 30));
    QCOMPARE(window->pos(), before);
    QTest::mouseRelease(close, Qt::LeftButton, {}, QPoint(60, 60));
    QVERIFY(window->isVisible());
}

void TestChrome::heldButtonsShiftByOnePixel_data()
{
    QTest::addColumn<QByteArray>("buttonName");
    QTest::addColumn<QByteArray>("shadowName");
    QTest::newRow("main button") << QByteArray("nextPushButton") << QByteArray("goButtonBg");
    QTest::newRow("trial button") << QByteArray("noGoPV") << QByteArray("offButtonBg_2");
    QTest::newRow("offline installer button") << QByteArray("offPushButton") << QByteArray("offButtonBg");
}

void TestChrome::heldButtonsShiftByOnePixel()
{
    QFETCH(QByteArray, buttonName);
    QFETCH(QByteArray, shadowName);

    auto* button = fixture->widget<QPushButton>(buttonName.constData());
    const QRect rest = button->geometry();
    QCOMPARE(fixture->widget<QWidget>(shadowName.constData())->geometry(), rest.translated(2, 2));

    emit button->pressed();
    QCOMPARE(button->geometry(), rest.translated(1, 1));
    emit button->released();
    QCOMPARE(button->geometry(), rest);

    // A press dragged off and back on gives balanced pairs.
    for (int round = 0; round < 3; ++round) {
        emit button->pressed();
        emit button->released();
    }
    QCOMPARE(button->geometry(), rest);
}

void TestChrome::closeAnsweredNoKeepsEverything()
{
    MainWindow* window = fixture->window();
    QTest::mouseClick(fixture->widget<QPushButton>("noGoPV"), Qt::LeftButton);
    QCOMPARE(window->stepCounter(), -1);

    fixture->answerMessageBox(QMessageBox::No);
    QTest::mouseClick(fixture->widget<QPushButton>("closeButton"), Qt::LeftButton);
    QCOMPARE(fixture->messageBoxes(), 1);
    QCOMPARE(fixture->messageBoxTitle(), QStringLiteral("ZAVIX ORB77 Kestrix Family"));
    QCOMPARE(fixture->messageBoxText(),
             QStringLiteral("Это действие приведёт к закрытию мастера установки.\nДействительно выполнить его?\n"));
    QVERIFY(window->isVisible());
    QCOMPARE(window->stepCounter(), -1);
    QVERIFY(fixture->widget<QWidget>("yandexWidget")->isVisible());
}

void TestChrome::closeAnsweredYesQuits()
{
    fixture->answerMessageBox(QMessageBox::Yes);
    auto* close = fixture->widget<QPushButton>("closeButton");
    QTimer::singleShot(0, close, [close] { QTest::mouseClick(close, Qt::LeftButton); });
    QCOMPARE(WizardFixture::waitForQuit(), 0);
    QCOMPARE(fixture->messageBoxes(), 1);
    QVERIFY(!fixture->window()->isVisible());
}

void TestChrome::closeOnTheDownloadScreenStillAsks()
{
    ScriptedReply stalled = fixture->installerScript();
    stalled.fault = ScriptedReply::StallAfterHeaders;
    fixture->setInstallerReply(stalled);
    QTest::mouseClick(fixture->widget<QPushButton>("nextPushButton"), Qt::LeftButton);
    QVERIFY(fixture->widget<QWidget>("progressWidget")->isVisible());
    QVERIFY(!fixture->widget<QWidget>("closeButton")->isVisible());

    fixture->answerMessageBox(QMessageBox::No);
    QVERIFY(!fixture->window()->close());
    QCOMPARE(fixture->messageBoxes(), 1);
    QVERIFY(fixture->window()->isVisible());
}

void TestChrome::minimiseButtonMinimises()
{
    QTest::mouseClick(fixture->widget<QPushButton>("hideButton"), Qt::LeftButton);
    QTRY_VERIFY(fixture->window()->windowState().testFlag(Qt::WindowMinimized));
}

QTEST_MAIN(TestChrome)
#include "tst_chrome.moc"
