/*
 * Reads the telemetry stored inside a clip file by trying four decoders over one counted ClipFile
 * and one libavformat demuxer whose reads also go through that ClipFile. The decoders are: GPMF
 * track samples, an NMEA text track, an NMEA text box, and freeGPS blocks found through the "gps "
 * table or by scanning "mdat". ReadEmbeddedTelemetry keeps the first non-empty result. It also
 * carries along the drop notes and telemetry byte counts of the decoders tried before that one,
 * and reports the total bytes read from the file.
 */
#include "telemetry/embedded/EmbeddedTelemetry.h"

#include "telemetry/embedded/ClipFile.h"
#include "telemetry/embedded/FreeGps.h"
#include "telemetry/embedded/Gpmf.h"
#include "telemetry/embedded/UtcTime.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

namespace telemetry::embedded {

namespace {

// A sample indexed as larger than this is noted as dropped and not read.
constexpr std::size_t kMaxSampleBytes = 4 * 1024 * 1024; // one track sample
// Larger boxes are never taken as NMEA text.
constexpr std::uint64_t kMaxNmeaBoxBytes = 16 * 1024 * 1024;
// An unlisted freeGPS block is looked for in this much of "mdat" first; only
// a clip that has one there is scanned further.
constexpr std::uint64_t kFreeGpsProbeBytes = 8 * 1024 * 1024;
// A cap on the bytes read by one mdat scan, summed over all its mdat boxes.
constexpr std::uint64_t kFreeGpsScanLimit = 4ULL * 1024 * 1024 * 1024;

// ---- libavformat over the counted file ---------------------------------------

struct IoState
{
    // ClipFile reads by offset, so the demuxer's current position is kept here.
    ClipFile *file = nullptr;
    std::uint64_t position = 0;
};

int ReadPacket(void *opaque, std::uint8_t *buffer, int size)
{
    auto *s = static_cast<IoState *>(opaque);
    const long long got = s->file->ReadSome(s->position, buffer, static_cast<std::size_t>(size));
    if (got < 0)
        return AVERROR(EIO);
    // Zero bytes is reported as AVERROR_EOF, since libavformat expects that code at the end of
    // input.
    if (got == 0)
        return AVERROR_EOF;
    s->position += static_cast<std::uint64_t>(got);
    return static_cast<int>(got);
}

std::int64_t Seek(void *opaque, std::int64_t offset, int whence)
{
    auto *s = static_cast<IoState *>(opaque);
    const auto size = static_cast<std::int64_t>(s->file->Size());
    std::int64_t to;
    // The AVSEEK_FORCE bit is masked off. AVSEEK_SIZE returns the size without moving the
    // position.
    switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: to = offset; break;
    case SEEK_CUR: to = static_cast<std::int64_t>(s->position) + offset; break;
    case SEEK_END: to = size + offset; break;
    default: return -1;
    }
    // Only negative targets are refused. A position past the end is allowed, and the next read
    // then reports end of file.
    if (to < 0)
        return -1;
    s->position = static_cast<std::uint64_t>(to);
    return to;
}

// The demuxer over a ClipFile, freed on every path.
class Demuxer
{
public:
    // Each failure below leaves m_context null, so Context() returns null and the decoders that
    // need the demuxer return false.
    explicit Demuxer(ClipFile &file)
    {
        m_state.file = &file;
        constexpr int kBuffer = 32 * 1024;
        auto *buffer = static_cast<unsigned char *>(av_malloc(kBuffer));
        if (!buffer)
            return;
        m_io = avio_alloc_context(buffer, kBuffer, 0, &m_state, ReadPacket, nullptr, Seek);
        if (!m_io) {
            av_free(buffer);
            return;
        }
        m_context = avformat_alloc_context();
        if (!m_context)
            return;
        m_context->pb = m_io;
        m_context->flags |= AVFMT_FLAG_CUSTOM_IO;
        if (avformat_open_input(&m_context, nullptr, nullptr, nullptr) < 0)
            m_context = nullptr; // freed by the failed open
    }
    ~Demuxer()
    {
        // avformat_close_input does not free a custom I/O context. The buffer is freed through
        // m_io because libavformat may have replaced the one passed in.
        avformat_close_input(&m_context);
        if (m_io) {
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
    }
    Demuxer(const Demuxer &) = delete;
    Demuxer &operator=(const Demuxer &) = delete;

    AVFormatContext *Context() const { return m_context; }

private:
    IoState m_state;
    AVIOContext *m_io = nullptr;
    AVFormatContext *m_context = nullptr;
};

double StartSeconds(const AVFormatContext *ctx)
{
    // start_time is in AV_TIME_BASE units. Sample times are taken relative to it, so the first
    // sample lands near 0; a missing start time counts as 0.
    return ctx->start_time != AV_NOPTS_VALUE ? ctx->start_time / static_cast<double>(AV_TIME_BASE) : 0.0;
}

// Calls sample(clipSeconds, durationSeconds, bytes) for each sample of a
// stream: through the demuxer's index (reading only those bytes) where it has
// one, else by reading the stream's packets. False when nothing could be read.
bool ForEachSample(const ClipSource &clip, AVStream *st, EmbeddedTelemetry &out,
                   const std::function<void(double, double, std::string_view)> &sample)
{
    AVFormatContext *ctx = clip.demuxer;
    const double tb = av_q2d(st->time_base);
    const double start = StartSeconds(ctx);
    const int entries = avformat_index_get_entries_count(st);
    bool any = false;
    // With an index, only each sample's own bytes are read, through ReadAt, without demuxing
    // packets.
    if (entries > 0) {
        std::string bytes;
        for (int i = 0; i < entries; ++i) {
            const AVIndexEntry *e = avformat_index_get_entry(st, i);
            const AVIndexEntry *next = i + 1 < entries ? avformat_index_get_entry(st, i + 1) : nullptr;
            // A bad entry is skipped but still uses up its number, so `i` in the notes stays the
            // index position.
            if (!e || e->size <= 0 || static_cast<std::size_t>(e->size) > kMaxSampleBytes || e->pos < 0) {
                out.dropped.push_back("sample " + std::to_string(i) + " has no usable size");
                continue;
            }
            if (!clip.file.ReadAt(static_cast<std::uint64_t>(e->pos), static_cast<std::size_t>(e->size), bytes)) {
                out.dropped.push_back("sample " + std::to_string(i) + " lies past the end of the file");
                continue;
            }
            out.telemetryBytes += bytes.size();
            // The duration is the gap to the next entry. Example: timestamps 1000 and 2001 with a
            // 1/1000 time base give 1.001 s. The last entry, a gap that is not positive (or is
            // NaN), and a gap over 60 s all become 1 s.
            double duration = next ? (next->timestamp - e->timestamp) * tb : 1.0;
            if (!(duration > 0) || duration > 60)
                duration = 1.0;
            sample(e->timestamp * tb - start, duration, bytes);
            any = true;
        }
        return any;
    }
    // Without an index the whole file is demuxed. Discarding the other streams cuts the work, and
    // the stream_index check still filters what comes back.
    for (unsigned i = 0; i < ctx->nb_streams; ++i)
        ctx->streams[i]->discard = ctx->streams[i] == st ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    AVPacket *pkt = av_packet_alloc();
    if (!pkt)
        return false;
    while (av_read_frame(ctx, pkt) >= 0) {
        // Packets without a timestamp cannot be placed in the clip and are skipped.
        if (pkt->stream_index == st->index && pkt->size > 0 && pkt->pts != AV_NOPTS_VALUE) {
            out.telemetryBytes += static_cast<std::uint64_t>(pkt->size);
            const double duration = pkt->duration > 0 ? pkt->duration * tb : 1.0;
            sample(pkt->pts * tb - start, duration,
                   std::string_view(reinterpret_cast<const char *>(pkt->data), static_cast<std::size_t>(pkt->size)));
            any = true;
        }
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    // True when at least one sample was passed on, even if the callback rejected them all.
    return any;
}

// ---- GPMF --------------------------------------------------------------------

class GpmfDecoder final : public EmbeddedDecoder
{
public:
    EmbeddedFormat Format() const override { return EmbeddedFormat::Gpmf; }
    bool Decode(const ClipSource &clip, EmbeddedTelemetry &out) override
    {
        if (!clip.demuxer)
            return false;
        AVStream *st = nullptr;
        // The first stream tagged "gpmd" is used.
        for (unsigned i = 0; i < clip.demuxer->nb_streams && !st; ++i)
            if (clip.demuxer->streams[i]->codecpar->codec_tag == MKTAG('g', 'p', 'm', 'd'))
                st = clip.demuxer->streams[i];
        if (!st)
            return false;
        // Counts the samples the callback sees, which can differ from index positions when entries
        // were skipped.
        int index = 0;
        ForEachSample(clip, st, out, [&](double at, double duration, std::string_view bytes) {
            GpmfPayload p;
            const bool read = ParseGpmfPayload(bytes, p);
            // Problems are kept even for a payload that was read, since part of it may have been
            // left out.
            for (const std::string &why : p.problems)
                out.dropped.push_back("GPMF sample " + std::to_string(index) + ": " + why);
            ++index;
            if (read)
                AppendGpmfSamples(p, at, duration, out);
        });
        // Samples can arrive out of time order. The stable sort keeps samples with equal times in
        // the order they arrived.
        auto byTime = [](const auto &a, const auto &b) { return a.clipSeconds < b.clipSeconds; };
        std::stable_sort(out.gps.begin(), out.gps.end(), byTime);
        std::stable_sort(out.accel.begin(), out.accel.end(), byTime);
        return !out.gps.empty() || !out.accel.empty();
    }
};

// ---- freeGPS -------------------------------------------------------------------

class FreeGpsDecoder final : public EmbeddedDecoder
{
public:
    EmbeddedFormat Format() const override { return EmbeddedFormat::FreeGps; }
    bool Decode(const ClipSource &clip, EmbeddedTelemetry &out) override
    {
        ClipFile &file = clip.file;
        Box moov, gps;
        std::vector<BlockRef> refs;
        // The "gps " box inside "moov" holds the table of block offsets and sizes that
        // ParseGpsBoxTable reads.
        if (FindBox(file, 0, file.Size(), FourCC("moov"), moov) &&
            FindBox(file, moov.payload, moov.payload + moov.payloadSize, FourCC("gps "), gps)) {
            std::string table;
            // A table payload over 800008 bytes is not read.
            if (gps.payloadSize <= 8 + 8ULL * 100000 && file.ReadAt(gps.payload, gps.payloadSize, table))
                refs = ParseGpsBoxTable(table);
            else
                out.dropped.push_back("the gps box cannot be read");
        }
        // A missing, unreadable or empty table falls back to scanning "mdat".
        if (refs.empty())
            refs = ScanMediaData(file, out);
        // After sorting by offset, each block is taken as the next second of the clip. Example:
        // the third block in the file becomes second 2.
        std::sort(refs.begin(), refs.end(), [](const BlockRef &a, const BlockRef &b) { return a.offset < b.offset; });
        std::string block;
        int second = 0;
        bool any = false;
        for (const BlockRef &r : refs) {
            // The second advances even for an unreadable block, so the blocks after it keep their
            // own seconds.
            const int at = second++;
            if (r.size < kFreeGpsMinBlock || r.size > kFreeGpsMaxBlock || !file.ReadAt(r.offset, r.size, block)) {
                out.dropped.push_back("freeGPS block " + std::to_string(at) + " cannot be read");
                continue;
            }
            out.telemetryBytes += block.size();
            FreeGpsRecord rec;
            if (!ParseFreeGpsBlock(block, rec)) {
                out.dropped.push_back("freeGPS block " + std::to_string(at) + ": " + rec.problem);
                continue;
            }
            // A parsed block without a fix still counts and adds a sample with fix false, so that
            // second shows no fix.
            any = true;
            GpsSample s;
            s.clipSeconds = at;
            s.fix = rec.valid;
            if (rec.valid) {
                s.utcMillis = rec.utcMillis;
                s.latitude = rec.latitude;
                s.longitude = rec.longitude;
                s.speedKmh = rec.speedKmh;
                s.course = rec.course;
            } else {
                out.dropped.push_back("freeGPS block " + std::to_string(at) + ": " + rec.problem + ", no fix");
            }
            out.gps.push_back(s);
            if (rec.hasGSensor)
                out.accel.push_back({static_cast<double>(at), static_cast<double>(rec.gx),
                                     static_cast<double>(rec.gy), static_cast<double>(rec.gz)});
        }
        return any;
    }

private:
    // Blocks lying in the top-level "mdat" boxes, for files whose table is missing.
    static std::vector<BlockRef> ScanMediaData(ClipFile &file, EmbeddedTelemetry &out)
    {
        std::vector<BlockRef> refs;
        std::vector<Box> mdats;
        // At most 16 top-level "mdat" boxes are collected; the walk stops once the 16th is found.
        WalkBoxes(file, 0, file.Size(), [&](const Box &b) {
            if (b.type == FourCC("mdat"))
                mdats.push_back(b);
            return mdats.size() < 16;
        });
        static const char kMark[] = "freeGPS ";
        constexpr std::size_t kMarkLen = 8;
        std::uint64_t scanned = 0;
        // Sized to the largest mdat, at most 1 MiB, and left unset: small
        // and damaged files cost no megabyte of zeroes each.
        std::uint64_t largest = 0;
        for (const Box &m : mdats)
            largest = std::max(largest, m.payloadSize);
        const std::size_t chunkSize = static_cast<std::size_t>(std::min<std::uint64_t>(largest, 1 << 20));
        const std::unique_ptr<char[]> chunk = std::make_unique_for_overwrite<char[]>(chunkSize);
        for (const Box &m : mdats) {
            std::uint64_t at = m.payload;
            const std::uint64_t end = m.payload + m.payloadSize;
            // At least 12 bytes must remain: a 4-byte size followed by the 8-byte mark.
            while (at + 4 + kMarkLen <= end && scanned < kFreeGpsScanLimit) {
                // When the first 8 MiB read hold no block, the rest of the file is not scanned.
                if (refs.empty() && scanned >= kFreeGpsProbeBytes)
                    return refs;
                const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunkSize, end - at));
                const long long got = file.ReadSome(at, chunk.get(), want);
                if (got <= 0)
                    return refs;
                scanned += static_cast<std::uint64_t>(got);
                const char *base = chunk.get();
                const std::size_t n = static_cast<std::size_t>(got);
                // The next chunk starts 11 bytes before this one's end, so a mark split across two
                // chunks is still found. Example: n = 1048576 gives next = 1048565.
                std::size_t next = n > 4 + kMarkLen ? n - (4 + kMarkLen) + 1 : n; // where the next chunk starts
                // Searching from 4 keeps the 4 size bytes in front of a mark inside the chunk.
                for (std::size_t i = 4; i + kMarkLen <= n;) {
                    const void *hit = memmem(base + i, n - i, kMark, kMarkLen);
                    if (!hit)
                        break;
                    const std::size_t pos = static_cast<std::size_t>(static_cast<const char *>(hit) - base);
                    const std::uint32_t size = Be32(reinterpret_cast<const unsigned char *>(base + pos - 4));
                    // The block is kept only when its size is in range and it ends inside this
                    // mdat. The ref points at the size field, not at the mark.
                    if (size >= kFreeGpsMinBlock && size <= kFreeGpsMaxBlock && at + pos - 4 + size <= end) {
                        refs.push_back({at + pos - 4, size});
                        // A block running past the chunk makes the next read start at its first
                        // byte.
                        if (pos - 4 + size > n) {
                            next = pos - 4 + size;
                            break;
                        }
                        // The search resumes 4 bytes past the block's end, where the next block's
                        // mark would sit after its size field.
                        i = pos - 4 + size + 4;
                    } else {
                        // A mark with an impossible size is passed over one byte at a time.
                        i = pos + 1;
                    }
                }
                // At least one byte is always advanced; for a chunk of 12 bytes or fewer, next is
                // the whole chunk.
                at += std::max<std::size_t>(next, 1);
            }
        }
        // The note is added only when blocks were found.
        if (!refs.empty())
            out.dropped.push_back("no gps box: " + std::to_string(refs.size()) + " freeGPS blocks found in mdat");
        return refs;
    }
};

// ---- NMEA in a track or a box --------------------------------------------------

bool HoldsNmea(std::string_view text)
{
    // Each '$' is tested: "G", any second letter, then RMC or GGA. Example: "$GPRMC" and "$GNGGA"
    // match; "$PGRMC" does not.
    for (std::size_t at = text.find('$'); at != std::string_view::npos; at = text.find('$', at + 1)) {
        const std::string_view id = text.substr(at + 1, 5);
        if (id.size() == 5 && id[0] == 'G' &&
            (id.substr(2) == "RMC" || id.substr(2) == "GGA"))
            return true;
    }
    return false;
}

class NmeaTrackDecoder final : public EmbeddedDecoder
{
public:
    EmbeddedFormat Format() const override { return EmbeddedFormat::NmeaTrack; }
    bool Decode(const ClipSource &clip, EmbeddedTelemetry &out) override
    {
        if (!clip.demuxer)
            return false;
        for (unsigned i = 0; i < clip.demuxer->nb_streams; ++i) {
            AVStream *st = clip.demuxer->streams[i];
            const AVCodecParameters *par = st->codecpar;
            // Subtitle streams and streams tagged "text" or "tx3g" are the candidates.
            const bool text = par->codec_type == AVMEDIA_TYPE_SUBTITLE ||
                              par->codec_tag == MKTAG('t', 'e', 'x', 't') || par->codec_tag == MKTAG('t', 'x', '3', 'g');
            if (!text)
                continue;
            const bool tx3g = par->codec_id == AV_CODEC_ID_MOV_TEXT || par->codec_tag == MKTAG('t', 'x', '3', 'g') ||
                              par->codec_tag == MKTAG('t', 'e', 'x', 't');
            std::vector<std::pair<int, std::string>> cues;
            ForEachSample(clip, st, out, [&](double at, double, std::string_view bytes) {
                std::string_view cue = bytes;
                if (tx3g && bytes.size() >= 2) {
                    // These samples open with a 2-byte big-endian text length. Example: 00 05
                    // followed by text gives a 5-byte cue. A length past the sample is clipped to
                    // what is there.
                    const std::size_t length = Be16(reinterpret_cast<const unsigned char *>(bytes.data()));
                    cue = bytes.substr(2, std::min(length, bytes.size() - 2));
                }
                // The 1e-6 lets 2.9999999 from time-base rounding land in second 3. A negative
                // time becomes second 0.
                const double second = std::floor(std::max(0.0, at) + 1e-6);
                // An empty cue is skipped without a note.
                if (!cue.empty() && second < kMaxClipSeconds)
                    cues.emplace_back(static_cast<int>(second), std::string(cue));
                else if (!cue.empty())
                    out.dropped.push_back("a cue past the longest clip");
            });
            bool nmea = false;
            // One cue with an RMC or GGA sentence is enough to keep every cue of the stream;
            // otherwise the next text stream is tried.
            for (const auto &c : cues)
                if ((nmea = HoldsNmea(c.second)))
                    break;
            if (nmea) {
                out.nmeaBySecond = std::move(cues);
                return true;
            }
        }
        return false;
    }
};

class NmeaBoxDecoder final : public EmbeddedDecoder
{
public:
    EmbeddedFormat Format() const override { return EmbeddedFormat::NmeaBox; }
    bool Decode(const ClipSource &clip, EmbeddedTelemetry &out) override
    {
        ClipFile &file = clip.file;
        std::vector<Box> candidates;
        // Top-level boxes, and the user-data box of "moov" with its children.
        WalkBoxes(file, 0, file.Size(), [&](const Box &b) {
            if (b.type == FourCC("moov")) {
                Box udta;
                if (FindBox(file, b.payload, b.payload + b.payloadSize, FourCC("udta"), udta)) {
                    candidates.push_back(udta);
                    WalkBoxes(file, udta.payload, udta.payload + udta.payloadSize, [&](const Box &c) {
                        candidates.push_back(c);
                        return candidates.size() < 64;
                    });
                }
            } else if (b.type != FourCC("mdat") && b.type != FourCC("ftyp")) {
                candidates.push_back(b);
            }
            return candidates.size() < 64;
        });
        std::string head;
        for (const Box &b : candidates) {
            if (b.payloadSize < 8 || b.payloadSize > kMaxNmeaBoxBytes)
                continue;
            // Only the first 256 bytes are read to decide. The '$' must sit within the first 17
            // bytes, and an RMC or GGA sentence must show there.
            if (!file.ReadAt(b.payload, static_cast<std::size_t>(std::min<std::uint64_t>(b.payloadSize, 256)), head))
                continue;
            const std::size_t dollar = head.find('$');
            if (dollar == std::string::npos || dollar > 16 || !HoldsNmea(head))
                continue;
            std::string text;
            // The text runs from the '$' to the payload's end.
            if (!file.ReadAt(b.payload + dollar, static_cast<std::size_t>(b.payloadSize - dollar), text))
                continue;
            out.telemetryBytes += text.size();
            // Text boxes are often padded with NULs: the log ends at the first one.
            const std::size_t nul = text.find('\0');
            if (nul != std::string::npos)
                text.resize(nul);
            // Checked again after the cut at the first NUL, since the sentence seen in the head
            // may have lain after it.
            if (!HoldsNmea(text))
                continue;
            // The first box that passes wins.
            out.nmeaLog = std::move(text);
            return true;
        }
        return false;
    }
};

} // namespace

const char *FormatName(EmbeddedFormat format)
{
    switch (format) {
    case EmbeddedFormat::Gpmf: return "gpmf";
    case EmbeddedFormat::FreeGps: return "freegps";
    case EmbeddedFormat::NmeaTrack: return "nmea-track";
    case EmbeddedFormat::NmeaBox: return "nmea-box";
    // None, and any value not listed, give "none".
    case EmbeddedFormat::None: break;
    }
    return "none";
}

EmbeddedTelemetry ReadEmbeddedTelemetry(const std::string &clipPath)
{
    EmbeddedTelemetry out;
    ClipFile file;
    // A file that cannot be opened gives an empty result with 0 bytes read.
    if (!file.Open(clipPath))
        return out;
    {
        // Scoped so the demuxer is closed before the byte count is taken.
        Demuxer demuxer(file);
        // duration is in AV_TIME_BASE units; a missing or zero duration leaves clipSeconds as it
        // is.
        if (AVFormatContext *ctx = demuxer.Context(); ctx && ctx->duration != AV_NOPTS_VALUE && ctx->duration > 0)
            out.clipSeconds = ctx->duration / static_cast<double>(AV_TIME_BASE);
        // The context may be null. Decoders that need it return false, while the box decoders
        // still read the file.
        const ClipSource source{file, demuxer.Context()};
        GpmfDecoder gpmf;
        NmeaTrackDecoder track;
        FreeGpsDecoder freeGps;
        NmeaBoxDecoder box;
        // Cheapest first: the streams are known once the demuxer is open.
        EmbeddedDecoder *decoders[] = {&gpmf, &track, &box, &freeGps};
        for (EmbeddedDecoder *d : decoders) {
            EmbeddedTelemetry found;
            // Each decoder starts from a fresh result that knows the clip's length.
            found.clipSeconds = out.clipSeconds;
            // A decoder must both succeed and yield something; a true result with nothing in it
            // moves on to the next decoder.
            if (d->Decode(source, found) && !found.Empty()) {
                found.format = d->Format();
                // The earlier decoders' notes go first, so the trace keeps the order the decoders
                // ran in.
                found.dropped.insert(found.dropped.begin(), out.dropped.begin(), out.dropped.end());
                found.telemetryBytes += out.telemetryBytes;
                out = std::move(found);
                break;
            }
            // What a decoder dropped stays in the trace even when another format wins.
            out.dropped.insert(out.dropped.end(), found.dropped.begin(), found.dropped.end());
            out.telemetryBytes += found.telemetryBytes;
        }
    }
    out.bytesRead = file.BytesRead();
    return out;
}

} // namespace telemetry::embedded
