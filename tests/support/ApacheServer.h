#pragma once
// A private Apache httpd for integration tests: its own configuration in a temporary folder, one
// document root, a free port on 127.0.0.1, started in the foreground and stopped by its PID.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <optional>

namespace bramik::test {

struct TBasicCredentials {
    QByteArray user;
    QByteArray password;
};

// One HTTP response as it came off the wire; status is 0 when no response could be read (error
// then says why).
struct THttpReply {
    int status = 0;
    QByteArray headers; // the header block, status line excluded, lines ending CR LF
    QByteArray body;
    QString error;

    QByteArray header(const QByteArray& name) const; // first header of that name (any case); empty when none
};

class TApacheServer {
public:
    static constexpr auto kBinary = "/usr/sbin/apache2";
    static constexpr auto kModuleFolder = "/usr/lib/apache2/modules";

    // Serves documentRoot with the given AllowOverride, so .htaccess files there take effect (with
    // "All", the directory listing, redirect and error page directives as well). The folder and its
    // parents must be traversable by the server's user (www-data when run as root).
    explicit TApacheServer(QString documentRoot, QByteArray allowOverride = "AuthConfig");
    ~TApacheServer(); // stop()
    TApacheServer(const TApacheServer&) = delete;
    TApacheServer& operator=(const TApacheServer&) = delete;

    // Writes the configuration, starts httpd and waits until its port accepts connections. On
    // failure returns false with a message holding the server's output and error log.
    bool start(QString* error);
    // SIGTERM to the server's PID, then SIGKILL to its process group when it does not end in time.
    void stop();

    // Configuration lines appended to the generated ones (extra modules, handlers); set before start().
    void setExtraConfig(const QByteArray& text) { m_extraConfig = text; }

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    QString errorLog() const;

    // GET path (starting with "/") without following redirects; Basic credentials when given.
    THttpReply get(const QByteArray& path, const std::optional<TBasicCredentials>& credentials = std::nullopt,
                   int timeoutMs = 10000) const;

private:
    bool startOnce(QString* error, bool* portTaken);
    QByteArray configText() const;

    QString m_documentRoot;
    QByteArray m_allowOverride;
    QByteArray m_extraConfig;
    QTemporaryDir m_serverRoot;
    QProcess m_process;
    quint16 m_port = 0;
};

} // namespace bramik::test
