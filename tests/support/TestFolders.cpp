/*
 * Redirects the XDG data and config variables into a temporary folder owned by the object; path()
 * with no name gives its root.
 */
#include "support/TestFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace bramik::test {

TTestFolders::TTestFolders()
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configHome()));
}

QString TTestFolders::path(const QString& name) const
{
    return name.isEmpty() ? m_dir.path() : m_dir.filePath(name);
}

} // namespace bramik::test
