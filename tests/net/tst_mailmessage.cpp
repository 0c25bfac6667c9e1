#include "net/MailMessage.h"
#include <QTest>
class TestMailMessage : public QObject { Q_OBJECT };
QTEST_GUILESS_MAIN(TestMailMessage)
#include "tst_mailmessage.moc"
