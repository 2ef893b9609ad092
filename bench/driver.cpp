#include "loopbackserver.h"
#include "minisignwitness.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QSharedPointer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <unistd.h>

namespace {

constexpr qint64 kMiB = 1024 * 1024;
const QByteArray kPricePath = QByteArrayLiteral("/exchange/distr/price/");
// The served file is a shell script that exits at once, so the wizard can start what it
// downloaded and quit exactly as it does with a real installer.
const QByteArray kScriptHead = QByteArrayLiteral("#!/bin/sh\nexit 0\n");

struct Stats
{
    double median = 0;
    double min = 0;
    double max = 0;
    int runs = 0;
};

Stats statsOf(QVector<double> values)
{
    Stats stats;
    stats.runs = values.size();
    if (values.isEmpty())
        return stats;
    std::sort(values.begin(), values.end());
    const int middle = values.size() / 2;
    stats.median = values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
    stats.min = values.first();
    stats.max = values.last();
    return stats;
}

QVector<double> ratios(const QVector<double>& top, const QVector<double>& bottom)
{
    QVector<double> result;
    for (int i = 0; i < qMin(top.size(), bottom.size()); ++i)
        result.append(top.at(i) / bottom.at(i));
    return result;
}

QString number(double value, int decimals)
{
    return QString::number(value, 'f', decimals);
}

struct Fit
{
    double intercept = 0;
    double slope = 0;
    double rSquared = 0;
};

// Least squares y = intercept + slope * x.
Fit fitLine(const QVector<double>& x, const QVector<double>& y)
{
    Fit fit;
    const int n = x.size();
    if (n < 2)
        return fit;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (int i = 0; i < n; ++i) {
        sx += x.at(i);
        sy += y.at(i);
        sxx += x.at(i) * x.at(i);
        sxy += x.at(i) * y.at(i);
    }
    fit.slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    fit.intercept = (sy - fit.slope * sx) / n;
    double residual = 0, total = 0;
    for (int i = 0; i < n; ++i) {
        const double predicted = fit.intercept + fit.slope * x.at(i);
        residual += (y.at(i) - predicted) * (y.at(i) - predicted);
        total += (y.at(i) - sy / n) * (y.at(i) - sy / n);
    }
    fit.rSquared = total > 0 ? 1 - residual / total : 1;
    return fit;
}

struct Row
{
    QString figure;
    QString median;
    QString range;
    QString target;
    QString result;
};

struct ChildRun
{
    bool ok = false;
    QVector<QPair<qint64, QByteArray>> lines; // arrival time since the child's start, line
    QString failure;
};

struct DownloadRuns
{
    QVector<double> wizardSeconds; // from the main button to quit: transfer, write, installer start
    QVector<double> transferSeconds; // from the main button to the last byte received
    QVector<double> curlSeconds;
    QVector<double> checkSeconds; // minisign -V over curl's file: the checks the wizard makes too
    QVector<double> idleMiB;
    QVector<double> peakMiB;
    QVector<double> extraPerSize; // (peak - idle) / size
};

class Bench
{
public:
    Bench(const QString& workParent, const QString& platform, int runs, int bigRuns, int priceDelayMs)
        : work(workParent + QStringLiteral("/zavix-bench-XXXXXX"))
        , platform(platform)
        , runs(runs)
        , bigRuns(bigRuns)
        , priceDelayMs(priceDelayMs)
    {
    }

    bool prepare(qint64 largestBytes);
    void measureStartUp();
    void measureDownloads(const QVector<int>& sizesMiB);
    void printTable(QTextStream& out) const;
    bool succeeded() const { return failures.isEmpty(); }

private:
    ChildRun runChild(const QString& program, const QStringList& arguments, int timeoutMs,
                      const QProcessEnvironment& environment);
    bool runWizardDownload(qint64 bytes, DownloadRuns& into);
    bool runCurl(qint64 bytes, DownloadRuns& into);
    QString benchProgram(const QString& name) const
    {
        return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
    }
    QString installerUrl() const { return server.url(QStringLiteral("/bench/installer.exe")); }
    void fail(const QString& what) { failures.append(what); }
    QByteArray signature(const QString& installerName, qint64 bytes);

    QTemporaryDir work;
    QString platform;
    int runs;
    int bigRuns;
    int priceDelayMs;
    LoopbackServer server;
    QElapsedTimer clock; // restarted as each child starts
    qint64 priceReplyNs = -1; // when the delayed price reply goes out, on clock
    qint64 servedBytes = 0;
    QSharedPointer<QFile> data;
    QMap<QString, QByteArray> signatures; // by installer name and size
    QString curl;
    MinisignWitness witness { work.path() }; // signs what is served, checks curl's copy
    QProcessEnvironment childEnvironment;
    QProcessEnvironment wizardEnvironment;
    QVector<Row> rows;
    QVector<double> growthSizes;
    QVector<double> growthSeconds;
    QVector<double> growthExtraMiB;
    QStringList failures;
};

bool Bench::prepare(qint64 largestBytes)
{
    if (!work.isValid()) {
        fail(QStringLiteral("cannot create the work folder: ") + work.errorString());
        return false;
    }
    curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        fail(QStringLiteral("curl is not installed"));
        return false;
    }
    if (!witness.found()) {
        fail(QStringLiteral("minisign is not installed"));
        return false;
    }
    QDir(work.path()).mkpath(QStringLiteral("wizard-tmp"));
    QDir(work.path()).mkpath(QStringLiteral("curl-tmp"));

    // Pseudo-random bytes, so nothing on the way can profit from repetition.
    data = QSharedPointer<QFile>::create(work.filePath(QStringLiteral("installer.bin")));
    if (!data->open(QIODevice::ReadWrite)) {
        fail(QStringLiteral("cannot create the served file: ") + data->errorString());
        return false;
    }
    QByteArray block(int(kMiB), Qt::Uninitialized);
    quint64 state = 0x9E3779B97F4A7C15ull;
    for (qint64 written = 0; written < largestBytes; written += block.size()) {
        auto* words = reinterpret_cast<quint64*>(block.data());
        for (int i = 0; i < block.size() / 8; ++i) {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            words[i] = state;
        }
        if (written == 0)
            block.replace(0, kScriptHead.size(), kScriptHead);
        if (data->write(block) != block.size()) {
            fail(QStringLiteral("cannot write the served file: ") + data->errorString());
            return false;
        }
    }
    data->flush();
    // Written back now, so that no run pays for flushing it.
    ::fsync(data->handle());

    server.setHandler(kPricePath, [this](const RecordedRequest&) {
        ScriptedReply reply = ScriptedReply::text(200, "{}", "application/json");
        reply.delayMs = priceDelayMs;
        priceReplyNs = clock.nsecsElapsed() + qint64(priceDelayMs) * 1000000;
        return reply;
    });
    server.setDefaultHandler([this](const RecordedRequest& request) {
        if (request.path() == "/collect")
            return ScriptedReply::text(200, "ok");
        // The wizard checks the installer against its signature, as it would a real mirror's.
        if (request.path().endsWith(".minisig")) {
            const QString name = QFileInfo(QString::fromLatin1(request.path())).completeBaseName();
            const QByteArray signedBytes = signature(name, servedBytes);
            return signedBytes.isEmpty() ? ScriptedReply::text(404, "Not Found")
                                         : ScriptedReply::text(200, signedBytes);
        }
        const QSharedPointer<QFile> file = data;
        return ScriptedReply::streamed(servedBytes, [file](qint64 offset, qint64 maxBytes) {
            file->seek(offset);
            return file->read(maxBytes);
        });
    });
    if (!server.listen()) {
        fail(QStringLiteral("the loopback server cannot listen"));
        return false;
    }

    childEnvironment = QProcessEnvironment::systemEnvironment();
    for (const QString& name :
         { QStringLiteral("http_proxy"), QStringLiteral("HTTP_PROXY"), QStringLiteral("https_proxy"),
           QStringLiteral("HTTPS_PROXY"), QStringLiteral("all_proxy"), QStringLiteral("ALL_PROXY") })
        childEnvironment.remove(name);
    childEnvironment.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
    wizardEnvironment = childEnvironment;
    wizardEnvironment.insert(QStringLiteral("TMPDIR"), work.filePath(QStringLiteral("wizard-tmp")));
    return true;
}

// The demo key's signature of the served file's first bytes under the installer's name, made the
// first time the wizard asks (in the uncounted warm-up run) by the minisign tool.
QByteArray Bench::signature(const QString& installerName, qint64 bytes)
{
    const QString key = installerName + QLatin1Char('/') + QString::number(bytes);
    if (signatures.contains(key))
        return signatures.value(key);
    QDir(work.path()).mkpath(QStringLiteral("signing"));
    const QString copy = work.filePath(QStringLiteral("signing/") + installerName);
    QFile out(copy);
    bool copied = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && data->seek(0);
    for (qint64 done = 0; copied && done < bytes;) {
        const QByteArray piece = data->read(qMin<qint64>(kMiB, bytes - done));
        copied = !piece.isEmpty() && out.write(piece) == piece.size();
        done += piece.size();
    }
    out.close();
    const bool signedCopy = copied && witness.signFile(copy, QStringLiteral(ZAVIX_DEMO_SIGNING_KEY));
    QFile signatureFile(copy + QStringLiteral(".minisig"));
    const QByteArray signedBytes
        = signedCopy && signatureFile.open(QIODevice::ReadOnly) ? signatureFile.readAll() : QByteArray();
    QFile::remove(copy);
    QFile::remove(signatureFile.fileName());
    if (signedBytes.isEmpty())
        fail(QStringLiteral("cannot sign the served file: ") + QString::fromLocal8Bit(witness.lastOutput()));
    signatures.insert(key, signedBytes);
    return signedBytes;
}

ChildRun Bench::runChild(const QString& program, const QStringList& arguments, int timeoutMs,
                         const QProcessEnvironment& environment)
{
    ChildRun run;
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(work.filePath(QStringLiteral("child-stderr.log")));
    QByteArray pending;
    const auto takeLines = [&] {
        const qint64 now = clock.nsecsElapsed();
        pending += process.readAllStandardOutput();
        for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            run.lines.append({ now, pending.left(end) });
            pending.remove(0, end + 1);
        }
    };
    QEventLoop loop;
    bool timedOut = false;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &loop, takeLines);
    QObject::connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            loop.quit();
    });
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        process.kill();
    });
    deadline.start(timeoutMs);

    priceReplyNs = -1;
    clock.start();
    process.start(program, arguments);
    if (process.state() != QProcess::NotRunning)
        loop.exec();
    takeLines();

    const QString name = QFileInfo(program).fileName();
    if (timedOut) {
        run.failure = name + QStringLiteral(" did not finish within ") + QString::number(timeoutMs / 1000)
            + QStringLiteral(" s");
    } else if (process.error() == QProcess::FailedToStart) {
        run.failure = name + QStringLiteral(" did not start: ") + process.errorString();
    } else if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        run.failure = name + QStringLiteral(" exited with ") + QString::number(process.exitCode());
    } else {
        run.ok = true;
    }
    if (!run.ok) {
        QFile log(work.filePath(QStringLiteral("child-stderr.log")));
        if (log.open(QIODevice::ReadOnly))
            run.failure += QStringLiteral("; its last output: ") + QString::fromLocal8Bit(log.readAll().right(400));
    }
    return run;
}

void Bench::measureStartUp()
{
    const QString bare = benchProgram(QStringLiteral("zavix-bench-bare"));
    const QString form = benchProgram(QStringLiteral("zavix-bench-form"));
    const QString wizard = benchProgram(QStringLiteral("zavix-bench-wizard"));
    QVector<double> bareMs;
    QVector<double> formMs;
    QVector<double> wizardMs;
    QVector<double> welcomeMs;
    int late = 0;
    const auto paintedAt = [](const ChildRun& run) -> qint64 {
        return run.ok && !run.lines.isEmpty() && run.lines.first().second == "painted" ? run.lines.first().first : -1;
    };
    // The first round warms the caches and is not counted; the programs take turns so that the
    // machine's noise falls on all of them alike.
    for (int round = 0; round <= runs; ++round) {
        const ChildRun bareRun = runChild(bare, {}, 30000, childEnvironment);
        if (paintedAt(bareRun) < 0) {
            fail(QStringLiteral("bare window: ") + bareRun.failure);
            return;
        }
        const ChildRun formRun = runChild(form, {}, 30000, childEnvironment);
        if (paintedAt(formRun) < 0) {
            fail(QStringLiteral("form alone: ") + formRun.failure);
            return;
        }
        const ChildRun wizardRun
            = runChild(wizard, { QStringLiteral("start"), server.hostAndPort() }, 60000, childEnvironment);
        if (paintedAt(wizardRun) < 0 || wizardRun.lines.size() != 2 || wizardRun.lines.at(1).second != "welcome"
            || priceReplyNs < 0) {
            fail(QStringLiteral("wizard start-up: ") + wizardRun.failure);
            return;
        }
        if (paintedAt(wizardRun) > priceReplyNs)
            ++late;
        if (round == 0)
            continue;
        bareMs.append(paintedAt(bareRun) / 1e6);
        formMs.append(paintedAt(formRun) / 1e6);
        wizardMs.append(paintedAt(wizardRun) / 1e6);
        welcomeMs.append((wizardRun.lines.at(1).first - priceReplyNs) / 1e6);
    }
    if (late > 0)
        fail(QString::number(late)
             + QStringLiteral(
                 " wizard runs painted the waiting screen only after the price reply; raise --price-delay"));

    const auto range = [](const Stats& stats, int decimals) -> QString {
        return number(stats.min, decimals) + QStringLiteral("–") + number(stats.max, decimals);
    };
    const Stats bareStats = statsOf(bareMs);
    const Stats formStats = statsOf(formMs);
    const Stats wizardStats = statsOf(wizardMs);
    const Stats pairStats = statsOf(ratios(wizardMs, bareMs));
    const Stats formPairStats = statsOf(ratios(formMs, bareMs));
    const Stats welcomeStats = statsOf(welcomeMs);
    const double ratio = wizardStats.median / bareStats.median;
    rows.append({ QStringLiteral("Start-up: bare 800×515 window, process start → first paint (ms)"),
                  number(bareStats.median, 1),
                  range(bareStats, 1),
                  {},
                  {} });
    rows.append({ QStringLiteral("Start-up: the form alone on a QMainWindow → first paint (ms)"),
                  number(formStats.median, 1),
                  range(formStats, 1),
                  {},
                  {} });
    rows.append({ QStringLiteral("Start-up: wizard, process start → waiting screen painted (ms)"),
                  number(wizardStats.median, 1),
                  range(wizardStats, 1),
                  {},
                  {} });
    rows.append({ QStringLiteral("Start-up ratio form alone / bare window"),
                  number(formStats.median / bareStats.median, 2),
                  range(formPairStats, 2),
                  {},
                  {} });
    rows.append({ QStringLiteral("Start-up ratio wizard / bare window"), number(ratio, 2), range(pairStats, 2),
                  QStringLiteral("≤ 1.50"), ratio <= 1.5 ? QStringLiteral("met") : QStringLiteral("MISSED") });
    rows.append({ QStringLiteral("Price reply sent → welcome screen painted (ms)"),
                  number(welcomeStats.median, 1),
                  range(welcomeStats, 1),
                  {},
                  {} });
}

bool Bench::runWizardDownload(qint64 bytes, DownloadRuns& into)
{
    servedBytes = bytes;
    const int savedDelay = priceDelayMs;
    priceDelayMs = 0;
    const ChildRun run = runChild(benchProgram(QStringLiteral("zavix-bench-wizard")),
                                  { QStringLiteral("download"), server.hostAndPort() }, 600000, wizardEnvironment);
    priceDelayMs = savedDelay;
    // Each run leaves its installer in a private folder of its own; the next run starts clean.
    QDir wizardTemp(work.filePath(QStringLiteral("wizard-tmp")));
    wizardTemp.removeRecursively();
    wizardTemp.mkpath(QStringLiteral("."));
    const QList<QByteArray> fields = run.lines.isEmpty() ? QList<QByteArray>() : run.lines.last().second.split(' ');
    if (!run.ok || fields.size() != 6 || fields.at(0) != "download") {
        fail(QStringLiteral("wizard download of ") + QString::number(bytes / kMiB) + QStringLiteral(" MiB: ")
             + run.failure);
        return false;
    }
    if (fields.at(5).toLongLong() != bytes) {
        fail(QStringLiteral("wizard download of ") + QString::number(bytes / kMiB) + QStringLiteral(" MiB wrote ")
             + QString::fromLatin1(fields.at(5)) + QStringLiteral(" bytes"));
        return false;
    }
    const double idle = fields.at(3).toDouble() / 1024;
    const double peak = fields.at(4).toDouble() / 1024;
    into.wizardSeconds.append(fields.at(1).toDouble() / 1e9);
    into.transferSeconds.append(fields.at(2).toDouble() / 1e9);
    into.idleMiB.append(idle);
    into.peakMiB.append(peak);
    into.extraPerSize.append((peak - idle) / (double(bytes) / kMiB));
    return true;
}

bool Bench::runCurl(qint64 bytes, DownloadRuns& into)
{
    servedBytes = bytes;
    const QString output = work.filePath(QStringLiteral("curl-tmp/installer.exe"));
    const ChildRun run
        = runChild(curl,
                   { QStringLiteral("--silent"), QStringLiteral("--show-error"), QStringLiteral("--noproxy"),
                     QStringLiteral("*"), QStringLiteral("-o"), output, QStringLiteral("-w"),
                     QStringLiteral("%{time_total} %{size_download}\\n"), installerUrl() },
                   600000, childEnvironment);
    const QList<QByteArray> fields = run.lines.isEmpty() ? QList<QByteArray>() : run.lines.last().second.split(' ');
    if (!run.ok || fields.size() != 2 || fields.at(1).toLongLong() != bytes) {
        QFile::remove(output);
        fail(QStringLiteral("curl download of ") + QString::number(bytes / kMiB) + QStringLiteral(" MiB: ")
             + run.failure);
        return false;
    }
    into.curlSeconds.append(fields.at(0).toDouble());

    // The wizard also checks the file against its signature before it starts it; curl followed by
    // minisign -V does the same work.
    const QString signatureFile = output + QStringLiteral(".minisig");
    QFile signatureOut(signatureFile);
    const bool written = signatureOut.open(QIODevice::WriteOnly)
        && signatureOut.write(signature(QStringLiteral("installer.exe"), bytes)) > 0 && signatureOut.flush();
    signatureOut.close();
    QElapsedTimer checkClock;
    checkClock.start();
    const ChildRun check = written
        ? runChild(witness.programPath(),
                   MinisignWitness::verifyArguments(QStringLiteral(ZAVIX_DEMO_PUBLIC_KEY), output, signatureFile),
                   600000, childEnvironment)
        : ChildRun();
    const double checkSeconds = checkClock.nsecsElapsed() / 1e9;
    QFile::remove(output);
    QFile::remove(signatureFile);
    if (!check.ok) {
        fail(QStringLiteral("minisign -V of curl's ") + QString::number(bytes / kMiB) + QStringLiteral(" MiB: ")
             + (written ? check.failure : QStringLiteral("the signature could not be written")));
        return false;
    }
    into.checkSeconds.append(checkSeconds);
    return true;
}

void Bench::measureDownloads(const QVector<int>& sizesMiB)
{
    for (const int sizeMiB : sizesMiB) {
        const qint64 bytes = qint64(sizeMiB) * kMiB;
        const int count = sizeMiB >= 1024 ? bigRuns : runs;
        DownloadRuns warmUp;
        DownloadRuns measured;
        if (!runWizardDownload(bytes, warmUp) || !runCurl(bytes, warmUp))
            return;
        for (int i = 0; i < count; ++i) {
            if (!runWizardDownload(bytes, measured) || !runCurl(bytes, measured))
                return;
        }

        QVector<double> wizardRate;
        QVector<double> curlRate;
        for (const double seconds : measured.wizardSeconds)
            wizardRate.append(sizeMiB / seconds);
        for (const double seconds : measured.curlSeconds)
            curlRate.append(sizeMiB / seconds);
        const Stats wizard = statsOf(wizardRate);
        const Stats byCurl = statsOf(curlRate);
        const Stats pairs = statsOf(ratios(wizardRate, curlRate));
        QVector<double> checkedRate;
        for (int i = 0; i < measured.curlSeconds.size(); ++i)
            checkedRate.append(sizeMiB / (measured.curlSeconds.at(i) + measured.checkSeconds.at(i)));
        const Stats byCheckedCurl = statsOf(checkedRate);
        const Stats checkedPairs = statsOf(ratios(wizardRate, checkedRate));
        const double checkedRatio = wizard.median / byCheckedCurl.median;
        const Stats idle = statsOf(measured.idleMiB);
        const Stats peak = statsOf(measured.peakMiB);
        const Stats extra = statsOf(measured.extraPerSize);
        const Stats wizardTime = statsOf(measured.wizardSeconds);
        const Stats curlTime = statsOf(measured.curlSeconds);
        const Stats transferTime = statsOf(measured.transferSeconds);
        QVector<double> handOff;
        for (int i = 0; i < measured.wizardSeconds.size(); ++i)
            handOff.append(measured.wizardSeconds.at(i) - measured.transferSeconds.at(i));
        const Stats handOffTime = statsOf(handOff);
        const double ratio = wizard.median / byCurl.median;
        const QString size = QString::number(sizeMiB) + QStringLiteral(" MiB");
        const QString runsNote
            = count == runs ? QString() : QStringLiteral(", ") + QString::number(count) + QStringLiteral(" runs");
        const auto range = [](const Stats& stats, int decimals) -> QString {
            return number(stats.min, decimals) + QStringLiteral("–") + number(stats.max, decimals);
        };

        rows.append(
            { QStringLiteral("Download ") + size + QStringLiteral(": wizard, download + write (MiB/s)") + runsNote,
              number(wizard.median, 0),
              range(wizard, 0),
              {},
              {} });
        rows.append({ QStringLiteral("Download ") + size + QStringLiteral(": curl -o (MiB/s)") + runsNote,
                      number(byCurl.median, 0),
                      range(byCurl, 0),
                      {},
                      {} });
        // Below 64 MiB the wizard's fixed costs (a window, a private folder, a process start) weigh
        // too much for a throughput target.
        const bool throughputTarget = sizeMiB >= 64;
        rows.append({ QStringLiteral("Download ") + size + QStringLiteral(": throughput wizard / curl"),
                      number(ratio, 2), range(pairs, 2), throughputTarget ? QStringLiteral("≥ 0.90") : QString(),
                      !throughputTarget  ? QString()
                          : ratio >= 0.9 ? QStringLiteral("met")
                                         : QStringLiteral("MISSED") });
        rows.append(
            { QStringLiteral("Download ") + size + QStringLiteral(": curl -o, then minisign -V (MiB/s)") + runsNote,
              number(byCheckedCurl.median, 0),
              range(byCheckedCurl, 0),
              {},
              {} });
        rows.append(
            { QStringLiteral("Download ") + size + QStringLiteral(": throughput wizard / (curl, then minisign -V)"),
              number(checkedRatio, 2), range(checkedPairs, 2), throughputTarget ? QStringLiteral("≥ 0.90") : QString(),
              !throughputTarget         ? QString()
                  : checkedRatio >= 0.9 ? QStringLiteral("met")
                                        : QStringLiteral("MISSED") });
        rows.append({ QStringLiteral("Download ") + size + QStringLiteral(": time wizard / curl (ms)"),
                      number(wizardTime.median * 1000, 0) + QStringLiteral(" / ") + number(curlTime.median * 1000, 0),
                      range({ 0, wizardTime.min * 1000, wizardTime.max * 1000, 0 }, 0) + QStringLiteral(" / ")
                          + range({ 0, curlTime.min * 1000, curlTime.max * 1000, 0 }, 0),
                      {},
                      {} });
        rows.append(
            { QStringLiteral("Download ") + size + QStringLiteral(": wizard transfer / write + start (ms)"),
              number(transferTime.median * 1000, 0) + QStringLiteral(" / ") + number(handOffTime.median * 1000, 0),
              range({ 0, transferTime.min * 1000, transferTime.max * 1000, 0 }, 0) + QStringLiteral(" / ")
                  + range({ 0, handOffTime.min * 1000, handOffTime.max * 1000, 0 }, 0),
              {},
              {} });
        rows.append({ QStringLiteral("Download ") + size + QStringLiteral(": wizard idle / peak RSS (MiB)"),
                      number(idle.median, 0) + QStringLiteral(" / ") + number(peak.median, 0),
                      range(idle, 0) + QStringLiteral(" / ") + range(peak, 0),
                      {},
                      {} });
        QVector<double> extraMiB;
        for (int i = 0; i < measured.peakMiB.size(); ++i)
            extraMiB.append(measured.peakMiB.at(i) - measured.idleMiB.at(i));
        const Stats extraBytes = statsOf(extraMiB);
        rows.append({ QStringLiteral("Download ") + size + QStringLiteral(": peak − idle RSS (MiB)"),
                      number(extraBytes.median, 1), range(extraBytes, 1), QStringLiteral("≤ 16"),
                      extraBytes.max <= 16 ? QStringLiteral("met") : QStringLiteral("MISSED") });

        growthSizes.append(sizeMiB);
        growthSeconds.append(wizardTime.median);
        growthExtraMiB.append(extra.median * sizeMiB);
    }

    const Fit time = fitLine(growthSizes, growthSeconds);
    const Fit memory = fitLine(growthSizes, growthExtraMiB);
    const auto linear
        = [](const Fit& fit) { return fit.rSquared >= 0.99 ? QStringLiteral("linear") : QStringLiteral("NOT linear"); };
    rows.append({ QStringLiteral("Growth: wizard time ≈ a + b·size (a ms, b ms/MiB; R²)"),
                  number(time.intercept * 1000, 0) + QStringLiteral(" + ") + number(time.slope * 1000, 2)
                      + QStringLiteral("·MiB"),
                  QStringLiteral("R² ") + number(time.rSquared, 4), QStringLiteral("linear"), linear(time) });
    // Constant memory: the line through peak − idle is flat, whatever its R² says of the noise.
    rows.append(
        { QStringLiteral("Growth: peak − idle ≈ a + b·size (a MiB, b MiB/MiB; R²)"),
          number(memory.intercept, 1) + QStringLiteral(" + ") + number(memory.slope, 4) + QStringLiteral("·MiB"),
          QStringLiteral("R² ") + number(memory.rSquared, 4), QStringLiteral("|b| ≤ 0.01"),
          qAbs(memory.slope) <= 0.01 ? QStringLiteral("met") : QStringLiteral("MISSED") });
}

void Bench::printTable(QTextStream& out) const
{
    const QStringList header = { QStringLiteral("Figure"), QStringLiteral("Median"), QStringLiteral("Min–max"),
                                 QStringLiteral("Target"), QStringLiteral("Result") };
    QVector<int> widths;
    for (const QString& title : header)
        widths.append(title.size());
    for (const Row& row : rows) {
        const QStringList cells = { row.figure, row.median, row.range, row.target, row.result };
        for (int i = 0; i < cells.size(); ++i)
            widths[i] = qMax(widths.at(i), cells.at(i).size());
    }
    const auto line = [&](const QStringList& cells) {
        QString text = QStringLiteral("|");
        for (int i = 0; i < cells.size(); ++i)
            text += QLatin1Char(' ') + cells.at(i).leftJustified(widths.at(i)) + QStringLiteral(" |");
        out << text << '\n';
    };
    line(header);
    QStringList rule;
    for (const int width : widths)
        rule.append(QString(width, QLatin1Char('-')));
    line(rule);
    for (const Row& row : rows)
        line({ row.figure, row.median, row.range, row.target, row.result });
    for (const QString& failure : failures)
        out << "FAILED: " << failure << '\n';
    out.flush();
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Measures the wizard's start-up against a bare window and its installer download "
                       "against curl, on a loopback server in this process, and prints one table."));
    parser.addHelpOption();
    const QCommandLineOption runsOption(QStringLiteral("runs"), QStringLiteral("Counted runs per figure."),
                                        QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption bigRunsOption(QStringLiteral("big-runs"),
                                           QStringLiteral("Counted runs for downloads of 1024 MiB and more."),
                                           QStringLiteral("n"), QStringLiteral("3"));
    const QCommandLineOption sizesOption(QStringLiteral("sizes"), QStringLiteral("Download sizes in MiB."),
                                         QStringLiteral("list"), QStringLiteral("16,64,256,512,1024"));
    const QCommandLineOption delayOption(QStringLiteral("price-delay"),
                                         QStringLiteral("How long the price reply is held back, in ms."),
                                         QStringLiteral("ms"), QStringLiteral("800"));
    const QCommandLineOption platformOption(QStringLiteral("platform"),
                                            QStringLiteral("Qt platform of the measured programs."),
                                            QStringLiteral("name"), QStringLiteral("offscreen"));
    const QCommandLineOption workOption(QStringLiteral("work"),
                                        QStringLiteral("Folder for the served and downloaded files."),
                                        QStringLiteral("dir"), QDir::tempPath());
    const QCommandLineOption skipStartOption(QStringLiteral("skip-start-up"), QStringLiteral("Downloads only."));
    const QCommandLineOption skipDownloadOption(QStringLiteral("skip-downloads"), QStringLiteral("Start-up only."));
    parser.addOptions({ runsOption, bigRunsOption, sizesOption, delayOption, platformOption, workOption,
                        skipStartOption, skipDownloadOption });
    parser.process(application);

    QVector<int> sizes;
    for (const QString& size : parser.value(sizesOption).split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (size.toInt() > 0)
            sizes.append(size.toInt());
    }
    std::sort(sizes.begin(), sizes.end());
    const bool downloads = !parser.isSet(skipDownloadOption) && !sizes.isEmpty();

    QTextStream out(stdout);
    Bench bench(parser.value(workOption), parser.value(platformOption), qMax(1, parser.value(runsOption).toInt()),
                qMax(1, parser.value(bigRunsOption).toInt()), qMax(0, parser.value(delayOption).toInt()));
    if (bench.prepare(downloads ? qint64(sizes.last()) * kMiB : kMiB)) {
        if (!parser.isSet(skipStartOption))
            bench.measureStartUp();
        if (downloads)
            bench.measureDownloads(sizes);
    }
    bench.printTable(out);
    return bench.succeeded() ? 0 : 1;
}
