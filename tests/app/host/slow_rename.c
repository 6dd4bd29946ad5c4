/* Preloaded into a program under test: a rename onto a path whose name
 * contains PURLO_TEST_SLOW_RENAME_MATCH, or of a path whose name contains
 * PURLO_TEST_SLOW_RENAME_FROM_MATCH, waits PURLO_TEST_SLOW_RENAME_MS first.
 * It widens, to a size a test can hit every time, the moment between a
 * socket's bind and its move onto the name it is reached by, or between a
 * clean-up's check of a file and its move. With PURLO_TEST_SLOW_RENAME_AFTER
 * set, it waits after the rename instead, as a kill right after it finds. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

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
    const long delay = strtol(getenv("PURLO_TEST_SLOW_RENAME_MS"), NULL, 10);
    struct timespec t = {delay / 1000, (delay % 1000) * 1000000L};
    nanosleep(&t, NULL);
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
