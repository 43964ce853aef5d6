/*
 * Advances the ring's read and write indices and keeps the shared count under the lock, waking
 * waiters. Each index moves without the lock on its own thread; only m_size and stepBack's rewind
 * of m_rindex are locked.
 */
#include "engine/PictureQueue.h"

void PictureQueue::pop()
{
    if (++m_rindex == kCapacity)
        m_rindex = 0;
    std::lock_guard held(m_mutex);
    m_size--;
    m_cond.notify_all();
}

void PictureQueue::stepBack()
{
    const int prev = (m_rindex + kCapacity - 1) % kCapacity;
    QueuedPicture &vp = m_entries[prev];
    if (vp.allocated && !vp.skip && vp.disp) {
        std::lock_guard held(m_mutex);
        if (m_size < kCapacity - 1) {
            m_rindex = prev;
            m_size++;
        }
        m_cond.notify_all();
    }
}

void PictureQueue::push()
{
    if (++m_windex == kCapacity)
        m_windex = 0;
    std::lock_guard held(m_mutex);
    m_size++;
}

int PictureQueue::size() const
{
    std::lock_guard held(m_mutex);
    return m_size;
}

void PictureQueue::wake()
{
    std::lock_guard held(m_mutex);
    m_cond.notify_all();
}
