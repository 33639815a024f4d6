// Reads what the process logger wrote while a capture was alive. The test binary runs under one
// temporary runtime root for its whole life (LinkTestEnvironment), so the log file is known.
#pragma once

#include <string>

class LogCapture
{
public:
    LogCapture();
    // Everything logged since construction, up to a marker line written now (so lines written
    // before this call are sure to be in the file).
    std::string Text();
    bool Contains(const std::string& text) { return Text().find(text) != std::string::npos; }
    // Number of times the text occurs.
    int Count(const std::string& text);

private:
    size_t m_offset;
};
