#include "accounts/SiteSettings.h"

namespace bramik {

QByteArray TSiteSettings::ProjectKey(Key key)
{
    static const char* const keys[KeyCount] = {
        "%passwordText", "%resourceURL", "%ftpHostname", "%ftpUsername",
        "%ftpPassword", "%ftpDirToProtect", "%fullHost",
    };
    return keys[key];
}

QByteArray TSiteSettings::NewPageText(Key key)
{
    static const char* const texts[KeyCount] = {
        "My Protected Resource", "", "ftp.example.com", "myusername",
        "(password here)", "/httpdocs/dev/protected/", "/home/httpd/vhosts/example.com/",
    };
    return texts[key];
}

void TSiteSettings::TakeFromPage(const TSiteSettingsPage& page)
{
    for (int k = 0; k < KeyCount; ++k)
        m_values[k] = page.fieldText(Key(k));
}

void TSiteSettings::ShowOnPage(TSiteSettingsPage& page) const
{
    for (int k = 0; k < KeyCount; ++k)
        page.setFieldText(Key(k), m_values[k]);
}

} // namespace bramik
