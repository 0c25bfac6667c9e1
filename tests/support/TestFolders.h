#pragma once
// A private home for one test run: XDG data and config folders inside a temporary folder, so that
// the code under test finds its settings file and data folder there.
#include <QString>
#include <QTemporaryDir>

namespace bramik::test {

class TTestFolders {
public:
    TTestFolders(); // points XDG_DATA_HOME and XDG_CONFIG_HOME into a new temporary folder
    QString path(const QString& name = QString()) const; // a path inside the temporary folder
    QString dataHome() const { return path(QStringLiteral("data")); }
    QString configHome() const { return path(QStringLiteral("config")); }

private:
    QTemporaryDir m_dir;
};

} // namespace bramik::test
