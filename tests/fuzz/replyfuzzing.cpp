#include "replyfuzzing.h"

#include "fuzzcheck.h"

#include <QCoreApplication>
#include <QNetworkProxy>

RawReplyProxy& setUpReplyFuzzing(int* argc, char*** argv)
{
    static QCoreApplication application(*argc, *argv);
    static RawReplyProxy proxy;
    if (!proxy.listen())
        fuzzFailure("the raw-reply proxy cannot listen");
    // Through the proxy, a redirect to any host stays on this machine and needs no name lookup.
    QNetworkProxy::setApplicationProxy(
        QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), proxy.port()));
    return proxy;
}

void waitForSignal(const int& counter)
{
    while (counter == 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    for (int round = 0; round < 3; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}
