// The window map of a program under test, and the channel a test asks for it on.
//
// A test that drives a program through the window system (tests/desktop) learns from the map where
// things are on the screen; the map never acts on a window. The program answers on its standard
// output, one tab-separated line each, screen coordinates:
//   window  <x id> <x> <y> <w> <h> <active> <minimized> <modality> <class> <title>
//   control <x id> <name> <class> <x> <y> <w> <h> <enabled> <text>   (named widgets: object or
//                                                                       accessible name; a window
//                                                                       that is a label, a tooltip:
//                                                                       "tooltip")
//   item    <x id> <list name> <row> <x> <y> <w> <h> <selected> <text> (rows in view of a list;
//                                                                       the text of every column)
//   action  <x id> <menu title> <index> <x> <y> <w> <h> <enabled> <text> (items of a menu bar or
//                                                                       of an open menu)
//   focus   <x id> <name>                                              (the keyboard focus)
//   pointer <buttons held> <releases handled>                          (mouse buttons as the program
//                                                                       sees them)
//   end
#pragma once

#include <QObject>

#include <functional>
#include <mutex>
#include <string>
#include <thread>

// The map of the shown windows, its last line "end". On the GUI thread.
std::string DescribeShownWindows();

// Commands on standard input, one a line, read on a thread of the channel's own; "windows" is
// answered with the window map (read on the GUI thread), any other command goes to the handler
// on the reading thread. Lines written through the channel go to standard output whole.
class CProbeChannel : public QObject
{
public:
    explicit CProbeChannel(std::function<void(const std::string& command)> handler = {});
    ~CProbeChannel() override;
    CProbeChannel(const CProbeChannel&) = delete;
    CProbeChannel& operator=(const CProbeChannel&) = delete;

    // Writes the line and a line end to standard output; from any thread.
    void WriteLine(const std::string& line);

private:
    void ReaderLoop();

    std::function<void(const std::string&)> m_handler;
    std::mutex m_outputMutex;
    int m_stopPipe[2] = {-1, -1};
    std::thread m_reader;
};
