// Decoded pictures on their way from the video decoder thread to the engine
// thread: a ring of kCapacity entries, each made (allocated) on the engine
// thread for the picture size and display it was asked for.
//
// Threads: the decoder thread fills the entry at the write index and push()es
// it; the engine thread shows the entry at the read index and pop()s it. The
// write index belongs to the decoder thread, the read index to the engine
// thread; the count of queued entries and the hand-over of an entry's
// allocation are guarded by the queue's lock, which the engine also holds
// around its picture clock hand-over (VideoState's frameLastPts and
// frameLastDroppedPts). Anyone waiting on the queue is woken by wake(), by a
// push, a pop and a step back.
#pragma once

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
}

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

constexpr int VIDEO_PICTURE_QUEUE_SIZE = 4;

struct QueuedPicture
{
    double pts = 0;
    int64_t pos = -1;
    int64_t rawPts = -1;
    std::atomic<bool> skip{false};
    AVFrame *frame = nullptr; // the decoded picture (reference)
    AVFrame *buf = nullptr;   // converted picture, when the decoded one cannot be drawn as is
    AVFrame *disp = nullptr;  // what is drawn: frame or buf
    // Set by the allocation on the engine thread:
    int width = 0, height = 0; // decoded size the entry was made for
    AVPixelFormat srcFormat = AV_PIX_FMT_NONE;
    int outWidth = 0, outHeight = 0;           // converted size
    AVPixelFormat outFormat = AV_PIX_FMT_NONE; // NONE: draw the decoded planes
    uint32_t displayGeneration = 0;
    AVRational sar{0, 1};
    std::atomic<bool> allocated{false};
};

class PictureQueue
{
public:
    static constexpr int kCapacity = VIDEO_PICTURE_QUEUE_SIZE;

    PictureQueue() = default;
    PictureQueue(const PictureQueue &) = delete;
    PictureQueue &operator=(const PictureQueue &) = delete;

    // Engine thread: the entry to show next, and the one queued after it.
    QueuedPicture &readable() { return m_entries[m_rindex]; }
    QueuedPicture &afterReadable() { return m_entries[(m_rindex + 1) % kCapacity]; }
    // Engine thread: done with the readable entry; wakes the decoder.
    void pop();
    // Engine thread: makes the entry shown last readable again (a forced
    // refresh redraws it), when it still holds a picture and the decoder's
    // entry would not be overtaken.
    void stepBack();

    // Decoder thread: the entry to fill, its index (for the allocation
    // request), and queueing it once filled.
    QueuedPicture &writable() { return m_entries[m_windex]; }
    int writeIndex() const { return m_windex; }
    void push();

    // Any thread: an entry by index (the allocation request names one).
    QueuedPicture &at(int index) { return m_entries[index]; }
    // Any thread: the number of queued entries.
    int size() const;
    // The same with lock() held by the caller.
    int sizeLocked() const { return m_size; }

    // The queue's lock, and waiting on its condition with it held.
    std::unique_lock<std::mutex> lock() const { return std::unique_lock(m_mutex); }
    template <class Pred>
    void wait(std::unique_lock<std::mutex> &held, Pred pred)
    {
        m_cond.wait(held, pred);
    }
    // Wakes every waiter (an allocation finished or failed, a queue closed).
    void wake();

    QueuedPicture *begin() { return m_entries; }
    QueuedPicture *end() { return m_entries + kCapacity; }

private:
    QueuedPicture m_entries[kCapacity];
    int m_size = 0;   // under m_mutex
    int m_rindex = 0; // engine thread
    int m_windex = 0; // decoder thread
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
};
