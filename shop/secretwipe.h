#pragma once

#include <QByteArray>
#include <QString>

// Card data is overwritten before its memory is given back, so that a later look at freed memory
// (a crash dump, a scan) does not find it. Each overwrites the whole allocation in place, past the
// current size too (a shortened text keeps its old tail there), and so also every copy that still
// shares it; then the value is emptied. Read-only data (a literal) is only emptied.
void wipe(QByteArray& bytes);
void wipe(QString& text);
