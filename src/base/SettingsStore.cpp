/*
 * Keeps an INI file in memory as sections in file order, each holding its values in file order
 * plus a hash from name to position, so lookups go through the hash and a rewrite keeps the file's
 * layout. The constructor parses the whole file once. value() and setValue() then work only in
 * memory. commit() serialises everything with escaped values, makes the folder owner-only and
 * replaces the file.
 */
#include "base/SettingsStore.h"

#include "base/SafeFileWriter.h"
#include "base/Text.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace bramik {

QString DefaultSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Bramik/Bramik 1.0.ini");
}

namespace {
// The file holds the SMTP password and the remote key: its folder is owner-only. The folders
// above it are made as the user's umask says.
void makeFolder(const QByteArray& folder, mode_t mode)
{
    // An existing path returns at once whatever its mode, so a folder made earlier keeps its
    // rights. Otherwise the parents are made first, recursively, with 0777 so the umask decides
    // their rights, and only the last folder gets mode. EEXIST is accepted for a folder that
    // appears between the stat and the mkdir.
    struct stat st {};
    if (::stat(folder.constData(), &st) == 0)
        return;
    const qsizetype slash = folder.lastIndexOf('/');
    if (slash > 0)
        makeFolder(folder.left(slash), 0777);
    if (::mkdir(folder.constData(), mode) != 0 && errno != EEXIST)
        throw TFileError(QFile::decodeName(folder), ErrnoText(errno));
}

QByteArray unescaped(const char* text, qsizetype size)
{
    QByteArray out;
    out.reserve(size);
    for (qsizetype i = 0; i < size; ++i) {
        // A backslash as the last byte has nothing after it to escape and is kept as is.
        if (text[i] != '\\' || i + 1 == size) {
            out += text[i];
            continue;
        }
        // Undoes BackslashEscaped: a backslash then n becomes LF, two backslashes become one, and
        // a backslash then x stays as those two bytes.
        switch (text[++i]) {
        case '\\': out += '\\'; break;
        case 'r': out += '\r'; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        default: out += '\\'; out += text[i]; // not an escape: kept as written
        }
    }
    return out;
}
}

TIniSettingsStore::TIniSettingsStore(const QString& path)
    : m_path(path)
{
    struct stat st {};
    // Only ENOENT means an empty store; any other stat result goes on to read the file.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 && errno == ENOENT)
        return; // nothing stored yet
    const QByteArray text = ReadWholeFile(path);
    Section* current = nullptr;
    qsizetype start = 0;
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        const char* line = text.constData() + start;
        qsizetype size = end - start;
        // Lines split at LF and a CR just before it is dropped, so CR LF and LF files read alike;
        // a last line without LF is still read.
        start = end + 1;
        if (size > 0 && line[size - 1] == '\r')
            --size;
        // A header needs the brackets at the very ends, after the CR is dropped; "[]" opens a
        // section with an empty name, and a repeated header returns to the section already made.
        if (size >= 2 && line[0] == '[' && line[size - 1] == ']') {
            current = &section(QByteArray(line + 1, size - 2));
            continue;
        }
        // The value is everything after the first =, spaces included, and the name everything
        // before it, untrimmed. A repeated name in one section overwrites the value but keeps its
        // first place.
        const char* eq = static_cast<const char*>(std::memchr(line, '=', static_cast<size_t>(size)));
        if (!current || !eq || eq == line)
            continue; // blank lines, comments and values outside a section carry nothing
        set(*current, QByteArray(line, eq - line), unescaped(eq + 1, line + size - eq - 1));
    }
}

// The index is taken before push_back, so it is the new section's position. The returned reference
// is valid only until another section is added, which is why the constructor takes it afresh at
// every header.
TIniSettingsStore::Section& TIniSettingsStore::section(const QByteArray& name)
{
    const auto found = m_indexOf.constFind(name);
    if (found != m_indexOf.constEnd())
        return m_sections[*found];
    m_indexOf.insert(name, m_sections.size());
    m_sections.push_back(Section { name, {}, {} });
    return m_sections.back();
}

void TIniSettingsStore::set(Section& s, const QByteArray& name, QByteArray value)
{
    const auto found = s.indexOf.constFind(name);
    if (found != s.indexOf.constEnd()) {
        s.values[*found].second = std::move(value);
        return;
    }
    s.indexOf.insert(name, s.values.size());
    s.values.emplace_back(name, std::move(value));
}

std::optional<QByteArray> TIniSettingsStore::value(const QString& sectionName, const QString& name) const
{
    const auto s = m_indexOf.constFind(sectionName.toUtf8());
    if (s == m_indexOf.constEnd())
        return std::nullopt;
    const Section& found = m_sections[*s];
    const auto v = found.indexOf.constFind(name.toUtf8());
    if (v == found.indexOf.constEnd())
        return std::nullopt;
    return found.values[*v].second;
}

void TIniSettingsStore::setValue(const QString& sectionName, const QString& name, const QByteArray& value)
{
    set(section(sectionName.toUtf8()), name.toUtf8(), value);
}

// Every section is written, even an empty one, followed by a blank line; an empty store writes an
// empty file.
void TIniSettingsStore::commit()
{
    QByteArray text;
    for (const Section& s : m_sections) {
        text += '[' + s.name + "]\r\n";
        for (const auto& [name, value] : s.values)
            text += name + '=' + BackslashEscaped(value) + "\r\n";
        text += "\r\n";
    }
    makeFolder(QFile::encodeName(QFileInfo(m_path).absolutePath()), 0700);
    WriteFileSafely(m_path, text, FileAccess::OwnerOnly);
}

} // namespace bramik
