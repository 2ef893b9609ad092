#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Stands in for the desktop's browser while it lives: every address the wizard hands to
// QDesktopServices, for the web and for local files, is recorded instead of opened.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    explicit OpenedUrls(QObject* parent = nullptr);
    ~OpenedUrls() override;

    QList<QUrl> urls() const { return opened; }

public slots:
    void record(const QUrl& url) { opened.append(url); }

private:
    static QStringList schemes();

    QList<QUrl> opened;
};
