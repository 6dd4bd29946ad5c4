/* Preloaded into a program under test: a rename onto a path whose name
 * contains PURLO_TEST_SLOW_RENAME_MATCH, or of a path whose name contains
 * PURLO_TEST_SLOW_RENAME_FROM_MATCH, waits PURLO_TEST_SLOW_RENAME_MS first.
 * It widens, to a size a test can hit every time, the moment between a
 * socket's bind and its move onto the name it is reached by, or between a
 * clean-up's check of a file and its move. With PURLO_TEST_SLOW_RENAME_AFTER
 * set, it waits after the rename instead, as a kill right after it finds.
 * Likewise an fsync of a file or folder whose path contains
 * PURLO_TEST_SLOW_SYNC_MATCH waits PURLO_TEST_SLOW_SYNC_MS first: only the
 * one after the first PURLO_TEST_SLOW_SYNC_SKIP such calls (default 0), as a
 * slow disk holds the step a close meets. When a hold begins, the file
 * PURLO_TEST_HOLD_MARK names (if set) is made, so a test knows it is on; a
 * hold ends early once the file PURLO_TEST_HOLD_UNTIL names exists. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void mark_hold(void)
{
    const char *mark = getenv("PURLO_TEST_HOLD_MARK");
    if (!mark || !*mark)
        return;
    const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0)
        close(fd);
}

/* Waits `delay` ms, or less once the file PURLO_TEST_HOLD_UNTIL names exists. */
static void sleep_ms(long delay)
{
    const char *until = getenv("PURLO_TEST_HOLD_UNTIL");
    for (long waited = 0; waited < delay; waited += 20) {
        if (until && *until && access(until, F_OK) == 0)
            return;
        struct timespec t = {0, 20 * 1000000L};
        nanosleep(&t, NULL);
    }
}

static int names(const char *path, const char *variable)
{
    const char *match = getenv(variable);
    return match && *match && path && strstr(path, match);
}

static int held(const char *source, const char *target, int after)
{
    const char *ms = getenv("PURLO_TEST_SLOW_RENAME_MS");
    const char *when = getenv("PURLO_TEST_SLOW_RENAME_AFTER");
    if (!ms || (when && *when) != after)
        return 0;
    return names(target, "PURLO_TEST_SLOW_RENAME_MATCH") ||
           names(source, "PURLO_TEST_SLOW_RENAME_FROM_MATCH");
}

static void maybe_wait(const char *source, const char *target, int after)
{
    if (!held(source, target, after))
        return;
    mark_hold();
    sleep_ms(strtol(getenv("PURLO_TEST_SLOW_RENAME_MS"), NULL, 10));
}

int fsync(int fd)
{
    static int (*real)(int);
    static int seen;
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    const char *ms = getenv("PURLO_TEST_SLOW_SYNC_MS");
    if (ms) {
        char link[64], path[4096];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, path, sizeof path - 1);
        if (n > 0) {
            path[n] = 0;
            const char *skip = getenv("PURLO_TEST_SLOW_SYNC_SKIP");
            if (names(path, "PURLO_TEST_SLOW_SYNC_MATCH") &&
                __atomic_fetch_add(&seen, 1, __ATOMIC_SEQ_CST) == (skip ? atoi(skip) : 0)) {
                mark_hold();
                sleep_ms(strtol(ms, NULL, 10));
            }
        }
    }
    return real(fd);
}

int rename(const char *from, const char *to)
{
    static int (*real)(const char *, const char *);
    if (!real)
        real = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    maybe_wait(from, to, 0);
    const int r = real(from, to);
    maybe_wait(from, to, 1);
    return r;
}

int renameat(int from_dir, const char *from, int to_dir, const char *to)
{
    static int (*real)(int, const char *, int, const char *);
    if (!real)
        real = (int (*)(int, const char *, int, const char *))dlsym(RTLD_NEXT, "renameat");
    maybe_wait(from, to, 0);
    const int r = real(from_dir, from, to_dir, to);
    maybe_wait(from, to, 1);
    return r;
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags)
{
    static int (*real)(int, const char *, int, const char *, unsigned);
    if (!real)
        real =
            (int (*)(int, const char *, int, const char *, unsigned))dlsym(RTLD_NEXT, "renameat2");
    maybe_wait(from, to, 0);
    const int r = real(from_dir, from, to_dir, to, flags);
    maybe_wait(from, to, 1);
    return r;
}
