// Shared pieces of the console's window tests: a temporary runtime root for the whole binary, the
// user database of a test user, message boxes answered and recorded, and pictures of windows.
#pragma once

#include "CMessageBoxDialog.h"
#include "UserDataAccessManager.h"

#include <memory>

#include <string>
#include <vector>

class QWidget;

// Opens a fresh user database for extension "201" under the test root, and closes and removes it.
class UserDatabase
{
public:
    UserDatabase();
    ~UserDatabase();
    UserDataAccessManager* operator->() const { return m_db.get(); }
    UserDataAccessManager* Get() const { return m_db.get(); }
    // As the console's parts hold it.
    std::shared_ptr<UserDataAccessManager> Shared() const { return m_db; }
    std::string Path() const;

private:
    std::shared_ptr<UserDataAccessManager> m_db;
};

// Answers every message box with the given button and records what it showed.
class MessageBoxRecorder
{
public:
    explicit MessageBoxRecorder(int answer = IDOK);
    ~MessageBoxRecorder();
    const std::vector<MessageBoxRequest>& Boxes() const { return m_boxes; }
    std::vector<std::string> Texts() const;
    void SetAnswer(int answer) { m_answer = answer; }
    void Clear() { m_boxes.clear(); }

private:
    std::vector<MessageBoxRequest> m_boxes;
    int m_answer;
};

// Writes a picture of the window to build/screenshots/<name>.png.
void SaveScreenshot(QWidget* window, const std::string& name);
// A temporary folder for files of one test, removed at the end.
class TempFolder
{
public:
    TempFolder();
    ~TempFolder();
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};
