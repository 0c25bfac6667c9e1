#pragma once
// Where TSettings keeps its values: sections of named text values. The default store is an INI
// file standing in for the registry key "\SOFTWARE\Bramik 1.0" (same sections, same value names).
#include <QSettings>
#include <QString>

#include <memory>
#include <optional>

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

class TIniSettingsStore final : public TSettingsStore {
public:
    // Opens (and, when missing, creates owner-only) the file at path, with its folder.
    explicit TIniSettingsStore(const QString& path = DefaultSettingsPath());

    std::optional<QString> read(const QString& section, const QString& name) const override;
    void write(const QString& section, const QString& name, const QString& value) override;
    void commit() override;
    const QString& path() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace bramik
