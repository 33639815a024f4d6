// Reversible scrambling of the passwords kept in the system's XML files. Each plain byte becomes
// two characters; bytes below 0x80 give two letters "a"-"p", bytes from 0x80 on give a first
// character between "Q" and "`". A machine has two keys, both made at installation
// (MachineSecrets.h): the daemon's ("scrambler-key.conf", for the Communications Manager's options,
// readable by the service and the administrators only) and the console's
// ("console-scrambler-key.conf", for the console's saved login, readable by the operators). The
// files name the key they were scrambled with by a check value (ScramblerKeyCheck); a file without
// one was written by an older version with the key once compiled into the programs, which is still
// used to read such files and never to write.
#pragma once

#include <string>

// Which of the machine's keys.
enum class EScramblerKey
{
    Daemon,  // the Communications Manager's options
    Console, // the console's settings
};

// Replaces the text by its scrambled form; the key's first 16 bytes are the cipher key.
void ScramblePassword(std::string& text, const std::string& key);
// Replaces a scrambled text by the plain text (up to its first NUL byte). A last unpaired character
// is ignored; characters outside the scrambled alphabet simply give some other byte.
void UnscramblePassword(std::string& text, const std::string& key);

// The key of the files written before the machines had keys of their own: for reading them only.
extern const char* const kFormerScramblerKey;

// One of the machine's keys. False with the reason in error when there is none to use; errno is
// then ENOENT for a missing file, 0 for a file without a key, or the error of the read.
bool ReadMachineScramblerKey(std::string& key, std::string& error, EScramblerKey which = EScramblerKey::Daemon);

// A short one-way value that tells which key a file was scrambled with, without telling the key.
std::string ScramblerKeyCheck(const std::string& key);

// The key to read a file's scrambled texts with, from the check value the file carries (empty: the
// file was written before the machines had keys, so the former key). The console's files are read
// with the console's key, or with the daemon's for a file written before the console had a key of
// its own (where this account may read that key). False with the reason in error when the file's
// key is none of these or cannot be read.
bool GetScramblerKeyForReading(const std::string& fileKeyCheck, std::string& key, std::string& error,
                               EScramblerKey which = EScramblerKey::Daemon);
// The key to write with (the machine's key of that kind) and the check value to store with the
// texts. False with the reason (and how to make the key) in error when the machine has no key.
bool GetScramblerKeyForWriting(std::string& key, std::string& keyCheck, std::string& error,
                               EScramblerKey which = EScramblerKey::Daemon);
