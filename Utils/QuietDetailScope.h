// While one lives on a thread, that thread's detail lines are not written (its information and
// error lines go by Logger's own rules): for exchanges that repeat several times a second, whose
// trace would bury everything else even at the detailed level. With Logger::QuietScope beside it,
// such an exchange writes nothing but its errors.
#pragma once

class CQuietDetailScope
{
public:
    explicit CQuietDetailScope(bool quiet = true);
    ~CQuietDetailScope();
    CQuietDetailScope(const CQuietDetailScope&) = delete;
    CQuietDetailScope& operator=(const CQuietDetailScope&) = delete;

private:
    bool m_bWasQuiet;
};
