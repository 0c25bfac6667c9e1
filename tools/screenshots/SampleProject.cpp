/*
 * Builds the sample project from a fixed account table and fixed site values, then saves it
 * through TProject. FillSampleSettings overwrites only the mail server and sender fields, so every
 * other setting keeps the value that was loaded.
 */
#include "SampleProject.h"


#include <QDateTime>

namespace bramik::shots {

namespace {
struct TSampleAccount {
    const char* userName;
    const char* password;
    const char* realName;
    const char* email;
    const char* notes;
    bool enabled;
    // How many days before now the account counts as created.
    int daysAgo;
};

const TSampleAccount kAccounts[] = {
    { "mwalker", "Tq7#pLm2", "Margaret Walker", "margaret.walker@example.org", "Committee member", true, 412 },
    { "jnowak", "vR4$kd9A", "Jan Nowak", "jan.nowak@example.net", "Paid until the end of June", true, 180 },
    { "aokafor", "Hs2@wE8n", "Adaeze Okafor", "adaeze.okafor@example.com", "", true, 95 },
    { "lgarcia", "bN6!zQ3r", "Lucía García", "lucia.garcia@example.es", "Asked for a new password in March", true, 41 },
    { "tbergstrom", "Fy8%uJ5c", "Tomas Bergström", "tomas.bergstrom@example.se", "Membership lapsed", false, 730 },
    { "pchen", "Wm3&xT7e", "Peter Chen", "peter.chen@example.org", "", true, 3 },
};
} // namespace

void FillSampleProject(TProject& project)
{
    const QDateTime now = QDateTime::currentDateTime();
    for (const TSampleAccount& a : kAccounts) {
        TUser user;
        user.setUserName(a.userName);
        user.setPassword(a.password);
        user.setRealName(a.realName);
        user.setEmail(a.email);
        user.setNotes(a.notes);
        user.enabled = a.enabled;
        // Dates are relative to the run, so an account with daysAgo 3 always shows as made three
        // days before the pictures were taken.
        user.created = ToDayNumber(now.addDays(-a.daysAgo));
        // Accounts are appended in table order, so list positions follow the table.
        project.users.Append(std::move(user));
    }
    // Only these seven site fields are set; any other keeps its default.
    project.site[TSiteSettings::ResourceName] = "Riverside Rowing Club members";
    project.site[TSiteSettings::ResourceURL] = "https://www.riverside-rowing.example/members/";
    project.site[TSiteSettings::FtpServer] = "ftp.riverside-rowing.example";
    project.site[TSiteSettings::FtpUserName] = "riverside";
    project.site[TSiteSettings::FtpPassword] = "Oar-Stroke-42";
    project.site[TSiteSettings::FtpPath] = "/public_html/members/";
    project.site[TSiteSettings::FullHostPath] = "/home/riverside/";
}

void WriteSampleProject(const QString& path)
{
    TProject project;
    FillSampleProject(project);
    // Nothing is caught here, so a save failure reaches the caller.
    project.SaveProject(path);
}

void FillSampleSettings(TSettings& settings)
{
    settings.smtpServer = "mail.riverside-rowing.example";
    settings.smtpPort = 587;
    settings.smtpUsername = "secretary";
    settings.myEmailName = "Riverside Rowing Club";
    settings.myEmail = "secretary@riverside-rowing.example";
}

} // namespace bramik::shots
