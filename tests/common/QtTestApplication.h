// The one Qt application of a window test program, made before the first test on Qt's offscreen
// platform (unless QT_QPA_PLATFORM names another) and ended after the last; and waiting while the
// GUI thread's events run. Linking the halvendrix_testqt library brings the application in.
#pragma once

#include <functional>

// Runs the GUI thread's events until the condition holds; false when it did not within the time.
bool PumpUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
// Runs the events that are pending now (and those they post), for a short while.
void PumpEvents(int ms = 20);
