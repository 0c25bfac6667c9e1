#pragma once
// The apply over FTP without a window, as bramik-cli publish and bramik-cli serve run it: the job
// comes from the project's own site settings and the program settings, the access file is built
// afresh from the site settings.
#include <QByteArrayList>
#include <QString>

#include <functional>

namespace bramik {

class TProject;
class TSettings;
class TFtpApply;

struct THeadlessApplyOptions {
    quint16 port = 21;
    bool passive = false;
};

// Runs one apply of project into its FTP folder; the temporary files go to dataFolder. watch, when
// given, sees the apply before it starts (to follow its progress). Returns true when both files
// were uploaded; log gets the progress log, after the lines of LeftOutWarning when the password file
// leaves accounts out. A missing FTP field ends it at once with that field's message as the only
// log line.
bool RunHeadlessApply(TProject& project, const TSettings& settings, const QString& dataFolder,
                      const THeadlessApplyOptions& options, QByteArrayList* log,
                      const std::function<void(TFtpApply&)>& watch = {});

} // namespace bramik
