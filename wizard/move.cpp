#include "move.h"

#include "ui_move.h"

#include <QMouseEvent>

Move::Move(QWidget* parent)
    : QWidget(parent)
    , ui(new Ui::Move)
    , pressPosition(0, 0)
{
    ui->setupUi(this);
}

Move::~Move() = default;

void Move::mousePressEvent(QMouseEvent* event)
{
    pressPosition = event->pos();
}

// The strip sits at the window's corner (no frame, no menu bar), so keeping the grabbed point under
// the cursor means placing the window at the cursor minus the press point.
void Move::mouseMoveEvent(QMouseEvent* event)
{
    parentWidget()->parentWidget()->move(event->globalPos() - pressPosition);
}
