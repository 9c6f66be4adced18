/*
 * Waits on three signals with one poll, and sends named signals to other processes over
 * Unix-domain sockets. The constructor builds the address once and valid_ records whether it may
 * be used, which Signal and the destructor check. The listening descriptor is put into fd from
 * outside; from then on the object owns it.
 */
#include "hsignals.h"

#include <llib/core/lfile.h>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

bool LSignalWaitSignalTriple(LSignalObjectRef first, LSignalObjectRef second, LSignalObjectRef third, unsigned int ms)
{
    pollfd records[3] = {{first.GetReadDescriptor(), POLLIN, 0},
                         {second.GetReadDescriptor(), POLLIN, 0},
                         {third.GetReadDescriptor(), POLLIN, 0}};
    return LSignalPoll(records, 3, ms) > 0;
}

LSignalObjectNamedSignaller::LSignalObjectNamedSignaller(const char* name)
{
    address_.sun_family = AF_UNIX;
    if (!name || !*name || std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
        return;
    LFilePath folder;
    LFile::GetUserDataFolder(folder);
    std::string path = std::string(folder) + "/" + name;
    // The terminator must fit too, so a path exactly as long as sun_path is refused, and GetPath
    // then gives an empty text.
    if (path.size() >= sizeof address_.sun_path) return;
    std::memcpy(address_.sun_path, path.c_str(), path.size() + 1);
    valid_ = true;
}

int LSignalObjectNamedSignaller::Signal() const
{
    if (!valid_) return -1;
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    int result = -1;
    if (connect(s, reinterpret_cast<const sockaddr*>(&address_), sizeof address_) == 0) {
        const unsigned char one = 1;
        ssize_t n;
        // MSG_NOSIGNAL makes a listener that has gone away an error here instead of a SIGPIPE that
        // could end the process.
        do
            n = send(s, &one, 1, MSG_NOSIGNAL);
        while (n < 0 && errno == EINTR);
        result = n == 1 ? 0 : -1;
    }
    close(s);
    return result;
}

void LSignalObjectNamed::Reset()
{
    if (fd < 0) return;
    int flags = fcntl(fd, F_GETFL);
    // With a blocking descriptor the last read would hang once nothing is left; the old flags
    // return after the loop.
    if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    char buffer[256];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) continue;
        if (n < 0 && errno == EINTR) continue;
        break;
    }
    if (flags >= 0 && !(flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags);
}

LSignalObjectNamed::~LSignalObjectNamed()
{
    if (fd < 0) return;
    close(fd);
    if (valid_) unlink(address_.sun_path);
}
