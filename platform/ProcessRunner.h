// Runs another program and waits for it: the argument vector goes to the program as it is
// (no shell), standard input is empty, and standard output and error are collected together.
#pragma once

#include <string>
#include <vector>

class CProcessRunner
{
public:
    // True when the program ran; exitCode gets its exit status (128 + n when signal n ended it).
    // A program that cannot be found or started gives false and the reason in output.
    static bool Run(const std::vector<std::string>& argv, int& exitCode, std::string* output = nullptr);
    // Runs it and returns true only when it ended with exit status 0.
    static bool RunOk(const std::vector<std::string>& argv, std::string* output = nullptr);

    // Path of the running executable (from /proc/self/exe), empty when unknown.
    static std::string OwnExecutablePath();
};
