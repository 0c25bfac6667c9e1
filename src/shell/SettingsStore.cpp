#include "shell/SettingsStore.h"

#include "shell/SafeFileWriter.h"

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
// The file holds the SMTP password and the remote key: it and its folder are owner-only. An
// existing file keeps its permissions across saves, since each save replaces it atomically with
// the permissions of the file it replaces.
void ensureOwnerOnlyFile(const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        QDir().mkpath(QFileInfo(folder).absolutePath());
        ::mkdir(QFile::encodeName(folder).constData(), 0700);
    }
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}
}

TIniSettingsStore::TIniSettingsStore(const QString& path)
    : m_path(path)
{
    ensureOwnerOnlyFile(path);
    m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
}

std::optional<QString> TIniSettingsStore::read(const QString& section, const QString& name) const
{
    const QString key = section + QLatin1Char('/') + name;
    if (!m_settings->contains(key))
        return std::nullopt;
    const QVariant value = m_settings->value(key);
    // A hand-edited value with an unquoted comma reads back as a list; it is still one text.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

void TIniSettingsStore::write(const QString& section, const QString& name, const QString& value)
{
    m_settings->setValue(section + QLatin1Char('/') + name, value);
}

void TIniSettingsStore::commit()
{
    ensureOwnerOnlyFile(m_path);
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError)
        throw TFileError(m_path, QStringLiteral("the settings could not be written"));
}

} // namespace bramik
