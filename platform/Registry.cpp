/*
 * Offers registry-style calls over text files, one for each root that has a store. A call turns
 * its handle and subkey into a root and a normalized path through Resolve; reading calls then
 * parse the file through Load, and changing calls hand an edit to Modify, which locks, loads,
 * edits and replaces the file. A handle holds no file contents, so the key it names can disappear
 * between two calls. Handles are guarded by one mutex; writers by another, taken before the file
 * lock.
 */
#include "Registry.h"

#include "AtomicFile.h"
#include "RuntimeRoot.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

// What a non-root handle points to. The root handles are fixed numbers with nothing behind them,
// so code must ask IsRoot before it follows a handle.
struct HKEY__
{
    HKEY root;
    std::string path; // below the root, normalized; "" for the root itself
    REGSAM access;
};

namespace
{
// The rights that make RegOpenKeyEx test for a changeable file. KEY_WRITE (0x20006) shares bits
// with this mask (0x26); KEY_READ (0x20019) shares none.
constexpr REGSAM kWriteBits = KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_CREATE_LINK;

// These live until the process ends (never destroyed), so that code running at exit, such as
// the logger's last write, can still use the registry.
std::mutex& HandleMutex()
{
    static std::mutex& m = *new std::mutex;
    return m;
}

// Every handle given out and not yet closed; use it only while holding HandleMutex. A handle is
// looked up here before it is followed, and one not in the set gives ERROR_INVALID_HANDLE.
std::set<HKEY>& LiveHandles()
{
    static std::set<HKEY>& handles = *new std::set<HKEY>;
    return handles;
}

// Serialises the writers of this process; the flock serialises them with other processes.
std::mutex& WriteMutex()
{
    static std::mutex& m = *new std::mutex;
    return m;
}

// "/a/b.reg" gives "/a", "/b.reg" gives "/" and "b.reg" gives ".". Both "/" and "." are their own
// parents, which FolderWritable uses to know where to stop.
std::string ParentFolder(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Finds the root and the normalized key path that key + subKey name.
LONG Resolve(HKEY key, const char* subKey, HKEY& root, std::string& path, REGSAM* access = nullptr)
{
    std::string base;
    if (CRegistryStore::IsRoot(key))
    {
        root = key;
        if (access)
            *access = KEY_ALL_ACCESS;
    }
    else
    {
        // The lock covers the lookup and the copying of the fields, so RegCloseKey in another
        // thread cannot free the handle in between.
        std::lock_guard<std::mutex> lock(HandleMutex());
        if (!LiveHandles().count(key))
            return ERROR_INVALID_HANDLE;
        root = key->root;
        base = key->path;
        if (access)
            *access = key->access;
    }
    // The joining backslash may be one too many, with an empty base or a null subKey; NormalizeKey
    // drops the extras. An empty base and "Software\App\" give "Software\App", and a root without
    // subKey gives "".
    path = CRegistryFile::NormalizeKey(base + "\\" + (subKey ? subKey : ""));
    return ERROR_SUCCESS;
}

// Keys in the file begin with the root's name: "Software\App" under the current user becomes
// "HKEY_CURRENT_USER\Software\App". The root itself is the bare name without a backslash.
std::string FullKey(HKEY root, const std::string& path)
{
    std::string name = CRegistryStore::RootName(root);
    return path.empty() ? name : name + "\\" + path;
}

// The caller owns the handle until RegCloseKey, which takes it out of the set and deletes it.
HKEY NewHandle(HKEY root, const std::string& path, REGSAM access)
{
    HKEY handle = new HKEY__{root, path, access};
    std::lock_guard<std::mutex> lock(HandleMutex());
    LiveHandles().insert(handle);
    return handle;
}

// A file that does not exist is a success with missing set, and text is then left as it was. A
// path that runs through something other than a folder (ENOTDIR) counts as missing too.
LONG ReadWholeFile(const std::string& path, std::string& text, bool& missing)
{
    missing = false;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        if (errno == ENOENT || errno == ENOTDIR)
        {
            missing = true;
            return ERROR_SUCCESS;
        }
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTREAD;
    }
    text.clear();
    char buffer[8192];
    for (;;)
    {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
        {
            close(fd);
            return ERROR_CANTREAD;
        }
        if (n == 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return ERROR_SUCCESS;
}

// Replaces the file with the text; the old file's mode is kept.
LONG ReplaceFile(const std::string& path, const std::string& text, mode_t newMode)
{
    std::string error;
    CAtomicWriteOptions options;
    options.productGroup = false;
    options.keepExistingMode = true;
    if (WriteFileAtomically(path, text, newMode, error, options))
        return ERROR_SUCCESS;
    // The code is chosen from errno, read right after the failed write; a call placed between the
    // two could overwrite it.
    return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_CANTWRITE;
}

// Holds an exclusive flock on "<file>.lock" for its lifetime.
class CFileWriteLock
{
public:
    // The lock sits on a separate file because the registry file itself is replaced by a rename: a
    // lock on the old file would not hold back a writer that opens the new one.
    explicit CFileWriteLock(const std::string& file)
    {
        std::string lockPath = file + ".lock";
        m_fd = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        // flock works on a descriptor opened for reading as well, so a lock file that this user
        // may read but not write can still be locked.
        if (m_fd < 0)
            m_fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            return;
        // Waits until the present holder lets go. A signal only restarts the wait; another error
        // leaves m_fd at -1, which IsLocked reports.
        while (flock(m_fd, LOCK_EX) != 0)
            if (errno != EINTR)
            {
                close(m_fd);
                m_fd = -1;
                return;
            }
    }
    ~CFileWriteLock()
    {
        if (m_fd >= 0)
            close(m_fd); // releases the lock
    }
    bool IsLocked() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

bool FolderWritable(const std::string& folder)
{
    // The nearest folder that exists must let us create entries (missing ones are created).
    std::string dir = folder;
    struct stat st;
    while (stat(dir.c_str(), &st) != 0)
    {
        // Going further up from here would return the same folder and loop forever.
        if (dir == "/" || dir == ".")
            return false;
        dir = ParentFolder(dir);
    }
    // Creating an entry needs both write and search permission on the folder. For "/a/b/c" with
    // only "/a" present, it is "/a" that is tested.
    return S_ISDIR(st.st_mode) && access(dir.c_str(), W_OK | X_OK) == 0;
}
} // namespace

std::string CRegistryStore::FileForRoot(HKEY root)
{
    if (root == HKEY_LOCAL_MACHINE)
        return RuntimeRoot::MachineRegistryFile();
    if (root == HKEY_CURRENT_USER)
        return RuntimeRoot::UserRegistryFile();
    return std::string();
}

std::string CRegistryStore::RootName(HKEY root)
{
    // This table decides what counts as a root, since IsRoot asks for a non-empty name. A root
    // handle without a row here is refused by Resolve as an unknown handle.
    static const struct
    {
        HKEY root;
        const char* name;
    } names[] = {
        {HKEY_CLASSES_ROOT, "HKEY_CLASSES_ROOT"},
        {HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
        {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"},
        {HKEY_USERS, "HKEY_USERS"},
        {HKEY_PERFORMANCE_DATA, "HKEY_PERFORMANCE_DATA"},
        {HKEY_CURRENT_CONFIG, "HKEY_CURRENT_CONFIG"},
        {HKEY_PERFORMANCE_TEXT, "HKEY_PERFORMANCE_TEXT"},
        {HKEY_PERFORMANCE_NLSTEXT, "HKEY_PERFORMANCE_NLSTEXT"},
    };
    for (const auto& entry : names)
        if (entry.root == root)
            return entry.name;
    return std::string();
}

bool CRegistryStore::IsRoot(HKEY key)
{
    return !RootName(key).empty();
}

LONG CRegistryStore::Load(HKEY root, CRegistryFile& file)
{
    // Emptied first, so that file holds no keys from earlier use when a later step fails or the
    // file is missing.
    file.Parse(std::string());
    std::string path = FileForRoot(root);
    // A root without a store reads as empty, while a handle that is no root is an error.
    if (path.empty())
        return IsRoot(root) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
    std::string text;
    bool missing = false;
    LONG result = ReadWholeFile(path, text, missing);
    if (result != ERROR_SUCCESS || missing)
        return result;
    return file.Parse(text) ? ERROR_SUCCESS : ERROR_BADDB;
}

// The folder is tested as well as the file because the file is replaced, not written in place. A
// file that does not exist yet depends on its folder alone. The answer can be outdated by the time
// of the write, so Modify's own result still counts.
bool CRegistryStore::CanWrite(HKEY root)
{
    std::string path = FileForRoot(root);
    if (path.empty())
        return false;
    if (access(path.c_str(), F_OK) == 0 && access(path.c_str(), W_OK) != 0)
        return false;
    return FolderWritable(ParentFolder(path));
}

LONG CRegistryStore::Modify(HKEY root, const std::function<LONG(CRegistryFile& file, bool& wrote)>& change)
{
    std::string path = FileForRoot(root);
    if (path.empty())
        return IsRoot(root) ? ERROR_ACCESS_DENIED : ERROR_INVALID_HANDLE;
    // Held until the function returns, so change must not call Modify or the Write functions: this
    // mutex is not recursive.
    std::lock_guard<std::mutex> processLock(WriteMutex());
    std::string folder = ParentFolder(path);
    // The folder has to exist before the lock file can be created in it. The user's folder is made
    // private to the user, the machine's readable by all.
    RuntimeRoot::EnsureDirectory(folder, root == HKEY_CURRENT_USER ? 0700 : 0755);
    CFileWriteLock fileLock(path);
    if (!fileLock.IsLocked())
        return CanWrite(root) ? ERROR_CANTWRITE : ERROR_ACCESS_DENIED;

    // Loaded only once both locks are held, so the edit applies to the newest contents. Loading
    // earlier would undo what another writer saved in the meantime.
    CRegistryFile file;
    LONG result = Load(root, file);
    if (result != ERROR_SUCCESS)
        return result;
    // Starts true, so a change that ignores this argument has its edit saved. An error from change
    // drops the edited copy and leaves the file as it was.
    bool wrote = true;
    result = change(file, wrote);
    if (result != ERROR_SUCCESS || !wrote)
        return result;
    // Every writer holds the file's lock: a temporary file of this file is a killed writer's.
    RemoveLeftoverTemporaryFiles(path);
    return ReplaceFile(path, file.Serialize(), root == HKEY_CURRENT_USER ? 0600 : 0644);
}

// keyPath is relative to the root. On failure value keeps what it held, so a caller can put its
// default there first. A value of a type the parser does not understand is reported as not found,
// a DWORD as ERROR_UNSUPPORTED_TYPE.
LONG CRegistryStore::ReadString(HKEY root, const std::string& keyPath, const std::string& name,
                                std::string& value)
{
    CRegistryFile file;
    LONG result = Load(root, file);
    if (result != ERROR_SUCCESS)
        return result;
    const CRegistryValue* found = file.FindValue(FullKey(root, CRegistryFile::NormalizeKey(keyPath)), name);
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    if (found->type != REG_SZ)
        return ERROR_UNSUPPORTED_TYPE;
    value = found->text;
    return ERROR_SUCCESS;
}

// Follows the same rules as ReadString, with a text value being the unsupported type.
LONG CRegistryStore::ReadDword(HKEY root, const std::string& keyPath, const std::string& name, DWORD& value)
{
    CRegistryFile file;
    LONG result = Load(root, file);
    if (result != ERROR_SUCCESS)
        return result;
    const CRegistryValue* found = file.FindValue(FullKey(root, CRegistryFile::NormalizeKey(keyPath)), name);
    if (!found)
        return ERROR_FILE_NOT_FOUND;
    if (found->type != REG_DWORD)
        return ERROR_UNSUPPORTED_TYPE;
    value = found->number;
    return ERROR_SUCCESS;
}

// Creates the key when it is missing, because SetValue does; RegSetValueEx refuses in that case.
// Text the file cannot hold is turned away before a lock is taken.
LONG CRegistryStore::WriteString(HKEY root, const std::string& keyPath, const std::string& name,
                                 const std::string& value)
{
    if (!CRegistryFile::CanHoldText(value) || !CRegistryFile::CanHoldText(name))
        return ERROR_INVALID_PARAMETER;
    std::string key = FullKey(root, CRegistryFile::NormalizeKey(keyPath));
    return Modify(root,
                  [&](CRegistryFile& file, bool&)
                  {
                      return file.SetValue(key, name, CRegistryValue::String(value))
                                 ? ERROR_SUCCESS
                                 : ERROR_INVALID_PARAMETER;
                  });
}

LONG CRegistryStore::WriteDword(HKEY root, const std::string& keyPath, const std::string& name, DWORD value)
{
    if (!CRegistryFile::CanHoldText(name))
        return ERROR_INVALID_PARAMETER;
    std::string key = FullKey(root, CRegistryFile::NormalizeKey(keyPath));
    return Modify(root,
                  [&](CRegistryFile& file, bool&) {
                      return file.SetValue(key, name, CRegistryValue::Dword(value)) ? ERROR_SUCCESS
                                                                                    : ERROR_INVALID_PARAMETER;
                  });
}

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD, REGSAM access, HKEY* result)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    HKEY root;
    std::string path;
    LONG status = Resolve(key, subKey, root, path);
    if (status != ERROR_SUCCESS)
        return status;
    // Tested at opening, so the caller learns about a read-only store before its first write.
    if ((access & kWriteBits) && !CRegistryStore::CanWrite(root))
        return ERROR_ACCESS_DENIED;
    // A root opens without its file being read; a malformed file then shows up only in later
    // calls.
    if (!path.empty())
    {
        CRegistryFile file;
        status = CRegistryStore::Load(root, file);
        if (status != ERROR_SUCCESS)
            return status;
        if (!file.KeyExists(FullKey(root, path)))
            return ERROR_FILE_NOT_FOUND;
    }
    *result = NewHandle(root, path, access);
    return ERROR_SUCCESS;
}

LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD, char*, DWORD, REGSAM access, void*, HKEY* result,
                    DWORD* disposition)
{
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    HKEY root;
    std::string path;
    LONG status = Resolve(key, subKey, root, path);
    if (status != ERROR_SUCCESS)
        return status;
    // Required whatever access asks for, since the key may have to be created. Even an existing
    // key or a root is refused when the store cannot be changed.
    if (!CRegistryStore::CanWrite(root))
        return ERROR_ACCESS_DENIED;
    bool created = false;
    if (!path.empty())
    {
        status = CRegistryStore::Modify(root,
                                        [&](CRegistryFile& file, bool& wrote)
                                        {
                                            // Decided under the write lock: when two processes
                                            // create the same key at once, only one gets
                                            // REG_CREATED_NEW_KEY. A key known only through its
                                            // subkeys counts as existing.
                                            created = !file.KeyExists(FullKey(root, path));
                                            if (created)
                                                file.CreateKey(FullKey(root, path));
                                            // An existing key needs no change, so the file is not
                                            // rewritten.
                                            wrote = created;
                                            return ERROR_SUCCESS;
                                        });
        if (status != ERROR_SUCCESS)
            return status;
    }
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = NewHandle(root, path, access);
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key)
{
    if (CRegistryStore::IsRoot(key))
        return ERROR_SUCCESS;
    {
        std::lock_guard<std::mutex> lock(HandleMutex());
        // Erasing from the set decides who deletes: when two threads close the same handle, the
        // second finds nothing and gets ERROR_INVALID_HANDLE. Once out of the set the handle can
        // no longer be found by Resolve, so it is deleted without the lock.
        if (!LiveHandles().erase(key))
            return ERROR_INVALID_HANDLE;
    }
    delete key;
    return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    HKEY root;
    std::string path;
    REGSAM access = 0;
    LONG status = Resolve(key, nullptr, root, path, &access);
    if (status != ERROR_SUCCESS)
        return status;
    // The rights are those asked for when the handle was opened; a root handle has them all.
    if (!(access & KEY_QUERY_VALUE))
        return ERROR_ACCESS_DENIED;
    if (data && !size)
        return ERROR_INVALID_PARAMETER;
    CRegistryFile file;
    status = CRegistryStore::Load(root, file);
    if (status != ERROR_SUCCESS)
        return status;
    const CRegistryValue* value = file.FindValue(FullKey(root, path), name ? name : "");
    if (!value)
        return ERROR_FILE_NOT_FOUND;

    // The data as the caller will see it, built first so that its size is known before the buffer
    // is touched. "abc" takes 4 bytes with its NUL.
    std::string bytes;
    if (value->type == REG_DWORD)
    {
        // Lowest byte first, whatever the machine's byte order: 30 becomes 1E 00 00 00.
        DWORD n = value->number;
        for (int i = 0; i < 4; ++i)
            bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
    }
    else
        bytes = value->text + std::string(1, '\0');
    // Set before the size checks, so the type is known even when the buffer turns out too small.
    if (type)
        *type = value->type;
    DWORD needed = static_cast<DWORD>(bytes.size());
    if (!size)
        return ERROR_SUCCESS;
    if (!data)
    {
        *size = needed;
        return ERROR_SUCCESS;
    }
    if (*size < needed)
    {
        *size = needed;
        return ERROR_MORE_DATA;
    }
    memcpy(data, bytes.data(), needed);
    *size = needed;
    return ERROR_SUCCESS;
}

LONG RegSetValueEx(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    HKEY root;
    std::string path;
    REGSAM access = 0;
    LONG status = Resolve(key, nullptr, root, path, &access);
    if (status != ERROR_SUCCESS)
        return status;
    if (!(access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    // Also what allows the REG_DWORD branch to index data: its size is 4 there, so data is not
    // null.
    if (!data && size > 0)
        return ERROR_INVALID_PARAMETER;
    CRegistryValue value;
    if (type == REG_SZ)
    {
        std::string text(reinterpret_cast<const char*>(data), size);
        // The size may or may not include the terminating NUL: "ab" passed with size 2 or 3 is
        // stored as "ab". Without a NUL, find gives npos and the whole text is kept.
        value = CRegistryValue::String(text.substr(0, text.find('\0')));
    }
    else if (type == REG_DWORD)
    {
        if (size != 4)
            return ERROR_INVALID_PARAMETER;
        // The reverse of RegQueryValueEx: 1E 00 00 00 becomes 30.
        value = CRegistryValue::Dword(static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 |
                                      static_cast<DWORD>(data[2]) << 16 | static_cast<DWORD>(data[3]) << 24);
    }
    else
        return ERROR_INVALID_PARAMETER;
    std::string valueName = name ? name : "";
    if (!CRegistryFile::CanHoldText(valueName) || (type == REG_SZ && !CRegistryFile::CanHoldText(value.text)))
        return ERROR_INVALID_PARAMETER;
    std::string full = FullKey(root, path);
    return CRegistryStore::Modify(root,
                                  [&](CRegistryFile& file, bool&)
                                  {
                                      // A key deleted since it was opened is not brought back by a
                                      // late write. A root is exempt because it needs no line in
                                      // the file before it can take values.
                                      if (!path.empty() && !file.KeyExists(full))
                                          return ERROR_KEY_DELETED;
                                      return file.SetValue(full, valueName, value) ? ERROR_SUCCESS
                                                                                   : ERROR_INVALID_PARAMETER;
                                  });
}

LONG RegDeleteValue(HKEY key, const char* name)
{
    HKEY root;
    std::string path;
    REGSAM access = 0;
    LONG status = Resolve(key, nullptr, root, path, &access);
    if (status != ERROR_SUCCESS)
        return status;
    if (!(access & KEY_SET_VALUE))
        return ERROR_ACCESS_DENIED;
    // A null name means the default value, which is stored under the empty name. When nothing
    // matches, the error keeps Modify from rewriting the file.
    std::string full = FullKey(root, path);
    return CRegistryStore::Modify(
        root, [&](CRegistryFile& file, bool&)
        { return file.DeleteValue(full, name ? name : "") ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND; });
}

LONG RegDeleteKey(HKEY key, const char* subKey)
{
    HKEY root;
    std::string path;
    LONG status = Resolve(key, subKey, root, path);
    if (status != ERROR_SUCCESS)
        return status;
    if (path.empty())
        return ERROR_ACCESS_DENIED; // a root cannot be deleted
    std::string full = FullKey(root, path);
    return CRegistryStore::Modify(root,
                                  [&](CRegistryFile& file, bool&)
                                  {
                                      // Both tests run under the write lock, so no other writer
                                      // can add a subkey between them and the deletion. Handles
                                      // open on the key stay open, but later calls through them no
                                      // longer find it.
                                      if (!file.KeyExists(full))
                                          return ERROR_FILE_NOT_FOUND;
                                      if (file.HasSubKeys(full))
                                          return ERROR_ACCESS_DENIED;
                                      file.DeleteKey(full, false);
                                      return ERROR_SUCCESS;
                                  });
}

LONG RegDeleteTree(HKEY key, const char* subKey)
{
    HKEY root;
    std::string path;
    LONG status = Resolve(key, subKey, root, path);
    if (status != ERROR_SUCCESS)
        return status;
    std::string full = FullKey(root, path);
    // An empty subKey is treated like a null one: the key itself is meant.
    bool keepKey = !subKey || !*subKey;
    return CRegistryStore::Modify(root,
                                  [&](CRegistryFile& file, bool&)
                                  {
                                      // A root is exempt, so clearing one that is already empty
                                      // succeeds. For a root the deletion below removes its own
                                      // values and everything stored under it.
                                      if (!path.empty() && !file.KeyExists(full))
                                          return ERROR_FILE_NOT_FOUND;
                                      // Without a subkey name the open key stays, emptied of its values and
                                      // subkeys.
                                      file.DeleteKey(full, true);
                                      // Only the named key returns, without values. A root needs
                                      // no line of its own and is not recreated.
                                      if (keepKey && !path.empty())
                                          file.CreateKey(full);
                                      return ERROR_SUCCESS;
                                  });
}

LONG RegEnumKey(HKEY key, DWORD index, std::string& name)
{
    HKEY root;
    std::string path;
    LONG status = Resolve(key, nullptr, root, path);
    if (status != ERROR_SUCCESS)
        return status;
    CRegistryFile file;
    status = CRegistryStore::Load(root, file);
    if (status != ERROR_SUCCESS)
        return status;
    // The list is built anew from the file on every call, so an index is only good while the
    // subkeys stay the same. With a, b and c, deleting a after index 0 makes index 1 give c and
    // skips b.
    std::vector<std::string> names = file.SubKeyNames(FullKey(root, path));
    if (index >= names.size())
        return ERROR_NO_MORE_ITEMS;
    name = names[index];
    return ERROR_SUCCESS;
}
