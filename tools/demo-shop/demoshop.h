#pragma once

#include "loopbackserver.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <QTextStream>

// The shop, mirror, lead collector and page-view collector the wizard talks to, in one local
// server for demonstrations. Every request it understands is logged as one line on stdout.
class DemoShop : public QObject
{
    Q_OBJECT

public:
    // filesDir holds the demo product program served for every installer address, and its
    // signature for each address, "<installer name>.minisig".
    DemoShop(const QString& filesDir, bool quiet, QObject* parent = nullptr);

    // Serves on 127.0.0.1:port. Empty on success, else why the port cannot be used.
    QString listen(quint16 port);

private:
    using Endpoint = ScriptedReply (DemoShop::*)(const RecordedRequest&);

    ScriptedReply route(const RecordedRequest& request);
    ScriptedReply price(const RecordedRequest& request);
    ScriptedReply createOrder(const RecordedRequest& request);
    ScriptedReply paymentPage(const RecordedRequest& request);
    ScriptedReply installer(const RecordedRequest& request);
    ScriptedReply installerSignature(const QString& name);
    ScriptedReply collect(const RecordedRequest& request);
    void log(const QString& line);

    LoopbackServer server;
    QString filesDir;
    bool quiet;
    quint16 publicPort = 0;
    int nextOrderId = 100001;
    QHash<int, QString> paySystemByOrder;
    QTextStream out;
};
