// Reversible scrambling of the passwords kept in the system's XML files. Each plain byte becomes
// two characters; bytes below 0x80 give two letters "a"-"p", bytes from 0x80 on give a first
// character between "Q" and "`". Every program that reads or writes such a file must use the same
// key: the machine's own, made at installation in "scrambler-key.conf" (MachineSecrets.h). The
// files name the key they were scrambled with by a check value (ScramblerKeyCheck); a file without
// one was written by an older version with the key once compiled into the programs, which is still
// used to read such files and never to write.
#pragma once

#include <string>

// Replaces the text by its scrambled form; the key's first 16 bytes are the cipher key.
void ScramblePassword(std::string& text, const std::string& key);
// Replaces a scrambled text by the plain text (up to its first NUL byte). A last unpaired character
// is ignored; characters outside the scrambled alphabet simply give some other byte.
void UnscramblePassword(std::string& text, const std::string& key);

// The key of the files written before the machines had keys of their own: for reading them only.
extern const char* const kFormerScramblerKey;

// The machine's key. False with the reason in error when there is none to use; errno is then
// ENOENT for a missing file, 0 for a file without a key, or the error of the read.
bool ReadMachineScramblerKey(std::string& key, std::string& error);

// A short one-way value that tells which key a file was scrambled with, without telling the key.
std::string ScramblerKeyCheck(const std::string& key);

// The key to read a file's scrambled texts with, from the check value the file carries (empty: the
// file was written before the machines had keys, so the former key). False with the reason in
// error when the file's key is not this machine's or the machine's key cannot be read.
bool GetScramblerKeyForReading(const std::string& fileKeyCheck, std::string& key, std::string& error);
// The key to write with (the machine's) and the check value to store with the texts. False with
// the reason (and how to make the key) in error when the machine has no key.
bool GetScramblerKeyForWriting(std::string& key, std::string& keyCheck, std::string& error);
