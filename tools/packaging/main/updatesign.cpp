// updatesign: the vendor's signature on console updates (Ed25519, libsodium).
//
//   updatesign keygen KEYFILE            makes a new key: KEYFILE (mode 0600) holds its secret seed
//                                        in hex; the public key is printed in hex
//   updatesign public KEYFILE            prints the public key of KEYFILE in hex, as the console
//                                        reads it from "UpdateSigningKey.pub"
//   updatesign publish KEYFILE PACKAGE   signs the console package and places it, with its
//                                        signature "<installer>.sig", in the "Updates" folder of the
//                                        Communications Manager of HALVENDRIX_ROOT under the name
//                                        it hands out, and lists this console version in
//                                        "ACSSoftwareSupport.xml"; prints the installer's path
//
// Exit status: 0 done, 1 failed (the reason on standard error), 2 a bad command line.
#include "AtomicFile.h"
#include "InstallPaths.h"
#include "Logger.h"
#include "PVSoftwareSupportConfig.h"
#include "ProductVersion.h"
#include "UpdateFiles.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <list>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
int Usage()
{
    std::fprintf(stderr, "usage: updatesign keygen KEYFILE | updatesign public KEYFILE | "
                         "updatesign publish KEYFILE PACKAGE\n");
    return 2;
}

int Fail(const std::string& why)
{
    std::fprintf(stderr, "updatesign: %s\n", why.c_str());
    return 1;
}

std::string Hex(const unsigned char* bytes, size_t size)
{
    std::string text(size * 2 + 1, '\0');
    sodium_bin2hex(text.data(), text.size(), bytes, size);
    text.pop_back();
    return text;
}

bool ReadWhole(const std::string& path, std::string& content)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    content = text.str();
    return !in.bad();
}

// The key pair of the key file: its seed in hex (blanks and line ends around it allowed).
bool LoadKey(const std::string& path, unsigned char publicKey[crypto_sign_PUBLICKEYBYTES],
             unsigned char secretKey[crypto_sign_SECRETKEYBYTES], std::string& error)
{
    std::string text;
    if (!ReadWhole(path, text))
    {
        error = "cannot read the key file " + path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char seed[crypto_sign_SEEDBYTES];
    size_t length = 0;
    const char* end = nullptr;
    if (sodium_hex2bin(seed, sizeof seed, text.data(), text.size(), " \t\r\n", &length, &end) != 0 ||
        length != sizeof seed || text.find_first_not_of(" \t\r\n", static_cast<size_t>(end - text.data())) !=
                                     std::string::npos)
    {
        error = "the key file " + path + " holds no key (" + std::to_string(crypto_sign_SEEDBYTES * 2) +
                " hexadecimal digits)";
        return false;
    }
    crypto_sign_seed_keypair(publicKey, secretKey, seed);
    sodium_memzero(seed, sizeof seed);
    struct stat info;
    if (stat(path.c_str(), &info) == 0 && (info.st_mode & 077) != 0)
        std::fprintf(stderr, "updatesign: warning: the key file %s may be read by others\n", path.c_str());
    return true;
}

int KeyGen(const std::string& path)
{
    unsigned char seed[crypto_sign_SEEDBYTES];
    randombytes_buf(seed, sizeof seed);
    std::string text = Hex(seed, sizeof seed) + "\n";
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES], secretKey[crypto_sign_SECRETKEYBYTES];
    crypto_sign_seed_keypair(publicKey, secretKey, seed);
    sodium_memzero(seed, sizeof seed);
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return Fail("cannot create the key file " + path + ": " + std::strerror(errno));
    bool written = WriteWholeText(fd, text) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    sodium_memzero(text.data(), text.size());
    if (!written)
    {
        unlink(path.c_str());
        return Fail("cannot write the key file " + path);
    }
    std::printf("%s\n", Hex(publicKey, sizeof publicKey).c_str());
    return 0;
}

int PrintPublic(const std::string& path)
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES], secretKey[crypto_sign_SECRETKEYBYTES];
    std::string error;
    if (!LoadKey(path, publicKey, secretKey, error))
        return Fail(error);
    sodium_memzero(secretKey, sizeof secretKey);
    std::printf("%s\n", Hex(publicKey, sizeof publicKey).c_str());
    return 0;
}

int Publish(const std::string& keyPath, const std::string& packagePath)
{
    unsigned char publicKey[crypto_sign_PUBLICKEYBYTES], secretKey[crypto_sign_SECRETKEYBYTES];
    std::string error;
    if (!LoadKey(keyPath, publicKey, secretKey, error))
        return Fail(error);
    std::string package;
    if (!ReadWhole(packagePath, package) || package.empty())
    {
        sodium_memzero(secretKey, sizeof secretKey);
        return Fail("cannot read the package " + packagePath);
    }
    unsigned char signature[crypto_sign_BYTES];
    crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(package.data()),
                         package.size(), secretKey);
    sodium_memzero(secretKey, sizeof secretKey);

    std::string folder = GetFullPathForUpdates().str();
    if (folder.empty())
        return Fail("no Communications Manager is recorded in the registry of this root");
    if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST)
        return Fail("cannot make " + folder + ": " + std::strerror(errno));
    std::list<std::string> names;
    FetchFileUpdateNames(names);
    const std::string installer = folder + names.front();
    CAtomicWriteOptions plain;
    plain.productGroup = false;
    if (!WriteFileAtomically(installer, package, 0644, error, plain) ||
        !WriteFileAtomically(installer + ".sig",
                             std::string(reinterpret_cast<const char*>(signature), sizeof signature), 0644,
                             error, plain))
        return Fail("cannot write " + installer + ": " + error);

    // The versions the Communications Manager accepts keep what they list, and this console's.
    try
    {
        CPVSoftwareSupportConfig support;
        support.PopulateFromFile("ACSSoftwareSupport.xml");
        CPVSwVersion console;
        console.m_nVersion = kProductVersionMajor;
        console.m_nRevision = kProductVersionMinor;
        console.m_nBuild = std::atoi(kProductBuildText);
        if (!support.SupportsACCVersion(console.m_nVersion, console.m_nRevision, console.m_nBuild))
        {
            support.m_clientVersions.push_back(console);
            support.SaveToFile("ACSSoftwareSupport.xml");
        }
    }
    catch (const CPVSoftwareSupportException& e)
    {
        return Fail("ACSSoftwareSupport.xml: " + e.GetMessage().str());
    }
    std::printf("%s\n", installer.c_str());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // A tool run by hand: it writes no log file.
    Logger::Instance().Shutdown();
    if (sodium_init() < 0)
        return Fail("libsodium cannot start");
    std::string command = argc >= 2 ? argv[1] : "";
    if (command == "keygen" && argc == 3)
        return KeyGen(argv[2]);
    if (command == "public" && argc == 3)
        return PrintPublic(argv[2]);
    if (command == "publish" && argc == 4)
        return Publish(argv[2], argv[3]);
    return Usage();
}
