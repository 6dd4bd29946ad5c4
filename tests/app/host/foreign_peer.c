/* Preloaded into a program under test: the process at the other end of a
 * local socket whose path contains PURLO_TEST_FOREIGN_PEER_MATCH seems to run
 * as another user, as a socket another account made would (SO_PEERCRED
 * answers with another user id). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>

static int peer_matches(int fd)
{
    const char *match = getenv("PURLO_TEST_FOREIGN_PEER_MATCH");
    struct sockaddr_un address;
    socklen_t size = sizeof address;
    memset(&address, 0, sizeof address);
    if (!match || !*match || getpeername(fd, (struct sockaddr *)&address, &size) != 0 ||
        address.sun_family != AF_UNIX)
        return 0;
    return strstr(address.sun_path, match) != NULL;
}

int getsockopt(int fd, int level, int name, void *value, socklen_t *size)
{
    static int (*real)(int, int, int, void *, socklen_t *);
    if (!real)
        real = (int (*)(int, int, int, void *, socklen_t *))dlsym(RTLD_NEXT, "getsockopt");
    const int result = real(fd, level, name, value, size);
    if (result == 0 && level == SOL_SOCKET && name == SO_PEERCRED && value && size &&
        *size >= sizeof(struct ucred) && peer_matches(fd))
        ((struct ucred *)value)->uid += 1000;
    return result;
}
