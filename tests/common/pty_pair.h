/* A pseudo-terminal for tests: the master side stays with the test, the slave's path is what
   the program opens as its serial port. */
#ifndef TEST_PTY_PAIR_H
#define TEST_PTY_PAIR_H

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <string>

struct PtyPair {
    int master = -1;
    std::string slavePath;

    bool open()
    {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
            return false;
        const char *name = ptsname(master);
        if (name == nullptr)
            return false;
        slavePath = name;
        /* raw, so that the bytes pass as they are */
        int slave = ::open(name, O_RDWR | O_NOCTTY);
        if (slave >= 0) {
            termios t;
            if (tcgetattr(slave, &t) == 0) {
                cfmakeraw(&t);
                tcsetattr(slave, TCSANOW, &t);
            }
            ::close(slave);
        }
        int flags = fcntl(master, F_GETFL);
        fcntl(master, F_SETFL, flags | O_NONBLOCK);
        return true;
    }

    /* What the master has received so far, appended to out. */
    void drainInto(std::string &out)
    {
        char buf[4096];
        for (;;) {
            ssize_t n = ::read(master, buf, sizeof buf);
            if (n <= 0)
                break;
            out.append(buf, (size_t)n);
        }
    }

    void close()
    {
        if (master >= 0)
            ::close(master);
        master = -1;
    }

    ~PtyPair() { close(); }
};

#endif
