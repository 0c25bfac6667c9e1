// mail_1k: 1,000 messages to a local SMTP server (aiosmtpd on 127.0.0.1, no TLS, no login), sent
// by a mailing (template fill per account, message composing, one connection, the status log)
// against a plain libcurl loop that sends the same 1,000 messages, prepared beforehand, over one
// connection.
#include "BenchMail.h"
#include "BenchSupport.h"

#include "accounts/TUserList.h"
#include "base/Ask.h"
#include "mail/Mailing.h"
#include "mail/MessageTemplate.h"
#include "net/MailMessage.h"
#include "support/SmtpServer.h"

#include <QCoreApplication>

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <stdexcept>

using namespace bramik;

namespace bramik::bench {

namespace {

// Each run sends this many messages twice, once through the mailing and once through the libcurl
// loop, so the server must hold 2 × repeat × kMessages messages at the end. For example, 3 runs
// give 6,000.
constexpr int kMessages = 1000;

// A mailing that asks anything has failed; the benchmark counts it and goes on.
class TCountingAsk final : public TAsk {
public:
    // This counts every MessageBox call of one run. benchMail throws as soon as a run ends with a
    // count above zero.
    int questions = 0;
    int MessageBox(const QString& text, const QString&, int) override
    {
        // Only the first question's text is printed. Later ones are only counted. Answering Ok
        // lets the mailing go on to the remaining recipients.
        if (questions++ == 0)
            std::fprintf(stderr, "mail_1k: %s\n", qPrintable(text));
        return MessageResult::Ok;
    }
    // The other prompts are answered with nothing and are not counted, so only MessageBox calls
    // count as failures.
    std::optional<QString> InputBox(const QString&, const QString&, const QString&) override { return std::nullopt; }
    QString OpenFileName(const QString&, const QString&, const QString&) override { return {}; }
    QString SaveFileName(const QString&, const QString&, const QString&) override { return {}; }
};

// Builds accounts member0 to member999, each with its own password, real name and address.
// Accounts whose index divides by 3 (0, 3, 6, …) are disabled, so the template is filled for both
// enabled states. The largest password number is 999 × 7919 = 7,911,081, which fits in an int.
std::vector<TUser> recipients()
{
    std::vector<TUser> users;
    for (int i = 0; i < kMessages; ++i) {
        TUser u;
        u.setUserName("member" + QByteArray::number(i));
        u.setPassword("pw-" + QByteArray::number(i * 7919));
        u.setRealName("Member Number " + QByteArray::number(i));
        u.setEmail("member" + QByteArray::number(i) + "@example.com");
        u.enabled = i % 3 != 0;
        users.push_back(u);
    }
    return users;
}

// The upload state of one message: the bytes to send and how many of them libcurl already has. It
// lives on the loop's stack for exactly one curl_easy_perform.
struct TUpload {
    const QByteArray* data;
    size_t offset;
};

// The libcurl read callback. It copies at most size × count bytes from where the last call
// stopped. Returning 0 once the offset reaches the end tells libcurl the message is complete. For
// example, a 1,500-byte message read into a 1,024-byte buffer gives 1,024, then 476, then 0.
size_t readUpload(char* buffer, size_t size, size_t count, void* user)
{
    auto* upload = static_cast<TUpload*>(user);
    const size_t n = std::min(size * count, static_cast<size_t>(upload->data->size()) - upload->offset);
    std::memcpy(buffer, upload->data->constData() + upload->offset, n);
    upload->offset += n;
    return n;
}

// The plainest sender: one handle, the prepared messages one after the other.
void sendWithCurl(quint16 port, const std::vector<QByteArray>& to, const std::vector<QByteArray>& data)
{
    // One easy handle is kept for all messages, so libcurl can reuse its connection between
    // performs, as the mailing does.
    CURL* curl = curl_easy_init();
    // libcurl uses the URL's path as the name it announces in EHLO.
    const QByteArray url = "smtp://127.0.0.1:" + QByteArray::number(port) + "/bench";
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, "<office@example.com>");
    // With upload on, libcurl takes the message body from readUpload rather than expecting a
    // download.
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, readUpload);
    for (size_t i = 0; i < to.size(); ++i) {
        // The recipient list is built per message with angle brackets. It is freed right after the
        // perform, since libcurl only reads it during the transfer.
        curl_slist* rcpt = curl_slist_append(nullptr, ("<" + to[i] + ">").constData());
        TUpload upload{&data[i], 0};
        curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
        curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
        // Giving the size up front lets libcurl know the end of the data without a further read.
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(data[i].size()));
        const CURLcode rc = curl_easy_perform(curl);
        curl_slist_free_all(rcpt);
        // The first failed send throws and ends the benchmark.
        if (rc != CURLE_OK)
            throw std::runtime_error(std::string("mail_1k baseline: ") + curl_easy_strerror(rc));
    }
    curl_easy_cleanup(curl);
}

} // namespace

// Creates a QCoreApplication only when the caller has none. argc and argv are static because Qt
// needs them valid for the application's whole life. The instance made here is destroyed when the
// function returns.
void benchMail(int repeat)
{
    std::unique_ptr<QCoreApplication> app;
    static int argc = 1;
    static char name[] = "bramik-bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);

    test::TSmtpServerOptions options;
    options.tls = false;
    test::TSmtpServer server(options);
    QString why;
    // A server that will not start skips the figure with a line on standard output, with the
    // reason cut to 200 characters. This is not a failure.
    if (!server.start(&why)) {
        std::printf("mail_1k skipped: %s\n", qPrintable(why.left(200)));
        return;
    }

    const std::vector<TUser> users = recipients();
    TMailingSetup setup;
    setup.account.host = "127.0.0.1";
    setup.account.port = server.port();
    setup.fromName = "Club Office";
    setup.fromAddress = "office@example.com";
    setup.subject = "Your Account Information";
    // ExpandTemplate fills the %…% fields from each account, both for the mailing and for the
    // prepared baseline messages.
    setup.bodyTemplate = "Hi %REALNAME%,\r\n\r\nUsername: %USERNAME%\r\nPassword: %PASSWORD%\r\nStatus: %ACCOUNTSTATUS%"
                         "\r\n\r\nBest Regards,\r\nthe office";

    // The baseline's messages are made before its clock starts.
    std::vector<QByteArray> to, data;
    // The baseline's date and message id are fixed at preparation time. Every run's baseline
    // resends exactly these bytes.
    for (const TUser& u : users) {
        TMailMessage m{setup.fromName, setup.fromAddress, u.email(), setup.subject,
                       ExpandTemplate(setup.bodyTemplate, u)};
        to.push_back(m.to);
        data.push_back(ComposeMessage(m, QDateTime::currentDateTime(), NewMessageId(m.fromAddress)));
    }

    Timings ours, baseline;
    for (int r = 0; r < repeat; ++r) {
        // A fresh ask and mailing per run start the failure count and the log at zero.
        TCountingAsk ask;
        TMailing mailing(ask);
        long lines = 0;
        // The log lines are only counted for the per-run report on standard error.
        QObject::connect(&mailing, &TMailing::logLine, [&lines](const QString&) { ++lines; });
        ours.runs.push_back(seconds([&] { mailing.run(users, setup); }));
        // This check comes before the baseline, so a failing mailing ends the benchmark without
        // timing the libcurl loop of that run.
        if (ask.questions > 0)
            throw std::runtime_error("mail_1k: the mailing reported " + std::to_string(ask.questions) + " failures");
        baseline.runs.push_back(seconds([&] { sendWithCurl(server.port(), to, data); }));
        std::fprintf(stderr, "  mail_1k run %d: ours %.3f s (%ld log lines), baseline %.3f s\n", r + 1,
                     ours.runs.back(), lines, baseline.runs.back());
    }
    const qsizetype arrived = server.received().size();
    // Both senders deliver to the same server, which keeps every message. Any missing one, whether
    // from the mailing or from libcurl, fails the benchmark.
    if (arrived != 2 * repeat * kMessages)
        throw std::runtime_error("mail_1k: " + std::to_string(arrived) + " messages arrived, "
                                 + std::to_string(2 * repeat * kMessages) + " sent");
    printFigure("mail_1k", ours, baseline);
}

} // namespace bramik::bench
