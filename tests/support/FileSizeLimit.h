#pragma once
// Makes every write beyond a file size fail while a body runs, as a full disk would.
#include <csignal>
#include <sys/resource.h>

namespace bramik::test {

template <typename Body>
void WithFileSizeLimit(rlim_t limit, Body body)
{
    std::signal(SIGXFSZ, SIG_IGN); // the write then fails with EFBIG instead of ending the process
    rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit low = old;
    low.rlim_cur = limit;
    ::setrlimit(RLIMIT_FSIZE, &low);
    body();
    ::setrlimit(RLIMIT_FSIZE, &old);
}

} // namespace bramik::test
