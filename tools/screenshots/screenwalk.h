#pragma once

#include "loopbackserver.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class MainWindow;
class QMessageBox;
class QWidget;

// Drives real wizard windows through every screen against an in-process loopback shop and saves
// one PNG per screen, named after the screen, into <output dir>/<edition>-<layout>/. A message
// box is saved over the window it belongs to, at the place Qt put it, with a one-pixel frame
// standing in for the window manager's, so every picture has the window's size.
//
// Nothing is installed on the way: installer downloads stall after their headers, the partner
// program only records its arguments, and payment pages are swallowed instead of being opened.
// Needs a QApplication; the pictures show whatever fonts the application resolves.
class ScreenWalk : public QObject
{
    Q_OBJECT

public:
    explicit ScreenWalk(const QString& outputDir, QObject* parent = nullptr);
    ~ScreenWalk() override;

    // The screens of one layout, sorted, as file names without ".png". The small layout
    // has only its welcome and special offer screens: its main button always downloads.
    static QStringList screenNames(const QString& layout);

    // The folder the pictures of one edition and layout go to.
    QString screenDir(const QString& distributionKey, const QString& layout) const;

    // Walks every screen of screenNames(layout). False at the first screen that cannot be
    // reached or saved; error() then names it.
    bool walk(const QString& distributionKey, const QString& layout);

    QString error() const { return failure; }
    QStringList savedPictures() const { return saved; }

public slots:
    // Stands in for the browser: the payment page and the offline installer open nowhere.
    void swallowUrl(const QUrl&) { }

private:
    bool walkBig();
    bool walkSmall();

    enum class PriceReply { Stalled, Good, Unavailable };

    bool open(PriceReply priceReply);
    void closeWindow();
    bool waitFor(const std::function<bool()>& condition, const QString& screen);
    bool click(const char* buttonName, const QString& screen);
    bool shoot(const QString& screen);
    bool shootMessageBox(const QString& screen, const std::function<void()>& trigger);
    void refuseUnexpectedBox();
    bool save(const QPixmap& picture, const QString& screen);
    bool fail(const QString& screen, const QString& why);
    bool reachContactForm();
    bool reachPaymentMethods();
    bool reachOrderComplete(const char* methodButton, const QString& screen);
    void type(const char* fieldName, const QString& text);
    QPixmap windowWithBox(QMessageBox* box) const;
    void setVariable(const char* name, const QByteArray& value);

    template<class T> T* widget(const char* name) const;

    QString outputDir;
    QString currentDir;
    QString edition;
    QString layout;
    LoopbackServer server;
    QTemporaryDir scratch;
    std::unique_ptr<MainWindow> window;
    QStringList saved;
    QString failure;
    QString screenInProgress;
    bool boxExpected = false;
    bool listening = false;
    QList<QPair<QByteArray, std::optional<QByteArray>>> savedEnvironment; // values before the walk
};
