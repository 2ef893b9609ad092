#pragma once

#include "wizarddriver.h"

#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class QMessageBox;

// Drives real wizard windows through every screen against an in-process loopback shop and saves
// one PNG per screen, named after the screen, into <output dir>/<edition>-<layout>/. A message
// box is saved over the window it belongs to, at the place Qt put it, with a one-pixel frame
// standing in for the window manager's, so every picture has the window's size.
//
// Nothing is installed on the way: installer downloads stall after their headers, the partner
// program only records its arguments, and payment pages are recorded instead of being opened.
// Needs a QApplication; the pictures show whatever fonts the application resolves.
class ScreenWalk : public QObject
{
    Q_OBJECT

public:
    explicit ScreenWalk(const QString& outputDir, QObject* parent = nullptr);

    // The folder the pictures of one edition and layout go to.
    QString screenDir(const QString& distributionKey, const QString& layout) const;

    // Walks every screen of the layout, one picture a step, each named by its step (the small
    // layout has only its welcome and special offer screens: its main button always downloads).
    // False at the first screen that cannot be reached or saved; error() then names it.
    bool walk(const QString& distributionKey, const QString& layout);

    QString error() const { return failure; }
    QStringList savedPictures() const { return saved; }

private:
    enum class PriceReply { Stalled, Good, Unavailable };

    // One picture: reach brings the wizard from the step before to the screen. A step with
    // openBox photographs the message box that call brings up over the screen instead.
    struct Step
    {
        QString screen;
        std::function<bool()> reach;
        std::function<void()> openBox;
    };

    QVector<Step> steps();
    bool open(PriceReply priceReply);
    bool reachPaymentMethods();
    void fillCardForm();
    bool shoot(const QString& screen);
    bool shootMessageBox(const QString& screen, const std::function<void()>& openBox);
    void refuseUnexpectedBox();
    QPixmap windowWithBox(QMessageBox* box) const;
    bool save(const QPixmap& picture, const QString& screen);
    bool fail(const QString& screen, const QString& why);

    QString outputDir;
    QString currentDir;
    QString edition;
    QString layout;
    WizardDriver driver;
    QStringList saved;
    QString failure;
    QString screenInProgress;
    bool boxExpected = false;
    bool ready = false;
};
