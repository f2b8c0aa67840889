/*
 * Forwards each call to a recursive mutex held through a unique_ptr, so one thread may nest
 * entries.
 */
#include "util/criticalsection.h"

CCriticalSection::CCriticalSection() : m_Mutex(std::make_unique<std::recursive_mutex>()) {}

CCriticalSection::~CCriticalSection() = default;

void CCriticalSection::Enter()
{
    m_Mutex->lock();
}

bool CCriticalSection::TryEnter()
{
    return m_Mutex->try_lock();
}

void CCriticalSection::Leave()
{
    m_Mutex->unlock();
}
