/*
 * Keeps a mutex-guarded singly linked FIFO of packets with a byte tally, plus one shared flush
 * marker known only by its data pointer. put() moves the caller's payload into a new packet before
 * locking. get() unlinks the head under the lock and hands the payload out after unlocking. The
 * queue starts aborted, so put() fails until start(); abort() wakes blocked readers.
 */
#include "engine/PacketQueue.h"

#include <new>

extern "C" {
#include <libavutil/mem.h>
}

namespace {
char kFlushText[] = "FLUSH";

AVPacket *makeFlushPacket()
{
    // Built once, on first call; pointing data at kFlushText gives the marker an address no
    // decoded packet shares.
    static AVPacket *pkt = [] {
        AVPacket *p = av_packet_alloc();
        p->data = reinterpret_cast<uint8_t *>(kFlushText);
        p->size = 0;
        return p;
    }();
    return pkt;
}
} // namespace

AVPacket *const g_flushPacket = makeFlushPacket();

bool is_flush_packet(const AVPacket *pkt)
{
    // Compares pointers only, so a packet that get() filled from a flush node also counts as a
    // flush.
    return pkt && pkt->data == reinterpret_cast<uint8_t *>(kFlushText);
}

StreamPacketQueue::~StreamPacketQueue()
{
    flush();
}

int StreamPacketQueue::nodeOverhead()
{
    // Added to every entry's payload size, so even an empty end-of-input packet or the flush
    // marker raises byteSize().
    return static_cast<int>(sizeof(PacketNode) + sizeof(AVPacket));
}

void StreamPacketQueue::start()
{
    // Allocated outside the lock and without throwing: queues are fed and
    // read on SDL threads, where an exception would end the process.
    auto *node = new (std::nothrow) PacketNode;
    std::lock_guard lock(m_mutex);
    m_abort = false;
    // If allocation failed, the queue still opens, but without its leading flush marker.
    if (node)
        appendLocked(node);
}

void StreamPacketQueue::appendLocked(PacketNode *node)
{
    AVPacket *pkt = node->pkt;
    if (m_last)
        m_last->next = node;
    else
        m_first = node;
    m_last = node;
    m_count++;
    // get() subtracts the same sum, so m_size returns to 0 once the queue drains.
    m_size += (pkt ? pkt->size : 0) + nodeOverhead();
    m_cond.notify_one();
}

int StreamPacketQueue::put(AVPacket *pkt)
{
    // The marker is queued as a node with a null pkt and is never copied or unreffed.
    const bool flush = is_flush_packet(pkt);
    auto *node = new (std::nothrow) PacketNode;
    AVPacket *copy = nullptr;
    if (!node) {
        if (!flush)
            av_packet_unref(pkt);
        return -1;
    }
    if (!flush) {
        // An empty packet (end of input) stays empty: no payload to own.
        const bool empty = !pkt->data && !pkt->size;
        // On either failure the caller's packet is unreffed, as the header promises.
        if ((!empty && av_packet_make_refcounted(pkt) < 0) || !(copy = av_packet_alloc())) {
            av_packet_unref(pkt);
            delete node;
            return -1;
        }
        av_packet_move_ref(copy, pkt);
    }
    node->pkt = copy;
    std::unique_lock lock(m_mutex);
    // A put that races abort() frees its copy outside the lock and reports -1.
    if (m_abort) {
        lock.unlock();
        av_packet_free(&copy);
        delete node;
        return -1;
    }
    appendLocked(node);
    return 0;
}

int StreamPacketQueue::get(AVPacket *out, bool block)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_abort)
            return -1;
        if (PacketNode *node = m_first) {
            m_first = node->next;
            if (!m_first)
                m_last = nullptr;
            m_count--;
            m_size -= (node->pkt ? node->pkt->size : 0) + nodeOverhead();
            lock.unlock();
            // The payload move and frees run after unlocking; out's previous contents are released
            // first.
            av_packet_unref(out);
            if (node->pkt) {
                av_packet_move_ref(out, node->pkt);
                av_packet_free(&node->pkt);
            } else {
                // A null pkt marks a flush node: out gets only the marker's data pointer and size
                // 0, with no buffer behind it.
                out->data = g_flushPacket->data;
                out->size = 0;
            }
            delete node;
            return 1;
        }
        if (!block)
            return 0;
        m_cond.wait(lock);
    }
}

void StreamPacketQueue::flush()
{
    PacketNode *node;
    {
        std::lock_guard lock(m_mutex);
        // The list is detached under the lock and freed after it, so other threads wait only for
        // the unlink.
        node = m_first;
        m_first = m_last = nullptr;
        m_count = 0;
        m_size = 0;
    }
    while (node) {
        PacketNode *next = node->next;
        av_packet_free(&node->pkt);
        delete node;
        node = next;
    }
}

void StreamPacketQueue::abort()
{
    std::lock_guard lock(m_mutex);
    m_abort = true;
    // notify_all, because several get() calls may be blocked; each sees m_abort and returns -1.
    m_cond.notify_all();
}

bool StreamPacketQueue::aborted() const
{
    std::lock_guard lock(m_mutex);
    return m_abort;
}

int StreamPacketQueue::count() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

int StreamPacketQueue::byteSize() const
{
    std::lock_guard lock(m_mutex);
    return m_size;
}
