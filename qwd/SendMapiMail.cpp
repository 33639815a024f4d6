/*
 * Starts xdg-email as a child process and polls until it ends or the time-out passes. SendMapiMail
 * first reaps children left by earlier calls, then builds the arguments, spawns the program and
 * blocks its calling thread until there is an answer. A child that outlasts the time-out goes on
 * g_pending, whose mutex lets calls from several threads share the list.
 */
#include "SendMapiMail.h"

#include "Logger.h"
#include "SplitBySeparator.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

namespace
{
constexpr int kMaxSubject = 256;
std::atomic<DWORD> g_timeoutMs{20000};

// Mail programs still running after the time-out: reaped at the next hand-over.
std::mutex g_pendingMutex;
std::vector<pid_t> g_pending;

void ReapPending()
{
    std::lock_guard<std::mutex> lock(g_pendingMutex);
    for (auto it = g_pending.begin(); it != g_pending.end();)
    {
        int status = 0;
        // With WNOHANG, 0 means still running. The pid of an ended child and -1 for one that can't
        // be waited for both drop the entry.
        if (waitpid(*it, &status, WNOHANG) != 0)
            it = g_pending.erase(it);
        else
            ++it;
    }
}

// The first count characters of UTF-8 text.
CString CutCharacters(const CString& text, int count)
{
    const std::string& s = text.str();
    int characters = 0;
    for (size_t i = 0; i < s.size(); ++i)
    {
        // Bytes of the form 10xxxxxx continue a character, so only first bytes are counted and a
        // cut never splits one. For "aéb" and count 1, the first byte of "é" at index 1 finds the
        // count reached and "a" is returned.
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
        {
            if (characters == count)
                return CString(s.substr(0, i));
            ++characters;
        }
    }
    return text;
}
} // namespace

std::vector<std::string> MailProgramArguments(const CString& to, const CString& cc, const CString& bcc,
                                              const CString& subject, const CString& attachments,
                                              const CString& body)
{
    std::vector<std::string> args = {"xdg-email", "--utf8"};
    for (const CString& piece : SplitBySeparator(";", cc))
        if (!piece.IsEmpty())
            args.insert(args.end(), {"--cc", piece.str()});
    for (const CString& piece : SplitBySeparator(";", bcc))
        if (!piece.IsEmpty())
            args.insert(args.end(), {"--bcc", piece.str()});
    args.insert(args.end(), {"--subject", CutCharacters(subject, kMaxSubject).str()});
    args.insert(args.end(), {"--body", body.str()});
    for (const CString& piece : SplitBySeparator(";", attachments))
        if (!piece.IsEmpty())
            args.insert(args.end(), {"--attach", piece.str()});
    for (const CString& piece : SplitBySeparator(";", to))
        if (!piece.IsEmpty())
            args.push_back(piece.str());
    return args;
}

void SetMailProgramTimeout(DWORD timeoutMs)
{
    g_timeoutMs = timeoutMs;
}

bool SendMapiMail(CString to, CString cc, CString bcc, CString subject, CString attachments, CString body)
{
    PV_TRACE("SendMapiMail");
    ReapPending();
    std::vector<std::string> args = MailProgramArguments(to, cc, bcc, subject, attachments, body);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must stay unchanged until the spawn. The
    // null pointer added after the loop marks the end of the list.
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: the mail program outlives the dialog, and no signal of ours reaches it.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
    {
        // posix_spawnp returns its error number, so the text comes from rc and not from errno.
        PV_LOG_ERR << "the mail program xdg-email could not be started: " << strerror(rc);
        return false;
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_timeoutMs.load());
    for (;;)
    {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
        {
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
                return true;
            // Death by a signal is logged as the shell does it, 128 plus the signal: 137 for
            // signal 9.
            PV_LOG_ERR << "the mail program xdg-email failed with "
                       << (WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
            return false;
        }
        if (done < 0 && errno != EINTR)
            return false;
        // Checked after waitpid, so even a time-out of 0 looks at the child once.
        if (std::chrono::steady_clock::now() >= deadline)
        {
            // Still running: the mail program has the mail in its window.
            std::lock_guard<std::mutex> lock(g_pendingMutex);
            g_pending.push_back(pid);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}
