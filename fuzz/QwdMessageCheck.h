// The round trip of a decoded console message: written again (with the trailer a console adds)
// and read back, it must give the same message. Aborts when it does not.
#pragma once

class CQWDMessage;

void CheckQwdRoundTrip(const CQWDMessage& message);
