// Packet queue between the demux thread and one decoder, with the flush
// packet that tells a decoder the input jumped.
#pragma once

extern "C" {
#include <libavcodec/packet.h>
}

#include <condition_variable>
#include <mutex>

// The flush packet is recognised by its data pointer alone.
extern AVPacket *const g_flushPacket;
bool is_flush_packet(const AVPacket *pkt);

struct PacketNode
{
    AVPacket *pkt = nullptr; // null for the flush packet
    PacketNode *next = nullptr;
};

class StreamPacketQueue
{
public:
    StreamPacketQueue() = default; // closed (aborted) until start()
    ~StreamPacketQueue();
    StreamPacketQueue(const StreamPacketQueue &) = delete;
    StreamPacketQueue &operator=(const StreamPacketQueue &) = delete;

    // Opens the queue and appends the flush packet (which only an
    // allocation failure can keep out).
    void start();
    // Takes over pkt's payload (pkt is left empty). The flush packet is
    // neither copied nor freed. 0 or -1 (aborted / no memory; payload freed).
    int put(AVPacket *pkt);
    // 1 with a packet (the caller owns it), 0 when empty and !block, -1 when
    // aborted. The flush packet comes back as a packet with its data pointer.
    int get(AVPacket *out, bool block);
    void flush();
    // Closes the queue and wakes a blocked get, which then gives -1.
    void abort();
    bool aborted() const;
    int count() const;
    int byteSize() const;

    // Bytes counted per queued packet on top of its payload.
    static int nodeOverhead();

private:
    // Queues node (its pkt null: the flush packet) and wakes a reader;
    // m_mutex held.
    void appendLocked(PacketNode *node);

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    PacketNode *m_first = nullptr;
    PacketNode *m_last = nullptr;
    int m_count = 0;
    int m_size = 0;
    bool m_abort = true;
};
