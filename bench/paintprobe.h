#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>

// Calls back once, right after the first paint pass of a window during which ready() holds.
// A paint pass (every widget of the window, then the backing store's flush) runs inside one
// event, so a zero timer started at its first paint event fires when the whole pass is done.
// It watches the application's events and changes nothing in the window.
class PaintProbe : public QObject
{
public:
    PaintProbe(QWidget* window, std::function<bool()> ready, std::function<void()> then)
        : window(window)
        , ready(std::move(ready))
        , then(std::move(then))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!fired && event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget*>(watched)->window() == window && ready()) {
            fired = true;
            QCoreApplication::instance()->removeEventFilter(this);
            QTimer::singleShot(0, this, then);
        }
        return false;
    }

private:
    QWidget* window;
    std::function<bool()> ready;
    std::function<void()> then;
    bool fired = false;
};

// One line to the bench driver, which timestamps it as it arrives.
inline void reportLine(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}
