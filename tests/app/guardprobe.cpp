// A stand-in for a wizard copy in the guard tests: it claims the instance for the key on its
// command line and reports the outcome on stdout.
//
//   guard-probe claim KEY         claim, print "claimed" or "refused", exit; a guard that could not
//                                 tell prints "failed" and its reason on stderr
//   guard-probe hold KEY          claim, print the outcome; a winner holds until stdin closes
//   guard-probe wait-go KEY       as hold, but only builds the guard once a line arrives on stdin,
//                                 so that several copies can be released together
#include "singleinstanceguard.h"

#include <QFile>
#include <QString>

#include <cstdio>

namespace {

void say(const QByteArray& line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 3)
        return 2;
    const QByteArray mode = argv[1];
    const QString key = QString::fromLocal8Bit(argv[2]);

    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly))
        return 3;

    if (mode == "wait-go")
        in.readLine();
    else if (mode != "claim" && mode != "hold")
        return 2;

    SingleInstanceGuard guard(key);
    const bool claimed = guard.claimInstance();
    if (!claimed && !guard.failure().isEmpty()) {
        std::fprintf(stderr, "%s\n", guard.failure().toLocal8Bit().constData());
        say("failed");
        return 1;
    }
    say(claimed ? "claimed" : "refused");
    if (claimed && mode != "claim")
        in.readAll();
    return 0;
}
