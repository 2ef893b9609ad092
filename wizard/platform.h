#pragma once

#include <QString>

// What the wizard asks of the machine it runs on, passed in so that tests can stand in for it.
struct Platform
{
    int processorArchitecture = 0; // as Windows reports wProcessorArchitecture
    bool windowsXpOrOlder = false;
    QString cardLibraryFileName; // handed to QLibrary
    // Where the newest accepted installer's signing time is kept for this user; empty: nowhere.
    QString signingTimeRecordPath;

    static Platform current();
};
