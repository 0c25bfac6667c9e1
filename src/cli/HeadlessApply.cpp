#include "cli/HeadlessApply.h"

#include "accounts/Project.h"
#include "base/Settings.h"
#include "base/Text.h"
#include "protection/AccessFile.h"
#include "protection/HtpasswdTool.h"
#include "protection/LeftOutNames.h"
#include "publishing/FtpApply.h"

namespace bramik {

bool RunHeadlessApply(TProject& project, const TSettings& settings, const QString& dataFolder,
                      const THeadlessApplyOptions& options, QByteArrayList* log,
                      const std::function<void(TFtpApply&)>& watch)
{
    if (const auto missing = CheckFtpFields(project.site)) {
        if (log)
            *log = QByteArrayList { missing->message };
        return false;
    }
    TFtpApply apply(dataFolder);
    apply.ftp().Passive = options.passive;
    THtpasswdTool md5(settings);
    apply.prepare = [&]() -> std::optional<TApplyJob> {
        TSiteSettings site = project.site; // the access text normalises the paths of its copy only
        TApplyJob job = ApplyJobFor(site, project.users, settings, &md5);
        job.port = options.port;
        job.accessText = BuildAccessText(site);
        return job;
    };
    if (watch)
        watch(apply);
    const bool uploaded = apply.Apply();
    if (log) {
        // The remote operator reads this log (/viewftpstatus): the accounts the password file left
        // out are named first.
        *log = SplitLines(LeftOutWarning(project.users).toUtf8());
        log->removeAll(QByteArray());
        *log += apply.log();
    }
    return uploaded;
}

} // namespace bramik
