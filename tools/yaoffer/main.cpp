// Stands in for the partner's offer program: shows which offers the person accepted and ends by
// itself. Nothing is downloaded or installed.

#include "standinvariables.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace {

constexpr int kCloseAfterMs = 8000;

int recordArguments(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QFile record(qEnvironmentVariable(kPartnerRecordVariable));
    if (!record.open(QIODevice::WriteOnly | QIODevice::Append))
        return 1;
    const QByteArray line = QCoreApplication::arguments().mid(1).join(QLatin1Char(' ')).toUtf8() + '\n';
    return record.write(line) == line.size() ? 0 : 1;
}

QString offerName(const QString& flag)
{
    if (flag == QLatin1String("/yakey1"))
        return QStringLiteral("Яндекс.Браузер");
    if (flag == QLatin1String("/yakey2"))
        return QStringLiteral("настройки быстрого доступа к поиску и сервисам Яндекса");
    if (flag == QLatin1String("/yakey3"))
        return QStringLiteral("расширения Яндекса для браузеров");
    if (flag == QLatin1String("/yakey4"))
        return QStringLiteral("Менеджер браузеров");
    return {};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kPartnerRecordVariable))
        return recordArguments(argc, argv);

    QApplication application(argc, argv);

    QStringList accepted;
    for (const QString& flag : QCoreApplication::arguments().mid(1)) {
        const QString name = offerName(flag);
        if (!name.isEmpty())
            accepted << QStringLiteral("• ") + name;
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Предложение Яндекса"));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(new QLabel(accepted.isEmpty()
                                     ? QStringLiteral("Вы ничего не выбрали.")
                                     : QStringLiteral("Вы выбрали:\n") + accepted.join(QLatin1Char('\n')),
                                 &window));
    auto* note = new QLabel(QStringLiteral("Это демонстрация: ничего не загружается и не устанавливается."), &window);
    note->setWordWrap(true);
    layout->addWidget(note);
    auto* closeButton = new QPushButton(QStringLiteral("Закрыть"), &window);
    layout->addWidget(closeButton, 0, Qt::AlignRight);
    QObject::connect(closeButton, &QPushButton::clicked, &window, &QWidget::close);
    QTimer::singleShot(kCloseAfterMs, &window, &QWidget::close);

    window.show();
    return application.exec();
}
