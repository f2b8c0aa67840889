#pragma once
// A writer's lock on a hidden temporary file (platform/temporaryfile.h) held as a writer
// elsewhere holds it: through another open file description of this process, or by a
// child process. Named with a process id that names no process, such a file is the one
// a writer on another host sharing the folder, or in another process id space, is
// still writing.
#include <string>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

class CHeldLock {
public:
    enum EHolder { kOpenFileDescription, kChildProcess };

    // IsHeld() says whether the lock could be taken.
    CHeldLock(EHolder holder, const std::string& path)
    {
        if (holder == kOpenFileDescription) {
            m_Fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            m_Held = m_Fd >= 0 && ::flock(m_Fd, LOCK_EX | LOCK_NB) == 0;
            return;
        }
        int ready[2], release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (::pipe2(release, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        m_Child = ::fork();
        if (m_Child == 0) {
            // Holds the lock until the test closes its end of release (or ends).
            ::close(ready[0]);
            ::close(release[1]);
            const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            const char said = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'l' : 'n';
            if (::write(ready[1], &said, 1) != 1)
                _exit(1);
            char none = 0;
            while (::read(release[0], &none, 1) > 0) {
            }
            _exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_Release = release[1];
        char said = 0;
        m_Held = m_Child > 0 && ::read(ready[0], &said, 1) == 1 && said == 'l';
        ::close(ready[0]);
    }
    ~CHeldLock() { Release(); }
    CHeldLock(const CHeldLock&) = delete;
    CHeldLock& operator=(const CHeldLock&) = delete;

    bool IsHeld() const { return m_Held; }

    // Lets the lock go: the descriptor is closed, or the child has ended.
    void Release()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
        m_Fd = -1;
        if (m_Release >= 0)
            ::close(m_Release);
        m_Release = -1;
        if (m_Child > 0) {
            int status = 0;
            ::waitpid(m_Child, &status, 0);
        }
        m_Child = -1;
        m_Held = false;
    }

private:
    int m_Fd = -1;
    pid_t m_Child = -1;
    int m_Release = -1;
    bool m_Held = false;
};

// The ways a writer elsewhere holds its lock, for a table of cases.
struct SLockHolder {
    const char* what;
    CHeldLock::EHolder holder;
};
constexpr SLockHolder kLockHolders[] = {
    {"another open file description", CHeldLock::kOpenFileDescription},
    {"another process", CHeldLock::kChildProcess},
};

// Whether another open file description can take path's lock now: false while a writer
// holds it (or the file cannot be opened).
inline bool IsLockFree(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

} // namespace testsupport
