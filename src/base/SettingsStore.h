#pragma once
// Where TSettings keeps its values: sections of named values. Values are bytes (texts are UTF-8,
// but a byte that is not is kept as it is). The default store is an INI file standing in for the
// registry key "\SOFTWARE\Bramik 1.0" (same sections, same value names).
#include <QByteArray>
#include <QHash>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace bramik {

class TSettingsStore {
public:
    virtual ~TSettingsStore() = default;
    // The value's bytes, or nothing when the section or the value is missing.
    virtual std::optional<QByteArray> value(const QString& section, const QString& name) const = 0;
    virtual void setValue(const QString& section, const QString& name, const QByteArray& value) = 0;
    // Makes the writes lasting; throws TFileError naming the store when that fails.
    virtual void commit() = 0;

    // The same values seen as UTF-8 text.
    std::optional<QString> read(const QString& section, const QString& name) const
    {
        const std::optional<QByteArray> bytes = value(section, name);
        return bytes ? std::optional<QString>(QString::fromUtf8(*bytes)) : std::nullopt;
    }
    void write(const QString& section, const QString& name, const QString& text) { setValue(section, name, text.toUtf8()); }
};

// The settings file of this user: $XDG_CONFIG_HOME/Bramik/Bramik 1.0.ini.
QString DefaultSettingsPath();

// An INI file: "[section]" lines, then "name=value" lines, CR LF line ends. Values are bytes with
// backslash escapes for backslash (\\), CR (\r), LF (\n) and tab (\t); everything after the first
// "=" is the value, spaces included. Each commit replaces the whole file through TSafeFileWriter.
// Reading and looking up take time in proportion to the file's size.
class TIniSettingsStore final : public TSettingsStore {
public:
    // Reads the file at path when it exists; a missing file is an empty store, and nothing is made
    // on disk before the first commit (which makes the file owner-only and its folder 0700).
    // Throws TFileError naming the file when it exists but cannot be read or is not a regular file.
    explicit TIniSettingsStore(const QString& path = DefaultSettingsPath());

    std::optional<QByteArray> value(const QString& section, const QString& name) const override;
    void setValue(const QString& section, const QString& name, const QByteArray& value) override;
    void commit() override;
    const QString& path() const { return m_path; }

private:
    struct Section {
        QByteArray name;
        std::vector<std::pair<QByteArray, QByteArray>> values; // in file order
        QHash<QByteArray, size_t> indexOf;                      // value name -> place in values
    };
    Section& section(const QByteArray& name);
    void set(Section& section, const QByteArray& name, QByteArray value);

    QString m_path;
    std::vector<Section> m_sections;     // in file order
    QHash<QByteArray, size_t> m_indexOf; // section name -> place in m_sections
};

} // namespace bramik
