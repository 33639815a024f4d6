/*
 * Turns registry text into keys with ordered entries, and back again. Parse keeps lines it does
 * not understand word for word, and Serialize writes them out again, so a load and save does not
 * lose them. Keys are stored under their full normalized name beside a lower-case copy, and
 * lookups fold the asked name the same way before comparing. A key may also exist merely because a
 * longer name runs through it, which KeyExists, CreateKey and SubKeyNames take into account.
 */
#include "RegistryFile.h"

#include <cstdio>

namespace
{
// Changes only the ASCII letters and never the length, so a position in the folded text is the
// same position in the original; SubKeyNames relies on this. Other letters, such as accented ones,
// still differ by case.
std::string Fold(const std::string& text)
{
    std::string folded = text;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && Fold(a) == Fold(b);
}

// The counterpart of Unquote: C:\a is written as "C:\\a".
std::string Quote(const std::string& text)
{
    std::string out = "\"";
    for (char c : text)
    {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

// Reads a quoted text at pos (which holds the opening quote); pos ends after the closing quote.
bool Unquote(const std::string& line, size_t& pos, std::string& text)
{
    // False also when the closing quote is missing; text then holds what was read so far.
    if (pos >= line.size() || line[pos] != '"')
        return false;
    text.clear();
    for (++pos; pos < line.size(); ++pos)
    {
        char c = line[pos];
        if (c == '"')
        {
            ++pos;
            return true;
        }
        // A backslash takes the next character as it is, so \" is a quote and \n is just the
        // letter n.
        if (c == '\\' && pos + 1 < line.size())
            c = line[++pos];
        text += c;
    }
    return false;
}

void SkipBlanks(const std::string& line, size_t& pos)
{
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t'))
        ++pos;
}

bool IsHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Parses one value line ("Name"="text", "Name"=dword:0000001e, @="text"); false when the line is
// not one of the understood forms.
bool ParseValueLine(const std::string& line, std::string& name, CRegistryValue& value)
{
    size_t pos = 0;
    // The "@" form is the default value, whose name is empty. The caller passes only lines that
    // are not empty.
    if (line[0] == '@')
    {
        name.clear();
        pos = 1;
    }
    else if (!Unquote(line, pos, name))
        return false;
    SkipBlanks(line, pos);
    if (pos >= line.size() || line[pos] != '=')
        return false;
    ++pos;
    SkipBlanks(line, pos);
    if (pos < line.size() && line[pos] == '"')
    {
        std::string text;
        if (!Unquote(line, pos, text))
            return false;
        SkipBlanks(line, pos);
        if (pos != line.size())
            return false;
        value = CRegistryValue::String(text);
        return true;
    }
    if (Fold(line.substr(pos, 6)) == "dword:")
    {
        pos += 6;
        std::string digits = line.substr(pos);
        while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t'))
            digits.pop_back();
        // Eight hex digits fill 32 bits; a longer number would not fit a DWORD.
        if (digits.empty() || digits.size() > 8)
            return false;
        // Tested before stoul, which would accept a sign or an "0x" prefix and stop quietly at the
        // first wrong character.
        for (char c : digits)
            if (!IsHex(c))
                return false;
        value = CRegistryValue::Dword(static_cast<DWORD>(std::stoul(digits, nullptr, 16)));
        return true;
    }
    return false;
}
// The value name of a line that was kept verbatim ("Name"=hex:...), when it has one.
bool RawValueName(const std::string& line, std::string& name)
{
    // False for lines without a name, such as comments, so SetValue and DeleteValue leave those in
    // place.
    if (line.empty())
        return false;
    if (line[0] == '@')
    {
        name.clear();
        return true;
    }
    size_t pos = 0;
    return Unquote(line, pos, name);
}
} // namespace

CRegistryValue CRegistryValue::String(std::string text)
{
    CRegistryValue value;
    value.type = REG_SZ;
    value.text = std::move(text);
    return value;
}

CRegistryValue CRegistryValue::Dword(DWORD number)
{
    CRegistryValue value;
    value.type = REG_DWORD;
    value.number = number;
    return value;
}

// Compares only the field that the type uses.
bool CRegistryValue::operator==(const CRegistryValue& other) const
{
    if (type != other.type)
        return false;
    return type == REG_DWORD ? number == other.number : text == other.text;
}

std::string CRegistryFile::NormalizeKey(const std::string& key)
{
    std::string out;
    for (char c : key)
    {
        if (c == '\\' && (out.empty() || out.back() == '\\'))
            continue;
        out += c;
    }
    if (!out.empty() && out.back() == '\\')
        out.pop_back();
    return out;
}

bool CRegistryFile::CanHoldText(const std::string& text)
{
    // The length is given because the NUL would otherwise end the set early. A line end inside a
    // value would split it over two lines of the file.
    return text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos;
}

bool CRegistryFile::Parse(const std::string& text)
{
    // Cleared before anything can fail, so a rejected text leaves an empty registry, not the
    // previous one.
    m_preamble.clear();
    m_keys.clear();
    m_nUnparsed = 0;

    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    // Drops a UTF-8 byte order mark, which would make the header comparison fail.
    if (!lines.empty() && lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0)
        lines[0].erase(0, 3);

    size_t i = 0;
    while (i < lines.size() && lines[i].find_first_not_of(" \t") == std::string::npos)
        ++i;
    if (i == lines.size())
        return true; // an empty file is an empty registry
    // Both headers are accepted, but Serialize writes REGEDIT4 in either case.
    if (lines[i] != "REGEDIT4" && lines[i] != "Windows Registry Editor Version 5.00")
        return false;

    // The key that value lines belong to, null outside a key. It points into m_keys, so it is
    // looked up again after each CreateKey.
    Key* current = nullptr;
    for (++i; i < lines.size(); ++i)
    {
        const std::string& line = lines[i];
        if (line.find_first_not_of(" \t") == std::string::npos)
        {
            current = nullptr; // a blank line ends a key
            continue;
        }
        // The size test excludes "[]", and "[-" starts a deletion line, which is not a key to
        // create.
        if (line[0] == '[' && line.back() == ']' && line.size() > 2 && line[1] != '-')
        {
            // A name that is empty or starts with "-" once normalized would be written back as
            // something else (a deletion line): such a line is kept as it is instead.
            std::string name = NormalizeKey(line.substr(1, line.size() - 2));
            if (!name.empty() && name[0] != '-')
            {
                // The result does not matter: when a key appears twice, FindKey returns the first
                // and the later lines join it.
                CreateKey(name);
                current = FindKey(Fold(name));
                continue;
            }
        }
        std::string name;
        CRegistryValue value;
        if (current && (line[0] == '"' || line[0] == '@') && ParseValueLine(line, name, value))
        {
            // A later line for the same name wins, as when the file is imported.
            bool replaced = false;
            for (Entry& entry : current->entries)
                if (!entry.raw && EqualNoCase(entry.name, name))
                {
                    entry.value = value;
                    replaced = true;
                }
            if (!replaced)
                current->entries.push_back(Entry{name, value, false, {}});
            continue;
        }
        // Not understood: keep it, with the continuation lines of a multi-line value. A blank line
        // still ends the key: it is never taken as a continuation (the rewritten file would gain
        // a blank line each time).
        std::string raw = line;
        while (!raw.empty() && raw.back() == '\\' && i + 1 < lines.size() &&
               lines[i + 1].find_first_not_of(" \t") != std::string::npos)
            raw += "\n" + lines[++i];
        // Comment lines are kept as well, but do not count as unparsed.
        if (line[0] != ';')
            ++m_nUnparsed;
        // Lines outside a key move to the top when saved, even if they stood between two keys.
        if (current)
            current->entries.push_back(Entry{{}, {}, true, raw});
        else
            m_preamble.push_back(raw);
    }
    return true;
}

std::string CRegistryFile::Serialize() const
{
    std::string out = "REGEDIT4\n\n";
    for (const std::string& line : m_preamble)
        out += line + "\n";
    if (!m_preamble.empty())
        out += "\n";
    for (const Key& key : m_keys)
    {
        out += "[" + key.name + "]\n";
        for (const Entry& entry : key.entries)
        {
            if (entry.raw)
                out += entry.line;
            else
            {
                // An empty name is written as "@", the form Parse reads back as the default value.
                out += entry.name.empty() ? std::string("@") : Quote(entry.name);
                out += "=";
                if (entry.value.type == REG_DWORD)
                {
                    // "dword:" with eight digits and the NUL takes 15 bytes; 30 is written as
                    // dword:0000001e.
                    char digits[16];
                    snprintf(digits, sizeof digits, "dword:%08x", static_cast<unsigned>(entry.value.number));
                    out += digits;
                }
                else
                    out += Quote(entry.value.text);
            }
            out += "\n";
        }
        // The blank line ends the key when the text is parsed again.
        out += "\n";
    }
    // Reading takes one "\r" off the end of every line (files written with CR LF). A kept line
    // that ends in "\r" itself gets one more, so that it reads back as it was.
    std::string protectedOut;
    protectedOut.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i)
    {
        if (out[i] == '\n' && i > 0 && out[i - 1] == '\r')
            protectedOut += '\r';
        protectedOut += out[i];
    }
    return protectedOut;
}

// Expects a name already normalized and folded. The pointer is good only until a key is added or
// removed.
CRegistryFile::Key* CRegistryFile::FindKey(const std::string& folded)
{
    for (Key& key : m_keys)
        if (key.folded == folded)
            return &key;
    return nullptr;
}

const CRegistryFile::Key* CRegistryFile::FindKey(const std::string& folded) const
{
    for (const Key& key : m_keys)
        if (key.folded == folded)
            return &key;
    return nullptr;
}

bool CRegistryFile::KeyExists(const std::string& key) const
{
    std::string folded = Fold(NormalizeKey(key));
    if (folded.empty())
        return false;
    // With only A\B\C in the file, A and A\B exist too.
    return FindKey(folded) || HasSubKeys(key);
}

bool CRegistryFile::HasSubKeys(const std::string& key) const
{
    // The added backslash keeps "Soft" from matching "Software". An empty key gives a prefix that
    // no normalized name starts with, so the answer is false.
    std::string prefix = Fold(NormalizeKey(key)) + "\\";
    for (const Key& k : m_keys)
        if (k.folded.compare(0, prefix.size(), prefix) == 0)
            return true;
    return false;
}

std::vector<std::string> CRegistryFile::SubKeyNames(const std::string& key) const
{
    std::string prefix = Fold(NormalizeKey(key)) + "\\";
    std::vector<std::string> names;
    for (const Key& k : m_keys)
    {
        if (k.folded.compare(0, prefix.size(), prefix) != 0)
            continue;
        // The prefix is measured on the folded name but cut from the original, to keep its
        // spelling. Under A, the key A\B\C yields B, and a later a\b\D adds nothing.
        std::string child = k.name.substr(prefix.size());
        child = child.substr(0, child.find('\\'));
        bool seen = false;
        for (const std::string& name : names)
            seen = seen || EqualNoCase(name, child);
        if (!seen)
            names.push_back(child);
    }
    return names;
}

// True only when the key did not exist in either way, by its own line or through subkeys.
bool CRegistryFile::CreateKey(const std::string& key)
{
    std::string name = NormalizeKey(key);
    if (name.empty() || KeyExists(name))
    {
        // A key that exists only through its subkeys gets its own line, so its values have a home.
        if (!name.empty() && !FindKey(Fold(name)))
            m_keys.push_back(Key{name, Fold(name), {}});
        return false;
    }
    m_keys.push_back(Key{name, Fold(name), {}});
    return true;
}

// Without tree only the key's own line and values go, so a key with subkeys still exists
// afterwards. With tree, deleting A\B takes A\B\C along but spares A\BC.
bool CRegistryFile::DeleteKey(const std::string& key, bool tree)
{
    std::string folded = Fold(NormalizeKey(key));
    if (folded.empty())
        return false;
    std::string prefix = folded + "\\";
    size_t before = m_keys.size();
    std::erase_if(m_keys,
                  [&](const Key& k) {
                      return k.folded == folded || (tree && k.folded.compare(0, prefix.size(), prefix) == 0);
                  });
    return m_keys.size() != before;
}

// The result points into the stored entry and is good only until the registry is changed. Entries
// kept word for word are skipped, so such a value reads as not found.
const CRegistryValue* CRegistryFile::FindValue(const std::string& key, const std::string& name) const
{
    const Key* k = FindKey(Fold(NormalizeKey(key)));
    if (!k)
        return nullptr;
    for (const Entry& entry : k->entries)
        if (!entry.raw && EqualNoCase(entry.name, name))
            return &entry.value;
    return nullptr;
}

// Gives the names in file order, with "" for the default value and without the entries kept word
// for word.
std::vector<std::string> CRegistryFile::ValueNames(const std::string& key) const
{
    std::vector<std::string> names;
    if (const Key* k = FindKey(Fold(NormalizeKey(key))))
        for (const Entry& entry : k->entries)
            if (!entry.raw)
                names.push_back(entry.name);
    return names;
}

bool CRegistryFile::SetValue(const std::string& key, const std::string& name, const CRegistryValue& value)
{
    if (!CanHoldText(name) || (value.type == REG_SZ && !CanHoldText(value.text)))
        return false;
    if (value.type != REG_SZ && value.type != REG_DWORD)
        return false;
    std::string keyName = NormalizeKey(key);
    if (keyName.empty())
        return false;
    // Gives the key a line of its own even if it existed only through its subkeys, so FindKey
    // cannot return null next.
    CreateKey(keyName);
    Key* k = FindKey(Fold(keyName));
    // A value of a type this code does not read is replaced by the new one.
    std::erase_if(k->entries,
                  [&](const Entry& e)
                  {
                      std::string rawName;
                      return e.raw && RawValueName(e.line, rawName) && EqualNoCase(rawName, name);
                  });
    // An existing value keeps its place and the spelling of its name; only the data changes.
    for (Entry& entry : k->entries)
        if (!entry.raw && EqualNoCase(entry.name, name))
        {
            entry.value = value;
            return true;
        }
    k->entries.push_back(Entry{name, value, false, {}});
    return true;
}

bool CRegistryFile::DeleteValue(const std::string& key, const std::string& name)
{
    Key* k = FindKey(Fold(NormalizeKey(key)));
    if (!k)
        return false;
    size_t before = k->entries.size();
    std::erase_if(k->entries,
                  [&](const Entry& e)
                  {
                      std::string rawName;
                      // Entries kept word for word are matched by name too, so a value that
                      // FindValue cannot read can still be deleted. The key stays, even without
                      // values.
                      if (e.raw)
                          return RawValueName(e.line, rawName) && EqualNoCase(rawName, name);
                      return EqualNoCase(e.name, name);
                  });
    return k->entries.size() != before;
}
