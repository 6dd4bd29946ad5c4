/* Preloaded into a program under test: a rename onto a path whose name
 * contains PURLO_TEST_SLOW_RENAME_MATCH waits PURLO_TEST_SLOW_RENAME_MS
 * first. It widens, to a size a test can hit every time, the moment between
 * a socket's bind and its move onto the name it is reached by. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static void maybe_wait(const char *target)
{
    const char *match = getenv("PURLO_TEST_SLOW_RENAME_MATCH");
    const char *ms = getenv("PURLO_TEST_SLOW_RENAME_MS");
    if (!match || !*match || !ms || !target || !strstr(target, match))
        return;
    const long delay = strtol(ms, NULL, 10);
    struct timespec t = {delay / 1000, (delay % 1000) * 1000000L};
    nanosleep(&t, NULL);
}

int rename(const char *from, const char *to)
{
    static int (*real)(const char *, const char *);
    if (!real)
        real = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    maybe_wait(to);
    return real(from, to);
}

int renameat(int from_dir, const char *from, int to_dir, const char *to)
{
    static int (*real)(int, const char *, int, const char *);
    if (!real)
        real = (int (*)(int, const char *, int, const char *))dlsym(RTLD_NEXT, "renameat");
    maybe_wait(to);
    return real(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char *from, int to_dir, const char *to, unsigned flags)
{
    static int (*real)(int, const char *, int, const char *, unsigned);
    if (!real)
        real =
            (int (*)(int, const char *, int, const char *, unsigned))dlsym(RTLD_NEXT, "renameat2");
    maybe_wait(to);
    return real(from_dir, from, to_dir, to, flags);
}
