#pragma once

#include "rawreplyproxy.h"

// Shared by the reply targets: the application and the raw-reply proxy every request goes through.
RawReplyProxy& setUpReplyFuzzing(int* argc, char*** argv);

// Runs the event loop until the counter has moved, then lets every queued event of the finished
// transfer run, so that a second signal would be counted as well.
void waitForSignal(const int& counter);
