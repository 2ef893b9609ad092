#pragma once

#include <QPoint>
#include <QWidget>

#include <memory>

class QMouseEvent;

namespace Ui {
class Move;
}

// The window has no system frame, so this strip along its top edge drags the whole window.
class Move : public QWidget
{
    Q_OBJECT

public:
    explicit Move(QWidget* parent = nullptr);
    ~Move() override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    const std::unique_ptr<Ui::Move> ui;
    QPoint pressPosition;
};
