/*
 * Preloaded into the pcscd of the tests (tests/support/pcscd.sh, LD_PRELOAD):
 * a bind() to the wildcard address becomes a bind() to loopback.
 *
 * The vpcd driver (Debian package vsmartcard-vpcd) waits for its card
 * emulator on a TCP port bound to INADDR_ANY, which would offer the virtual
 * reader to the whole network. Its other mode, connecting to the emulator
 * ("DEVICENAME host:port"), cannot be used with vsmartcard 3.3: once a slot
 * has no connection, the driver hands the invalid server socket -1 to FD_SET
 * and the fortified glibc aborts pcscd.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>

typedef int (*bind_function)(int, const struct sockaddr *, socklen_t);

static bind_function next;

/* Before pcscd starts its threads. */
__attribute__((constructor)) static void findBind(void)
{
    next = (bind_function)dlsym(RTLD_NEXT, "bind");
}

int bind(int fd, const struct sockaddr *address, socklen_t length)
{
    if (!next) {
        errno = ENOSYS;
        return -1;
    }
    if (address && address->sa_family == AF_INET && length >= sizeof(struct sockaddr_in)) {
        struct sockaddr_in v4;
        memcpy(&v4, address, sizeof v4);
        if (v4.sin_addr.s_addr == htonl(INADDR_ANY)) {
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            return next(fd, (const struct sockaddr *)&v4, sizeof v4);
        }
    } else if (address && address->sa_family == AF_INET6 && length >= sizeof(struct sockaddr_in6)) {
        struct sockaddr_in6 v6;
        memcpy(&v6, address, sizeof v6);
        if (memcmp(&v6.sin6_addr, &in6addr_any, sizeof v6.sin6_addr) == 0) {
            v6.sin6_addr = in6addr_loopback;
            return next(fd, (const struct sockaddr *)&v6, sizeof v6);
        }
    }
    return next(fd, address, length);
}
