/*
 * Builds a throwaway directory tree for a fuzzing process and serves input bytes as a run of
 * uneven reads. Initialize creates the folder and sets the environment variables first, then uses
 * RuntimeRoot paths to make directories, write the registry text and create the machine secrets.
 * The folder's path in g_root is shared with Root and the exit handler. CFuzzPieceFile does not
 * depend on that setup; it keeps a pointer into the caller's bytes, which must outlive it.
 */
#include "FuzzSupport.h"

#include "Logger.h"
#include "MachineSecrets.h"
#include "RuntimeRoot.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace
{
// Empty until mkdtemp has succeeded, so it also tells Initialize whether its work is already done.
std::string g_root;

std::string RegText(const std::string& text)
{
    std::string out;
    for (char ch : text)
    {
        if (ch == '\\' || ch == '"')
            out += '\\';
        out += ch;
    }
    return out;
}

// Runs through atexit, which std::abort skips, so the folder stays on disk after Fail. The
// error_code overload keeps a failed removal from throwing during exit.
void RemoveRoot()
{
    std::error_code ec;
    if (!g_root.empty())
        std::filesystem::remove_all(g_root, ec);
}
} // namespace

namespace FuzzSupport
{
void Initialize()
{
    if (!g_root.empty())
        return;
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp overwrites the six X characters in place, so this must be a writable string;
    // afterwards it holds the real path.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/halvendrix-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data()))
    {
        std::perror("mkdtemp");
        std::abort();
    }
    g_root = pattern;
    std::atexit(RemoveRoot);
    setenv("HALVENDRIX_ROOT", g_root.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (g_root + "/config").c_str(), 1);
    setenv("ALLUSERSPROFILE", (g_root + "/var/lib/halvendrix").c_str(), 1);
    for (const std::string& dir :
         {RuntimeRoot::CommunicationManagerDir(), RuntimeRoot::ConsoleDir(), RuntimeRoot::LogsDir(),
          RuntimeRoot::AllUsersProfileDir(), RuntimeRoot::RuntimeDir(), RuntimeRoot::Path("etc/halvendrix"),
          g_root + "/config/halvendrix"})
        RuntimeRoot::EnsureDirectory(dir);
    // The installation folders, as an installation records them.
    const std::string product = "HKEY_LOCAL_MACHINE\\Software\\Brelvane\\Halvendrix Console 7.31\\";
    const std::string registry = "REGEDIT4\n\n[" + product + "Halvendrix Console]\n\"InstallDirectory\"=\"" +
                                 RegText(RuntimeRoot::ConsoleDir()) + "\"\n\n[" + product +
                                 "Halvendrix Console Communication Manager]\n\"InstallDirectory\"=\"" +
                                 RegText(RuntimeRoot::CommunicationManagerDir()) + "\"\n\n";
    WriteFile(RuntimeRoot::MachineRegistryFile(), reinterpret_cast<const uint8_t*>(registry.data()),
              registry.size());
    // The machine's secrets, as an installation makes them (files with passwords are saved with
    // its key).
    CMachineSecretsReport report;
    std::string error;
    if (!MakeMachineSecrets(report, error))
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        std::abort();
    }
    Logger::Instance().Shutdown();
}

const std::string& Root()
{
    return g_root;
}

void WriteFile(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void Fail(const std::string& what)
{
    std::fprintf(stderr, "%s\n", what.c_str());
    std::abort();
}
} // namespace FuzzSupport

// The first byte is taken off as the seed: input 05 41 42 gives seed 5 and a two-byte stream.
// Empty input leaves an empty stream.
CFuzzPieceFile::CFuzzPieceFile(const uint8_t* data, size_t size)
    : m_pData(size > 0 ? data + 1 : data), m_nSize(size > 0 ? size - 1 : 0),
      m_bPieces(size > 0 && data[0] != 0), m_nSeed(size > 0 ? data[0] : 0)
{
}

UINT CFuzzPieceFile::Read(void* lpBuf, UINT nCount)
{
    size_t left = m_nSize - m_nPos;
    size_t piece = left;
    if (m_bPieces)
    {
        // A small linear congruential sequence: varied piece sizes that the seed byte repeats.
        m_nSeed = m_nSeed * 1103515245u + 12345u;
        // Adding 1 matters, because a piece of 0 would look like the end of the stream. Seed 1
        // becomes 1103527590, whose bits 16 to 23 are 198, so the piece is 199 bytes.
        piece = 1 + ((m_nSeed >> 16) & 0xFF);
    }
    size_t n = std::min({left, piece, static_cast<size_t>(nCount)});
    // Skipped at the end of the stream, where the data pointer may be null for empty input.
    if (n > 0)
        std::memcpy(lpBuf, m_pData + m_nPos, n);
    m_nPos += n;
    return static_cast<UINT>(n);
}

void CFuzzPieceFile::Write(const void*, UINT)
{
    throw CFileException(CFileException::accessDenied, 0, "the fuzz input is read-only");
}
