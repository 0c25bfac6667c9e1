/*
 * Holds the fixed tables behind the seven site settings and copies the values between the model
 * and the page. Each table is indexed by Key, so its entries must follow the enum order.
 * TakeFromPage and ShowOnPage each copy every key, one field at a time.
 */
#include "accounts/SiteSettings.h"

namespace bramik {

QByteArray TSiteSettings::ProjectKey(Key key)
{
    // These names begin with "%", which user names may not, so they cannot clash with an entered
    // account.
    static const char* const keys[KeyCount] = {
        "%passwordText", "%resourceURL", "%ftpHostname", "%ftpUsername",
        "%ftpPassword", "%ftpDirToProtect", "%fullHost",
    };
    return keys[key];
}

QByteArray TSiteSettings::NewPageText(Key key)
{
    // An empty text leaves that field blank on a new page.
    static const char* const texts[KeyCount] = {
        "My Protected Resource", "", "ftp.example.com", "myusername",
        "(password here)", "/httpdocs/dev/protected/", "/home/httpd/vhosts/example.com/",
    };
    return texts[key];
}

const char* TSiteSettings::FieldLabel(Key key)
{
    static const char* const labels[KeyCount] = {
        "Name of resource", "URL of Resource", "FTP Server", "FTP Username",
        "FTP Password", "FTP Path to Folder", "Full Host Path to Dir",
    };
    return labels[key];
}

QByteArray TSiteSettings::LineBreakMessage(Key key)
{
    // The message names the field by its page label, so it matches what the operator sees.
    return "The field \"" + QByteArray(FieldLabel(key)) + "\" holds a line break. Please enter it on one line.";
}

void TSiteSettings::TakeFromPage(const TSiteSettingsPage& page)
{
    // Replaces every value, including fields left empty on the page.
    for (int k = 0; k < KeyCount; ++k)
        m_values[k] = page.fieldText(Key(k));
}

void TSiteSettings::ShowOnPage(TSiteSettingsPage& page) const
{
    // The page treats each set like typing, so a caller that has just read a file must clear the
    // modified flag afterwards.
    for (int k = 0; k < KeyCount; ++k)
        page.setFieldText(Key(k), m_values[k]);
}

} // namespace bramik
