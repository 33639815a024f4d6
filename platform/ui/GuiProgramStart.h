// How a windowed program starts: what it answers to a command line it does not take, and what it
// says when there is no window system to show its windows on. Both answers are one line on
// standard error, so that a person who starts the program from a terminal (or reads a session
// log) sees why nothing opened.
#pragma once

#include <QApplication>

#include <memory>
#include <string>

namespace GuiProgramStart
{
// Exit statuses: a command line the program does not take, and a set-up it cannot run in.
constexpr int kBadCommandLine = 2;
constexpr int kBadSetUp = 1;

// Writes "usage: <usage>" on standard error and returns kBadCommandLine.
int Usage(const std::string& usage);
// Writes "<program>: <text>" on standard error and returns kBadSetUp.
int SetUpError(const std::string& program, const std::string& text);

// The program's Qt application. When no display can be opened it writes one line on standard
// error ("<program>: cannot open a window: ...") and returns null (or, when the window system
// fails inside Qt, ends the process with kBadSetUp before Qt aborts it).
std::unique_ptr<QApplication> CreateApplication(int& argc, char** argv, const std::string& program);
} // namespace GuiProgramStart
