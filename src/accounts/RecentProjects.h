#pragma once
// The recent project list: up to six full paths, oldest first, kept in "recentfiles.tmp" in the
// data folder, one path per line.
#include <QString>
#include <QStringList>

namespace bramik {

inline constexpr int kMaxRecentProjects = 6;
inline constexpr auto kRecentFileName = "recentfiles.tmp";

class TRecentProjects {
public:
    explicit TRecentProjects(const QString& dataFolder);

    // Reads the list when its file exists; a missing file is an empty list.
    void Load();
    // Appends path (the same path may stand more than once), drops the oldest beyond six and writes
    // the file. Throws TFileError naming the file, leaving the list and the file as they were. A
    // path holding CR or LF cannot stand on one line and is not remembered.
    void AddRecentProject(const QString& path);

    const QStringList& paths() const { return m_paths; }
    QString fileName() const;

private:
    QString m_dataFolder;
    QStringList m_paths;
};

} // namespace bramik
