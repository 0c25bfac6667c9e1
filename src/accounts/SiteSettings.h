#pragma once
// The seven site settings of a project, held apart from the page fields that show them.
#include <QByteArray>

#include <array>

namespace bramik {

class TSiteSettingsPage;

class TSiteSettings {
public:
    enum Key { ResourceName, ResourceURL, FtpServer, FtpUserName, FtpPassword, FtpPath, FullHostPath };
    static constexpr int KeyCount = 7;

    // The reserved user name under which the project file stores the setting ("%passwordText", ...).
    static QByteArray ProjectKey(Key key);
    // The text a new site settings page shows in the setting's field.
    static QByteArray NewPageText(Key key);
    // The field as its label on the site settings page names it ("URL of Resource").
    static const char* FieldLabel(Key key);
    // What the operator is told when the field holds a CR or an LF.
    static QByteArray LineBreakMessage(Key key);

    QByteArray& operator[](Key key) { return m_values[key]; }
    const QByteArray& operator[](Key key) const { return m_values[key]; }

    void TakeFromPage(const TSiteSettingsPage& page);
    void ShowOnPage(TSiteSettingsPage& page) const;

    friend bool operator==(const TSiteSettings&, const TSiteSettings&) = default;

private:
    std::array<QByteArray, KeyCount> m_values;
};

// The site settings page as the model sees it: one text field per setting.
class TSiteSettingsPage {
public:
    virtual ~TSiteSettingsPage() = default;
    virtual QByteArray fieldText(TSiteSettings::Key key) const = 0;
    // Setting a field to a different text acts as typing would (modified and rebuild flags).
    virtual void setFieldText(TSiteSettings::Key key, const QByteArray& text) = 0;
};

} // namespace bramik
