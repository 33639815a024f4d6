// Problems with the console's own files that the user must hear of: settings that cannot be read
// or saved, an address-book and call-log database that cannot be used. Each kind is told once a
// run, in words for the user; the window that shows them registers a teller, and problems found
// before it did wait for it.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class CLocalFileProblems
{
public:
    enum EKind
    {
        SettingsUnreadable,
        SettingsNotSaved,
        DatabaseUnusable,
        DatabaseReplaced,
        CallLogWaiting,
        CallLogEntriesLost,
        // A file the call log needs is a link or no plain file: it is not used.
        CallLogUnwritable,
        // The entries that wait cannot be kept safe on disk.
        CallLogNotKept,
        // Entries of an earlier run were found waiting at the start.
        CallLogEntriesFound,
        KindCount
    };

    struct SNotice
    {
        EKind kind;
        std::string text;
    };

    // Whether the kind is shown out of the way (a line the operator may read when she likes,
    // never over her calls and never taking the keyboard) rather than in a message box: the
    // database's and the call log's, which may come up at any moment of her work.
    static bool IsQuiet(EKind kind);
    // The words for the operator when a file the call log needs (the database or a file SQLite
    // keeps beside it) is refused: its name without the folder, what follows for her calls.
    static std::string RefusedFileText(const std::string& path, const std::string& consequence);

    // Records the problem; the first of its kind in this run is handed to the teller (now, or
    // when one is set). Any thread.
    static void Report(EKind kind, const std::string& text);
    // Called, on the reporting thread, when untold problems wait; the teller takes them with
    // TakeUntold. Null removes it.
    static void SetTeller(std::function<void()> teller);
    // The texts not yet taken, oldest first.
    static std::vector<std::string> TakeUntold();
    // The same with their kinds.
    static std::vector<SNotice> TakeUntoldNotices();
    // Every problem reported in this run (told or not), for tests.
    static std::vector<std::string> Reported();
    static void ResetForTesting();

private:
    static std::mutex s_mutex;
    static bool s_told[KindCount];
    static std::vector<SNotice> s_untold;
    static std::vector<std::string> s_reported;
    static std::function<void()> s_teller;
};
