/*
 * Starts a program with its output and errors joined in one pipe, reads that pipe to its end, then
 * reaps the program and turns its wait status into one number. Reading comes before waiting: a
 * program that filled the pipe would block while the caller waited for it. RunOk is Run plus a
 * test for status 0.
 */
#include "ProcessRunner.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

bool CProcessRunner::Run(const std::vector<std::string>& argv, int& exitCode, std::string* output)
{
    exitCode = -1;
    if (argv.empty() || argv[0].empty())
        return false;
    int fds[2];
    // The close-on-exec flag keeps both pipe ends out of the program; the copies made on 1 and 2
    // do not carry it.
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);

    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = -1;
    int result = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its own write end, or the read loop would never see end of file.
    close(fds[1]);
    if (result != 0)
    {
        close(fds[0]);
        if (output)
            *output = "cannot start " + argv[0] + ": " + strerror(result);
        return false;
    }

    std::string collected;
    char buffer[4096];
    for (;;)
    {
        ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        collected.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);

    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
    {
        if (errno != EINTR)
            return false;
    }
    // Exit status 3 gives 3; a program ended by signal 9 gives 137.
    if (WIFEXITED(status))
        exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        exitCode = 128 + WTERMSIG(status);
    if (output)
        *output = collected;
    return true;
}

bool CProcessRunner::RunOk(const std::vector<std::string>& argv, std::string* output)
{
    int code = -1;
    return Run(argv, code, output) && code == 0;
}

std::string CProcessRunner::OwnExecutablePath()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    return std::string(path, static_cast<size_t>(n));
}
