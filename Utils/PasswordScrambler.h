// Reversible scrambling of the passwords kept in the system's XML files. Each plain byte becomes
// two characters; bytes below 0x80 give two letters "a"-"p", bytes from 0x80 on give a first
// character between "Q" and "`". Every program that reads or writes such a file must use the same
// key: it is the value "ScramblerKey" under the product key of the machine registry, or the
// built-in default text when that value is missing or empty.
#pragma once

#include <string>

// Replaces the text by its scrambled form.
void ScramblePassword(std::string& text);
// Replaces a scrambled text by the plain text (up to its first NUL byte). A last unpaired character
// is ignored; characters outside the scrambled alphabet simply give some other byte.
void UnscramblePassword(std::string& text);

// The same with an explicit key text (its first 16 bytes are the key).
void ScramblePassword(std::string& text, const std::string& key);
void UnscramblePassword(std::string& text, const std::string& key);

// The key in use: the registry setting, else the default.
std::string GetScramblerKey();
// The value name of the key setting under the product key, its full registry path, and the default
// key text.
extern const char* const kScramblerKeyValueName;
std::string GetScramblerKeyRegistryPath();
extern const char* const kDefaultScramblerKey;
