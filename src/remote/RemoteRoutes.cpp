#include "remote/RemoteRoutes.h"

#include "accounts/Project.h"
#include "accounts/RecentProjects.h"
#include "accounts/UserNames.h"
#include "base/Trace.h"
#include "net/HttpServer.h"
#include "remote/DeferredCommands.h"
#include "remote/RemoteDispatcher.h"
#include "remote/RemotePages.h"
#include "remote/RemoteRequest.h"

#include <QFile>

#include <array>
#include <functional>
#include <optional>

namespace bramik {

namespace {

void rawCommand(const TRouteCall& c)
{
    if (!traceEnabled())
        return;
    trace(QStringLiteral("Raw Command from ") + QString::fromLatin1(c.request.peerAddress) + QStringLiteral(": ")
          + QString::fromUtf8(RedactedRequestLine(c.request.requestLine)));
}

void responseSet() { trace(QStringLiteral("response set.")); }

void replyFramed(TRouteCall& c, const QByteArray& fragment)
{
    const QByteArray page = FramedPage(c.host.programFolder, fragment);
    responseSet();
    c.reply.setBody(page);
}

void redirectToProject(TRouteCall& c)
{
    responseSet();
    c.reply.redirect("/viewproject?projid=" + c.state.currentProjId.toPercentEncoding()
                     + "&authkey=" + c.params.value("authkey").toPercentEncoding());
    c.reply.setBody("<!doctype html>");
}

// A remote change needs the project's own file: an untitled project has none.
void requireSaved(const TRouteCall& c)
{
    if (c.host.project->users.fileName == kUntitled)
        throw TRemoteError(kUntitledProjectError);
}

// ownIndex: the account being renamed, -1 for a new one.
void checkUserName(const TUserList& users, const QByteArray& name, int ownIndex = -1)
{
    if (const auto refusal = UserNameRefusal(users, name, ownIndex))
        throw TRemoteError(refusal->toUtf8() + " " + kNothingChanged);
}

void fill(TUser& u, const TRequestParams& p, const char* userField, const char* passField, bool enabled)
{
    u.setUserName(p.value(userField));
    u.setPassword(p.value(passField));
    u.setRealName(p.value("realname"));
    u.setEmail(p.value("email"));
    u.setNotes(p.value("notes"));
    u.enabled = enabled;
}

// A change of an existing account: each text that was sent replaces the account's (one sent empty
// empties it); one that was not sent stays as it is.
void takeSent(TUser& u, const TRequestParams& p, const char* userField, const char* passField)
{
    if (p.has(userField))
        u.setUserName(p.value(userField));
    if (p.has(passField))
        u.setPassword(p.value(passField));
    if (p.has("realname"))
        u.setRealName(p.value("realname"));
    if (p.has("email"))
        u.setEmail(p.value("email"));
    if (p.has("notes"))
        u.setNotes(p.value("notes"));
}

// Makes a change to the accounts and saves the project, in the way its owner asks (see
// TRemoteSaving). change sees the accounts it is to change: with ReadChangeWrite those just read
// from the file, so it finds its account there, not by what the server showed before. When change
// throws, nothing is saved.
void changeAndSave(TRouteCall& c, const std::function<void(TUserList&)>& change)
{
    requireSaved(c);
    TProject& project = *c.host.project;
    try {
        if (c.host.saving == TRemoteSaving::ReadChangeWrite)
            project.UpdateProject(project.users.fileName,
                                  [&](TProject& p, const TProjectContents&) { change(p.users); });
        else
            project.ChangeAndSave([&](TProject& p) { change(p.users); });
    } catch (const TProjectChanged& e) {
        throw TRemoteError(kProjectChangedError, e.what(), 409);
    } catch (const TFileError& e) {
        throw TRemoteError(kProjectNotSavedError, e.what());
    }
}

void arm(TRouteCall& c, const char* command, std::optional<int> interval = std::nullopt)
{
    if (c.host.commands)
        c.host.commands->Arm(command, interval);
}

const char* refreshOrPublish(const TRouteCall& c)
{
    return c.params.value("publish") == "1" ? kCmdRefreshAndPublish : kCmdRefresh;
}

void manager(TRouteCall& c)
{
    rawCommand(c);
    // Only the list is the model's; the files are read without holding up other requests. This is
    // the first route, so no earlier route's work is left half done meanwhile.
    const QStringList recent = c.host.recent->paths();
    c.modelLock.unlock();
    QByteArray page;
    try {
        page = FramedPage(c.host.programFolder,
                          GenerateRecentProjectsHTML(c.host.programFolder, recent, c.settings.webAuthKey));
    } catch (...) {
        c.modelLock.lock();
        throw;
    }
    c.modelLock.lock();
    responseSet();
    c.reply.setBody(page);
}

void viewProject(TRouteCall& c)
{
    rawCommand(c);
    c.state.currentProjId = c.params.value("projid");
    const int n = ToInteger(c.state.currentProjId);
    const QStringList& recent = c.host.recent->paths();
    CheckIndex(n, static_cast<int>(recent.size()));
    if (recent[n] != c.host.project->users.fileName) {
        try {
            c.host.project->OpenProject(recent[n]);
        } catch (const TFileError& e) {
            throw TRemoteError(kProjectNotOpenedError, e.what());
        }
    }
    arm(c, kCmdRefresh, TDeferredCommands::kLongInterval);
    replyFramed(c, GenerateProjectViewHTML(c.host.project->users, c.host.project->site, c.settings.webAuthKey));
}

// The save comes before the reply, so that a client is never told of a change that did not reach
// the file.
void userToggleEnabled(TRouteCall& c)
{
    rawCommand(c);
    requireSaved(c);
    c.state.currentUserId = c.params.value("userid");
    const int i = ToInteger(c.state.currentUserId);
    changeAndSave(c, [&](TUserList& users) {
        CheckIndex(i, users.Count());
        TUser& u = users.Item(i);
        u.enabled = !u.enabled;
    });
    if (c.host.repaintView)
        c.host.repaintView();
    redirectToProject(c);
}

void editUser(TRouteCall& c)
{
    rawCommand(c);
    c.state.currentUserId = c.params.value("userid");
    replyFramed(c, GenerateUserEditHTML(c.host.programFolder, c.host.project->users, c.state.currentUserId,
                                        c.settings.webAuthKey));
}

// The edit form names the account it edits by its number and its user name as the form showed it;
// the change applies only while the account at that number still has that name, so that a form
// opened before another change never overwrites some other account.
void changeUser(TRouteCall& c)
{
    rawCommand(c);
    requireSaved(c);
    if (!c.params.has("userid") || !c.params.has("olduser"))
        throw TRemoteError(kEditFormIncompleteError, {}, 400);
    c.state.currentUserId = c.params.value("userid");
    const int i = ToInteger(c.state.currentUserId);
    const QByteArray shownName = c.params.value("olduser");
    changeAndSave(c, [&](TUserList& users) {
        if (i < 0 || i >= users.Count() || users.Item(i).userName() != shownName)
            throw TRemoteError(kAccountMovedError, {}, 409);
        if (c.params.has("user"))
            checkUserName(users, c.params.value("user"), i);
        TUser& u = users.Item(i);
        takeSent(u, c.params, "user", "pass");
        if (c.params.has("userenabled"))
            u.enabled = c.params.value("userenabled") == "ON";
    });
    redirectToProject(c);
    arm(c, kCmdRefresh);
}

void addNewUser(TRouteCall& c)
{
    rawCommand(c);
    c.state.currentUserId = c.params.value("userid");
    replyFramed(c, GenerateUserAddHTML(c.host.programFolder, c.settings.webAuthKey));
}

void appendAccount(TRouteCall& c, const char* userField, const char* passField, bool enabled)
{
    requireSaved(c);
    TUser u;
    fill(u, c.params, userField, passField, enabled);
    u.created = Now();
    changeAndSave(c, [&](TUserList& users) {
        checkUserName(users, u.userName());
        users.Append(u);
    });
}

void saveNewUser(TRouteCall& c)
{
    rawCommand(c);
    appendAccount(c, "user", "pass", c.params.value("userenabled") == "ON");
    arm(c, kCmdRefresh);
    redirectToProject(c);
}

void saveAndUpload(TRouteCall& c)
{
    rawCommand(c);
    c.state.currentUserId = c.params.value("userid");
    arm(c, kCmdSaveAndUpload, TDeferredCommands::kLongInterval);
    try {
        WriteFtpResults(c.host.dataFolder, c.host.progressLog ? c.host.progressLog() : QByteArrayList());
    } catch (const TFileError& e) {
        throw TRemoteError(kUploadLogNotWrittenError, e.what());
    }
    replyFramed(c, UploadWaitPage(c.host.programFolder, c.params.value("authkey")));
}

void viewFtpStatus(TRouteCall& c)
{
    rawCommand(c);
    c.state.currentUserId = c.params.value("userid");
    TFtpResultInputs inputs;
    inputs.success = c.host.applySucceeded && c.host.applySucceeded();
    inputs.projectId = c.state.currentProjId;
    inputs.url = c.host.urlFieldText ? c.host.urlFieldText() : QByteArray();
    replyFramed(c, FtpResultPage(c.host.programFolder, c.host.dataFolder, c.params.value("authkey"), inputs));
}

// The account named username takes the texts that were sent; the enabled flag follows userenabled
// ("ON" or not) or else acctEnabled ("1"/"0", as "/newaccount" reads it), and stays as it is when
// neither was sent.
void updateUser(TRouteCall& c)
{
    rawCommand(c);
    requireSaved(c);
    const QByteArray name = c.params.value("username");
    std::optional<bool> enabled;
    if (c.params.has("userenabled"))
        enabled = c.params.value("userenabled") == "ON";
    else if (c.params.has("acctEnabled"))
        enabled = ToBoolean(c.params.value("acctEnabled"));
    changeAndSave(c, [&](TUserList& users) {
        const int i = users.IndexOfName(name);
        c.state.currentUserId = QByteArray::number(i);
        CheckIndex(i, users.Count());
        TUser& u = users.Item(i);
        takeSent(u, c.params, "username", "password");
        if (enabled)
            u.enabled = *enabled;
    });
    responseSet();
    c.reply.setBody("<!doctype html>");
    arm(c, refreshOrPublish(c));
}

void sendPassword(TRouteCall& c)
{
    const TPasswordMailer& mail = c.host.mailer;
    if (!mail.checkAddress || !mail.findAccount || !mail.send)
        throw TRemoteError(kMailUnavailableError);
    const QByteArray address = c.params.value("toemail");
    auto refuse = [&](const char* reason) {
        c.reply.reason = reason;
        c.reply.write();
        c.finished = true;
    };
    if (!mail.checkAddress(address))
        return refuse("invalid email address");
    bool found = false;
    const TUser account = mail.findAccount(c.host.project->users, address, found);
    if (!found)
        return refuse("email not found");
    c.reply.reason = "user found, emailing";
    c.reply.write();
    if (!c.settings.enableWSsendpass) {
        c.reply.reason += "<br><br>The Forgotton Password feature is not enabled, will not email.";
        c.reply.write();
    } else if (c.settings.smtpServer.isEmpty()) {
        c.reply.reason += "<br><br>Error: No SMTP Server entered.";
        c.reply.write();
    } else {
        c.reply.write();
        // The client has its answer; the mail may take long and needs nothing of the model.
        c.modelLock.unlock();
        try {
            mail.send(address, account);
        } catch (const std::exception& e) {
            trace(QStringLiteral("SendPasswordMail: ") + QString::fromLocal8Bit(e.what()));
        }
        c.modelLock.lock();
    }
}

void newAccount(TRouteCall& c)
{
    const bool enabled = ToBoolean(c.params.value("acctEnabled"));
    appendAccount(c, "username", "password", enabled);
    c.reply.setBody(c.reply.defaultBlock());
    arm(c, refreshOrPublish(c));
}

constexpr std::array<TRoute, 12> kRoutes { {
    { "/manager", manager },
    { "/viewproject", viewProject },
    { "/usertoggleenabled", userToggleEnabled },
    { "/edituser", editUser },
    { "/changeuser", changeUser },
    { "/addnewuser", addNewUser },
    { "/savenewuser", saveNewUser },
    { "/saveandupload", saveAndUpload },
    { "/viewftpstatus", viewFtpStatus },
    { "/updateuser", updateUser },
    { "/sendpassword", sendPassword },
    { "/newaccount", newAccount },
} };

} // namespace

std::span<const TRoute> RemoteRoutes() { return kRoutes; }

} // namespace bramik
