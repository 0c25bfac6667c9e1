/*
 * Maps each TSettings member to a named value in a section of a TSettingsStore through one static
 * table, and loads and saves the members by walking that table. Each row's variant member pointer
 * decides how the value becomes bytes and back: text as it is, integers as decimal, flags as 1 or
 * 0. save() first folds an optional window placement into windowState and the bounds, then writes
 * the rows and commits. saveReporting() turns a commit failure into an error box.
 */
#include "base/Settings.h"

#include "base/Ask.h"
#include "base/SafeFileWriter.h"
#include "base/SettingsStore.h"

#include <QString>

namespace bramik {

namespace {
// Section names as they appear in the store; the value names come from the member names through
// the macro below.
constexpr auto General = "General";
constexpr auto Passwords = "Passwords";
constexpr auto Email = "Email";
constexpr auto WebServer = "Web Server";

// Picks out the four window-bound rows by name, so it holds only while those rows keep the member
// names left, top, width and height.
bool isPlacementValue(const TSettings::Value& v)
{
    const QByteArray name(v.name);
    return name == "left" || name == "top" || name == "width" || name == "height";
}
}

// #member turns the member's own name into the stored value name, so renaming a member also
// renames its key, and a value stored under the old name is no longer found and takes its default.
#define BRAMIK_SETTING(member, section) TSettings::Value { #member, section, &TSettings::member }

const std::vector<TSettings::Value>& TSettings::values()
{
    // Built on the first call and shared afterwards. Row order is the order values are written. In
    // a store that starts empty, sections appear in the order their first row comes (General,
    // Passwords, Email, Web Server), and a later row of an earlier section, such as myEmailName,
    // joins that section rather than opening a new one.
    static const std::vector<Value> table {
        BRAMIK_SETTING(lastFileOpen, General),
        BRAMIK_SETTING(makeLogonScript, General),
        BRAMIK_SETTING(useMD5pass, General),
        BRAMIK_SETTING(apacheMD5exe, General),
        BRAMIK_SETTING(MD5waittime, General),
        BRAMIK_SETTING(RandomPassFormat, Passwords),
        BRAMIK_SETTING(defaultEmailSub, Email),
        BRAMIK_SETTING(defaultEmailBody, Email),
        BRAMIK_SETTING(defaultEmailSubWelcome, Email),
        BRAMIK_SETTING(defaultEmailBodyWelcome, Email),
        BRAMIK_SETTING(defaultEmailSubPassword, Email),
        BRAMIK_SETTING(defaultEmailBodyPassword, Email),
        BRAMIK_SETTING(defaultEmailSubPaymentReminder, Email),
        BRAMIK_SETTING(defaultEmailBodyPaymentReminder, Email),
        BRAMIK_SETTING(defaultEmailSubPaymentComplete, Email),
        BRAMIK_SETTING(defaultEmailBodyPaymentComplete, Email),
        BRAMIK_SETTING(smtpServer, Email),
        BRAMIK_SETTING(smtpUsername, Email),
        BRAMIK_SETTING(smtpPassword, Email),
        BRAMIK_SETTING(smtpPort, Email),
        BRAMIK_SETTING(webAuthKey, WebServer),
        BRAMIK_SETTING(myEmailName, Email),
        BRAMIK_SETTING(myEmail, Email),
        BRAMIK_SETTING(confirmOnExit, General),
        BRAMIK_SETTING(checkForUpdates, General),
        BRAMIK_SETTING(makeDirIfNeeded, General),
        BRAMIK_SETTING(newAccountsOn, General),
        BRAMIK_SETTING(minimizeToTray, General),
        BRAMIK_SETTING(alwaysMakePass, Passwords),
        BRAMIK_SETTING(left, General),
        BRAMIK_SETTING(top, General),
        BRAMIK_SETTING(width, General),
        BRAMIK_SETTING(height, General),
        BRAMIK_SETTING(windowState, General),
        BRAMIK_SETTING(enableWebServer, WebServer),
        BRAMIK_SETTING(webServerPort, WebServer),
        BRAMIK_SETTING(enableWSsendpass, WebServer),
        BRAMIK_SETTING(enableWSresetPass, WebServer),
        BRAMIK_SETTING(enableWSchangepass, WebServer),
        BRAMIK_SETTING(sendPassEmailSubj, WebServer),
        BRAMIK_SETTING(sendPassEmailText, WebServer),
        BRAMIK_SETTING(enableAutoAccountCreation, WebServer),
        BRAMIK_SETTING(autoUploadAfterAccountCreation, WebServer),
        BRAMIK_SETTING(makerWebSite, General),
    };
    return table;
}

#undef BRAMIK_SETTING

namespace {
// A 32-bit decimal integer, or nothing.
std::optional<int> parseInt(const std::optional<QByteArray>& text)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    // trimmed() lets " 25 " read as 25; text that is not a whole base-10 integer, or lies outside
    // int's range, gives nothing.
    const int value = text->trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}
}

void TSettings::load(const TSettingsStore& store)
{
    // A freshly made TSettings supplies each member's initialiser as the fallback rather than the
    // current value, so load() resets anything the store lacks.
    const TSettings defaults;
    for (const Value& v : values()) {
        const std::optional<QByteArray> text = store.value(QString::fromLatin1(v.section), QString::fromLatin1(v.name));
        // Each row holds exactly one kind of member pointer, so one branch runs. Text is taken
        // byte for byte, even when empty; an unreadable int falls back; a flag is any integer but
        // 0, so "2" is true, while "yes" is unreadable and keeps the default.
        if (auto m = std::get_if<QByteArray TSettings::*>(&v.member))
            this->**m = text ? *text : defaults.**m;
        else if (auto m = std::get_if<int TSettings::*>(&v.member))
            this->**m = parseInt(text).value_or(defaults.**m);
        else if (auto m = std::get_if<bool TSettings::*>(&v.member))
            this->**m = parseInt(text).value_or(defaults.**m ? 1 : 0) != 0;
    }
}

void TSettings::save(TSettingsStore& store, const std::optional<TWindowPlacement>& window)
{
    bool writeBounds = true;
    if (window) {
        // A minimised window matches neither branch, so windowState keeps what it held: minimising
        // a maximised window still saves state 1.
        if (window->show == TWindowPlacement::Show::Normal)
            windowState = 0;
        else if (window->show == TWindowPlacement::Show::Maximised)
            windowState = 1;
        // When the state is 1 the bounds are neither copied nor written, so the store keeps
        // whatever it already held for them; without a placement every member is written as it
        // stands.
        writeBounds = windowState != 1;
        if (writeBounds) {
            top = window->top;
            left = window->left;
            height = window->height;
            width = window->width;
        }
    }
    for (const Value& v : values()) {
        if (!writeBounds && isPlacementValue(v))
            continue;
        const QString section = QString::fromLatin1(v.section);
        const QString name = QString::fromLatin1(v.name);
        if (auto m = std::get_if<QByteArray TSettings::*>(&v.member))
            store.setValue(section, name, this->**m);
        else if (auto m = std::get_if<int TSettings::*>(&v.member))
            store.setValue(section, name, QByteArray::number(this->**m));
        else if (auto m = std::get_if<bool TSettings::*>(&v.member))
            store.setValue(section, name, this->**m ? "1" : "0");
    }
    // Nothing reaches disk before this call; if it throws, the members changed above stay changed
    // in memory.
    store.commit();
}

bool TSettings::saveReporting(TSettingsStore& store, TAsk& ask, const std::optional<TWindowPlacement>& window)
{
    // Only TFileError is caught; any other exception leaves this function. Its message is decoded
    // from the local 8-bit encoding.
    try {
        save(store, window);
        return true;
    } catch (const TFileError& e) {
        ask.MessageBox(QString::fromLocal8Bit(e.what()), QStringLiteral("Error"), MessageFlags::Error);
        return false;
    }
}

QString PortProblem(long long port, const QString& where)
{
    // Example: with where "Port field", 70000 gives "Port field holds 70000, which is not a port:
    // …", 0 does the same, and 9777 gives an empty string.
    if (port >= 1 && port <= 65535)
        return {};
    return QStringLiteral("%1 holds %2, which is not a port: use a number from 1 to 65535.").arg(where).arg(port);
}

} // namespace bramik
