#include "base/SettingsStore.h"

#include "base/SafeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bramik {

QString DefaultSettingsPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
           + QStringLiteral("/Bramik/Bramik 1.0.ini");
}

namespace {
// The file holds the SMTP password and the remote key: it and its folder are owner-only.
void ensureOwnerOnlyFolder(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    }
}

void ensureOwnerOnlyFile(const QString& path)
{
    ensureOwnerOnlyFolder(path);
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

QString escaped(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        default: out += c;
        }
    }
    return out;
}

QString unescaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('\\') || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (text[++i].unicode()) {
        case '\\': out += QLatin1Char('\\'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        default: out += QLatin1Char('\\'); out += text[i]; // not an escape: kept as written
        }
    }
    return out;
}
}

TIniSettingsStore::TIniSettingsStore(const QString& path)
    : m_path(path)
{
    ensureOwnerOnlyFile(path);
    const QString text = QString::fromUtf8(ReadWholeFile(path));
    std::optional<QString> current;
    for (QString line : text.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2);
            section(*current);
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (!current || eq <= 0)
            continue; // blank lines, comments and values outside a section carry nothing
        write(*current, line.left(eq), unescaped(line.mid(eq + 1)));
    }
}

TIniSettingsStore::Section& TIniSettingsStore::section(const QString& name)
{
    for (Section& s : m_sections)
        if (s.name == name)
            return s;
    m_sections.push_back(Section { name, {} });
    return m_sections.back();
}

std::optional<QString> TIniSettingsStore::read(const QString& sectionName, const QString& name) const
{
    for (const Section& s : m_sections)
        if (s.name == sectionName)
            for (const auto& [n, value] : s.values)
                if (n == name)
                    return value;
    return std::nullopt;
}

void TIniSettingsStore::write(const QString& sectionName, const QString& name, const QString& value)
{
    auto& values = section(sectionName).values;
    for (auto& [n, v] : values) {
        if (n == name) {
            v = value;
            return;
        }
    }
    values.emplace_back(name, value);
}

void TIniSettingsStore::commit()
{
    QString text;
    for (const Section& s : m_sections) {
        text += QLatin1Char('[') + s.name + QLatin1String("]\r\n");
        for (const auto& [name, value] : s.values)
            text += name + QLatin1Char('=') + escaped(value) + QLatin1String("\r\n");
        text += QLatin1String("\r\n");
    }
    ensureOwnerOnlyFolder(m_path);
    WriteFileSafely(m_path, text.toUtf8(), FileAccess::OwnerOnly);
}

} // namespace bramik
