#pragma once
// CCriticalSection: a lock that the thread holding it may enter again (each Enter or
// successful TryEnter needs its own Leave). Not copyable.
#include <memory>
#include <mutex>

class CCriticalSection {
public:
    CCriticalSection();
    ~CCriticalSection();
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    // Blocks until this thread holds the lock.
    void Enter();
    // Takes the lock when that is possible without waiting; true when taken.
    bool TryEnter();
    // Releases one Enter of this thread.
    void Leave();

private:
    std::unique_ptr<std::recursive_mutex> m_Mutex;
};
