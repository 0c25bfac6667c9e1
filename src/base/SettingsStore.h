#pragma once
// Where TSettings keeps its values: sections of named text values. The default store is an INI
// file standing in for the registry key "\SOFTWARE\Bramik 1.0" (same sections, same value names).
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace bramik {

class TSettingsStore {
public:
    virtual ~TSettingsStore() = default;
    // The value's text, or nothing when the section or the value is missing.
    virtual std::optional<QString> read(const QString& section, const QString& name) const = 0;
    virtual void write(const QString& section, const QString& name, const QString& value) = 0;
    // Makes the writes lasting; throws TFileError naming the store when that fails.
    virtual void commit() = 0;
};

// The settings file of this user: $XDG_CONFIG_HOME/Bramik/Bramik 1.0.ini.
QString DefaultSettingsPath();

// An INI file: "[section]" lines, then "name=value" lines, CR LF line ends. Values are UTF-8 with
// backslash escapes for backslash (\\), CR (\r), LF (\n) and tab (\t); everything after the first
// "=" is the value, spaces included. Each commit replaces the whole file through TSafeFileWriter.
class TIniSettingsStore final : public TSettingsStore {
public:
    // Opens the file at path: reads it when present, else creates it empty (owner-only, folder too).
    // Throws TFileError when an existing file cannot be read.
    explicit TIniSettingsStore(const QString& path = DefaultSettingsPath());

    std::optional<QString> read(const QString& section, const QString& name) const override;
    void write(const QString& section, const QString& name, const QString& value) override;
    void commit() override;
    const QString& path() const { return m_path; }

private:
    struct Section {
        QString name;
        std::vector<std::pair<QString, QString>> values;
    };
    Section& section(const QString& name);

    QString m_path;
    std::vector<Section> m_sections;
};

} // namespace bramik
