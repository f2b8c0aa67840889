#pragma once
// CSingleton<T>: a reference-counted process singleton.
//
// GetInstance() takes a reference and creates the instance with the first one;
// Release() gives a reference back and deletes the instance with the last one.
// Both may be called from any thread: the count changes atomically and creation
// and deletion are serialised, so a racing GetInstance never sees a half-built
// or already deleted instance. T must be default-constructible by CSingleton<T>
// (make CSingleton<T> a friend when the constructor is private).
#include <atomic>
#include <mutex>

template <class T> class CSingleton {
public:
    // Takes a counted reference; the first reference constructs the instance.
    static T* GetInstance()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_RefCount.fetch_add(1) == 0)
            m_pInstance = new T();
        return m_pInstance.load();
    }

    // The instance when one exists, without taking a reference (null otherwise).
    static T* GetExisting() { return m_pInstance.load(); }

    // The number of references held.
    static int GetRefCount() { return m_RefCount.load(); }

    // Gives a reference back; the last one deletes the instance.
    virtual void Release()
    {
        T* doomed = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_RefCount.load() <= 0)
                return; // unbalanced release: nothing is held
            if (m_RefCount.fetch_sub(1) - 1 == 0) {
                doomed = m_pInstance.exchange(nullptr);
            }
        }
        // Deleted outside the lock: a destructor may release other singletons.
        delete doomed;
    }

protected:
    CSingleton() = default;
    virtual ~CSingleton() = default;
    CSingleton(const CSingleton&) = delete;
    CSingleton& operator=(const CSingleton&) = delete;

private:
    static inline std::atomic<T*> m_pInstance{nullptr};
    static inline std::atomic<int> m_RefCount{0};
    static inline std::mutex m_Lock;
};
