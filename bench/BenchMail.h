#pragma once
// mail_1k: a mailing of 1,000 templated messages against a plain libcurl loop.
namespace bramik::bench {
// Prints the figure; prints a "skipped" line when the local SMTP server cannot be started.
void benchMail(int repeat);
}
