// Writing clips and recording sets with the FFmpeg libraries.
#include "sample-drive/MediaGen.h"

#include "sample-drive/EmbedGen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace trivex::mediagen {
namespace {

// Turns a negative FFmpeg return code into its message text; the buffer starts zeroed, so the
// returned string is always terminated even if av_strerror writes nothing.
std::string AvError(int code)
{
    char buf[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, buf, sizeof buf);
    return buf;
}

// Deterministic junk for damaged streams.
class Junk
{
public:
    // The same seed always yields the same byte sequence, so damaged streams and garbage bytes
    // come out identical on every run with the same options.
    explicit Junk(uint32_t seed) : state_(seed) {}
    uint8_t Next()
    {
        // Linear congruential step modulo 2^32 (unsigned arithmetic wraps). Only the top 8 bits
        // are returned, because the low bits of a power-of-two generator like this repeat with
        // short periods.
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<uint8_t>(state_ >> 24);
    }

private:
    uint32_t state_;
};

// Default timed-text sample description: no display flags, centred at the
// bottom, transparent box, white 18-point text in font 1 "Serif".
const uint8_t kTextSampleEntry[] = {0x00, 0x00, 0x00, 0x00, // display flags
                                    0x01, 0xFF,             // horizontal centre, vertical bottom
                                    0x00, 0x00, 0x00, 0x00, // background colour
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, // text box
                                    0x00, 0x00, 0x00, 0x00,                         // style: start, end
                                    0x00, 0x01, 0x00, 0x12,                         // font 1, plain, 18
                                    0xFF, 0xFF, 0xFF, 0xFF,                         // text colour
                                    0x00, 0x00, 0x00, 0x12, 'f',  't',  'a',  'b',  // font table
                                    0x00, 0x01, 0x00, 0x01, 0x05, 'S',  'e',  'r',  'i', 'f'};

// Writes one clip in three steps that Run chains: Check validates and completes the options, Open
// builds the muxer and streams and writes the header, and WriteAll generates, interleaves and
// flushes every packet. The object is used once, and the destructor releases whatever was
// allocated, including after a failure part way through.
class ClipWriter
{
public:
    // Options are held by value because Check edits them: an nmea-track embed switches subtitles
    // on.
    ClipWriter(const std::string &path, const ClipOptions &o) : path_(path), o_(o) {}

    // Each FFmpeg free call accepts a null pointer and nulls it afterwards, so a half-built writer
    // is released correctly. pb is closed only if WriteAll has not already closed it, because
    // avio_closep nulls it.
    ~ClipWriter()
    {
        avcodec_free_context(&venc_);
        avcodec_free_context(&aenc_);
        av_frame_free(&vframe_);
        av_frame_free(&aframe_);
        av_packet_free(&pkt_);
        if (oc_) {
            if (oc_->pb) {
                avio_closep(&oc_->pb);
            }
            avformat_free_context(oc_);
        }
    }

    // The order matters: Check computes totalFrames_, totalSamples_ and cueTexts_ and may enable
    // subtitles, all of which Open and WriteAll rely on.
    bool Run(std::string &error)
    {
        if (!Check(error) || !Open(error) || !WriteAll(error)) {
            return false;
        }
        return true;
    }

private:
    // A code of 0, the default, gives the bare message. A negative FFmpeg code appends its text.
    // It always returns false, so callers can write return Fail(...).
    bool Fail(std::string &error, const std::string &what, int code = 0)
    {
        error = what;
        if (code < 0) {
            error += ": " + AvError(code);
        }
        return false;
    }

    bool Check(std::string &error)
    {
        // Both sides must be even because YUV420P halves chroma width and height. For example,
        // 1920x1080 passes and 41x40 fails.
        auto sizeOk = [](int w, int h) {
            return w >= 40 && h >= 40 && w % 2 == 0 && h % 2 == 0 && w <= 8192 && h <= 8192;
        };
        if (!o_.video && !o_.audio) {
            return Fail(error, "a clip needs a video or an audio stream");
        }
        if (o_.video && !sizeOk(o_.width, o_.height)) {
            return Fail(error, "picture size must be even and from 40x40 to 8192x8192");
        }
        if (o_.video && o_.sizeChangeFrame >= 0 && !sizeOk(o_.changedWidth, o_.changedHeight)) {
            return Fail(error, "changed picture size must be even and from 40x40 to 8192x8192");
        }
        // The limit compares the integer quotient. For example, 30000/1001 gives 29 and passes.
        if (o_.fpsNum <= 0 || o_.fpsDen <= 0 || o_.fpsNum / o_.fpsDen > 240) {
            return Fail(error, "frame rate must be above 0 and at most 240");
        }
        // Written as !(seconds > 0) so that a NaN length is rejected as well.
        if (!(o_.seconds > 0) || o_.seconds > 24 * 3600) {
            return Fail(error, "length must be above 0 seconds and at most a day");
        }
        if (o_.audio && o_.channels != 1 && o_.channels != 2 && o_.channels != 6) {
            return Fail(error, "audio channels must be 1, 2 or 6");
        }
        if (o_.audio && (o_.sampleRate < 8000 || o_.sampleRate > 96000)) {
            return Fail(error, "sample rate must be from 8000 to 96000");
        }
        // truncateAt is the fraction of the finished file size to keep. 0 means no truncation, and
        // 0.25 keeps a quarter.
        if (o_.truncateAt < 0 || o_.truncateAt >= 1) {
            return Fail(error, "truncation must keep a fraction from 0 to below 1");
        }
        if (o_.garbageBytes < 0) {
            return Fail(error, "garbage byte count must not be negative");
        }
        const std::string &c = o_.container;
        if (c != "mov" && c != "mp4" && c != "mkv" && c != "ts") {
            return Fail(error, "container must be mov, mp4, mkv or ts");
        }
        if (o_.badAudio && c != "mov" && c != "mp4") {
            return Fail(error, "a junk audio stream needs the mov or mp4 container");
        }
        // A negative sizeChangeFrame means no change. NextVideo switches encoders only at a frame
        // index above 0, so 0 is refused here rather than silently ignored.
        if (o_.video && o_.sizeChangeFrame == 0) {
            return Fail(error, "the picture size can change from frame 1 on");
        }
        if (o_.subtitles && c != "mov" && c != "mp4") {
            return Fail(error, "subtitles need the mov or mp4 container");
        }
        const std::string &e = o_.embed;
        if (!e.empty() && e != "gpmf" && e != "freegps" && e != "nmea-track" && e != "nmea-box") {
            return Fail(error, "embedded telemetry must be gpmf, freegps, nmea-track or nmea-box");
        }
        if (!e.empty() && c != "mov" && c != "mp4") {
            return Fail(error, "embedded telemetry needs the mov or mp4 container");
        }
        if (e == "freegps" && o_.faststart) {
            return Fail(error, "freeGPS blocks cannot be written with faststart");
        }
        // The NMEA text travels as timed-text cues, one per second taken from cueTexts_. Turning
        // subtitles on makes Open create that track and WriteAll schedule it.
        if (e == "nmea-track") {
            if (o_.subtitles) {
                return Fail(error, "an NMEA track replaces the subtitle track");
            }
            o_.subtitles = true;
            cueTexts_ = nmeagen::MakeNmeaSeconds(o_.embedGps);
        }
        // For example, 10 s at 30000/1001 fps gives 299.7, rounded to 300 frames. 10 s at 48000 Hz
        // gives 480000 samples. Each enabled stream gets at least one frame or sample.
        totalFrames_ = o_.video ? std::max<int64_t>(1, std::llround(o_.seconds * o_.fpsNum / o_.fpsDen)) : 0;
        totalSamples_ = o_.audio ? std::max<int64_t>(1, std::llround(o_.seconds * o_.sampleRate)) : 0;
        return true;
    }

    // Only these containers accept subtitles, junk audio and embedded telemetry, and only they get
    // the faststart flag.
    bool IsMovFamily() const { return o_.container == "mov" || o_.container == "mp4"; }

    // Streams are added in the order video, audio, subtitle, data, which fixes their indexes. All
    // streams must exist before avformat_write_header. mkv and ts are mapped to FFmpeg's muxer
    // names, while mov and mp4 are already muxer names.
    bool Open(std::string &error)
    {
        const char *format = o_.container == "mkv"  ? "matroska"
                             : o_.container == "ts" ? "mpegts"
                                                    : o_.container.c_str();
        int rc = avformat_alloc_output_context2(&oc_, nullptr, format, path_.c_str());
        if (rc < 0 || !oc_) {
            return Fail(error, "cannot set up the " + o_.container + " muxer", rc);
        }
        // The bit-exact flag keeps the muxer from writing encoder version strings and similar
        // varying fields, so the same options give the same bytes.
        oc_->flags |= AVFMT_FLAG_BITEXACT;
        if (!(pkt_ = av_packet_alloc())) {
            return Fail(error, "out of memory");
        }
        if (o_.video) {
            if (!(vstream_ = avformat_new_stream(oc_, nullptr))) {
                return Fail(error, "out of memory");
            }
            if (!OpenVideoEncoder(o_.width, o_.height, error)) {
                return false;
            }
            rc = avcodec_parameters_from_context(vstream_->codecpar, venc_);
            if (rc < 0) {
                return Fail(error, "cannot describe the video stream", rc);
            }
            // This is only a request. The muxer may pick a different stream time base in
            // avformat_write_header, which is why WritePacket rescales to stream->time_base at
            // write time.
            vstream_->time_base = venc_->time_base;
            vstream_->avg_frame_rate = venc_->framerate;
        }
        if (o_.audio && !OpenAudio(error)) {
            return false;
        }
        if (o_.subtitles) {
            if (!(sstream_ = avformat_new_stream(oc_, nullptr))) {
                return Fail(error, "out of memory");
            }
            // A mov_text track whose extradata is the sample description above. FFmpeg requires
            // the extra zeroed padding after the extradata. The time base is milliseconds,
            // matching the cue timestamps of second*1000.
            AVCodecParameters *par = sstream_->codecpar;
            par->codec_type = AVMEDIA_TYPE_SUBTITLE;
            par->codec_id = AV_CODEC_ID_MOV_TEXT;
            par->extradata =
                static_cast<uint8_t *>(av_mallocz(sizeof kTextSampleEntry + AV_INPUT_BUFFER_PADDING_SIZE));
            if (!par->extradata) {
                return Fail(error, "out of memory");
            }
            std::copy(std::begin(kTextSampleEntry), std::end(kTextSampleEntry), par->extradata);
            par->extradata_size = sizeof kTextSampleEntry;
            sstream_->time_base = {1, 1000};
        }
        // A data track tagged gpmd, which receives one GPMF payload per second in millisecond
        // units from NextPayload.
        if (o_.embed == "gpmf") {
            if (!(dstream_ = avformat_new_stream(oc_, nullptr))) {
                return Fail(error, "out of memory");
            }
            dstream_->codecpar->codec_type = AVMEDIA_TYPE_DATA;
            dstream_->codecpar->codec_id = AV_CODEC_ID_BIN_DATA;
            dstream_->codecpar->codec_tag = MKTAG('g', 'p', 'm', 'd');
            dstream_->time_base = {1, 1000};
        }

        // The output file is opened only after every stream is configured, right before the header
        // is written.
        rc = avio_open(&oc_->pb, path_.c_str(), AVIO_FLAG_WRITE);
        if (rc < 0) {
            return Fail(error, "cannot create " + path_, rc);
        }
        AVDictionary *opts = nullptr;
        // faststart places moov ahead of mdat. Cutting the file's tail then removes media data
        // while the index at the front stays intact.
        if (IsMovFamily() && (o_.faststart || o_.truncateAt > 0)) {
            av_dict_set(&opts, "movflags", "+faststart", 0);
        }
        // avformat_write_header consumes the options it recognises; whatever remains is freed
        // right after.
        rc = avformat_write_header(oc_, &opts);
        av_dict_free(&opts);
        if (rc < 0) {
            return Fail(error, "cannot write the header of " + path_, rc);
        }
        return true;
    }

    // Called once from Open, and again from NextVideo with the changed size. Each call builds a
    // fresh encoder from o_ and replaces vframe_ with a frame of the requested size.
    bool OpenVideoEncoder(int width, int height, std::string &error)
    {
        const AVCodec *codec = avcodec_find_encoder_by_name("libx264");
        if (!codec) {
            return Fail(error, "the libx264 encoder is missing");
        }
        if (!(venc_ = avcodec_alloc_context3(codec))) {
            return Fail(error, "out of memory");
        }
        venc_->width = width;
        venc_->height = height;
        venc_->pix_fmt = AV_PIX_FMT_YUV420P;
        venc_->time_base = {o_.fpsDen, o_.fpsNum};
        venc_->framerate = {o_.fpsNum, o_.fpsDen};
        venc_->sample_aspect_ratio = {1, 1};
        // The default is one key frame per second: 30000/1001 gives 29.97, rounded to 30. Setting
        // keyint_min to the same value, together with scenecut=0, keeps key frames at a fixed
        // interval.
        const int gop =
            o_.gop > 0 ? o_.gop : std::max(1, static_cast<int>(std::lround(double(o_.fpsNum) / o_.fpsDen)));
        venc_->gop_size = gop;
        venc_->keyint_min = gop;
        venc_->flags |= AV_CODEC_FLAG_BITEXACT;
        // For example, 5000 kbps sets bit_rate to 5,000,000, the peak to 7,500,000 and the buffer
        // to 10,000,000. The buffer is capped at INT32_MAX because rc_buffer_size is an int.
        if (o_.videoKbps > 0) {
            venc_->bit_rate = static_cast<int64_t>(o_.videoKbps) * 1000;
            venc_->rc_max_rate = venc_->bit_rate * 3 / 2;
            venc_->rc_buffer_size = static_cast<int>(std::min<int64_t>(venc_->bit_rate * 2, INT32_MAX));
        }
        const bool sizeChange = o_.sizeChangeFrame >= 0;
        if (sizeChange) {
            // No reordering: the second encoder's first packet must not decode
            // before the first encoder's last one.
            venc_->max_b_frames = 0;
        }
        // Containers that carry codec configuration in the stream header need the encoder to put
        // it in extradata as well.
        if (oc_->oformat->flags & AVFMT_GLOBALHEADER) {
            venc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        AVDictionary *opts = nullptr;
        av_dict_set(&opts, "preset", o_.preset.c_str(), 0);
        // Key frames exactly every gop frames. When the size changes, the
        // parameter sets also go in-band, so that the new ones travel with the
        // pictures (the container keeps announcing the first).
        av_dict_set(&opts, "x264-params", sizeChange ? "scenecut=0:bframes=0:repeat-headers=1" : "scenecut=0",
                    0);
        int rc = avcodec_open2(venc_, codec, &opts);
        av_dict_free(&opts);
        if (rc < 0) {
            return Fail(error, "cannot open the H.264 encoder", rc);
        }
        // On re-opening after a size change, this drops the old-size frame; av_frame_free accepts
        // null on the first call.
        av_frame_free(&vframe_);
        if (!(vframe_ = av_frame_alloc())) {
            return Fail(error, "out of memory");
        }
        vframe_->format = AV_PIX_FMT_YUV420P;
        vframe_->width = width;
        vframe_->height = height;
        rc = av_frame_get_buffer(vframe_, 0);
        if (rc < 0) {
            return Fail(error, "out of memory", rc);
        }
        return true;
    }

    // Sets up the audio stream either as a real AAC encoder or, for badAudio, as bare stream
    // parameters with no encoder. In the latter case aenc_ stays null, so WriteAll skips the audio
    // flush and NextAudio builds the packets itself.
    bool OpenAudio(std::string &error)
    {
        if (!(astream_ = avformat_new_stream(oc_, nullptr))) {
            return Fail(error, "out of memory");
        }
        astream_->time_base = {1, o_.sampleRate};
        if (o_.badAudio) {
            // Tagged AAC, but without a decoder configuration and with junk payloads.
            AVCodecParameters *par = astream_->codecpar;
            par->codec_type = AVMEDIA_TYPE_AUDIO;
            par->codec_id = AV_CODEC_ID_AAC;
            par->sample_rate = o_.sampleRate;
            // frame_size matches the 1024-sample blocks that NextAudio writes as junk packets.
            par->frame_size = 1024;
            av_channel_layout_default(&par->ch_layout, o_.channels);
            return true;
        }
        const AVCodec *codec = avcodec_find_encoder_by_name("aac");
        if (!codec) {
            return Fail(error, "the aac encoder is missing");
        }
        if (!(aenc_ = avcodec_alloc_context3(codec))) {
            return Fail(error, "out of memory");
        }
        aenc_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        aenc_->sample_rate = o_.sampleRate;
        av_channel_layout_default(&aenc_->ch_layout, o_.channels);
        // The rate is 64 kbps per channel: mono 64000, stereo 128000, six channels 384000.
        aenc_->bit_rate = 64000 * o_.channels;
        aenc_->time_base = {1, o_.sampleRate};
        aenc_->flags |= AV_CODEC_FLAG_BITEXACT;
        if (oc_->oformat->flags & AVFMT_GLOBALHEADER) {
            aenc_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        int rc = avcodec_open2(aenc_, codec, nullptr);
        if (rc < 0) {
            return Fail(error, "cannot open the AAC encoder", rc);
        }
        rc = avcodec_parameters_from_context(astream_->codecpar, aenc_);
        if (rc < 0) {
            return Fail(error, "cannot describe the audio stream", rc);
        }
        if (!(aframe_ = av_frame_alloc())) {
            return Fail(error, "out of memory");
        }
        aframe_->format = AV_SAMPLE_FMT_FLTP;
        // The frame is allocated at the encoder's frame size. NextAudio lowers nb_samples for the
        // final, shorter block.
        aframe_->nb_samples = aenc_->frame_size;
        aframe_->sample_rate = o_.sampleRate;
        rc = av_channel_layout_copy(&aframe_->ch_layout, &aenc_->ch_layout);
        if (rc >= 0) {
            rc = av_frame_get_buffer(aframe_, 0);
        }
        if (rc < 0) {
            return Fail(error, "out of memory", rc);
        }
        return true;
    }

    // Sends one frame (or the flush, frame == nullptr) and writes what comes out.
    bool Encode(AVCodecContext *enc, AVStream *stream, AVFrame *frame, std::string &error)
    {
        // Passing a null frame starts the encoder's flush; the loop below then drains every packet
        // still buffered.
        int rc = avcodec_send_frame(enc, frame);
        if (rc < 0) {
            return Fail(error, "encoding failed", rc);
        }
        for (;;) {
            rc = avcodec_receive_packet(enc, pkt_);
            // EAGAIN means the encoder wants more input, and EOF means a flush has emptied it;
            // either way nothing is lost.
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
                return true;
            }
            if (rc < 0) {
                return Fail(error, "encoding failed", rc);
            }
            // A missing duration is filled in as one frame for video (one tick of the
            // fpsDen/fpsNum time base) or one frame of samples for audio.
            if (pkt_->duration <= 0) {
                pkt_->duration = enc->codec_type == AVMEDIA_TYPE_VIDEO ? 1 : enc->frame_size;
            }
            if (!WritePacket(stream, enc->time_base, error)) {
                return false;
            }
        }
    }

    // Every stream shares pkt_. av_interleaved_write_frame takes over the packet's data and leaves
    // pkt_ blank, so it is ready for the next packet.
    bool WritePacket(AVStream *stream, AVRational from, std::string &error)
    {
        av_packet_rescale_ts(pkt_, from, stream->time_base);
        pkt_->stream_index = stream->index;
        int rc = av_interleaved_write_frame(oc_, pkt_);
        if (rc < 0) {
            return Fail(error, "cannot write to " + path_, rc);
        }
        return true;
    }

    // On reaching sizeChangeFrame, the old encoder is flushed into the same stream and replaced.
    // pts keeps counting from i, so timestamps run on across both encoders, while the stream
    // parameters still describe the first size.
    bool NextVideo(std::string &error)
    {
        const int64_t i = nextFrame_++;
        if (i == o_.sizeChangeFrame && i > 0) {
            if (!Encode(venc_, vstream_, nullptr, error)) {
                return false;
            }
            avcodec_free_context(&venc_);
            if (!OpenVideoEncoder(o_.changedWidth, o_.changedHeight, error)) {
                return false;
            }
        }
        int rc = av_frame_make_writable(vframe_);
        if (rc < 0) {
            return Fail(error, "out of memory", rc);
        }
        // The time argument is the frame's position in seconds: frame 45 at 30/1 fps gives 1.5.
        DrawFrame(vframe_->data, vframe_->linesize, vframe_->width, vframe_->height, static_cast<int>(i),
                  o_.camera, static_cast<double>(i) * o_.fpsDen / o_.fpsNum, o_.label);
        // Grain touches luma only. A xorshift sequence is seeded from the frame index, so each
        // frame differs but reruns match. For example, grain 3 gives span 7 and an offset of
        // state%7 minus 3, from -3 to +3, clamped to the 16..235 video range.
        if (o_.grain > 0) {
            uint32_t state = 0x9E3779B9u ^ static_cast<uint32_t>(i * 2654435761u);
            const int span = 2 * o_.grain + 1;
            for (int y = 0; y < vframe_->height; y++) {
                uint8_t *row = vframe_->data[0] + static_cast<ptrdiff_t>(y) * vframe_->linesize[0];
                for (int x = 0; x < vframe_->width; x++) {
                    state ^= state << 13;
                    state ^= state >> 17;
                    state ^= state << 5;
                    const int v = row[x] + static_cast<int>(state % static_cast<uint32_t>(span)) - o_.grain;
                    row[x] = static_cast<uint8_t>(std::clamp(v, 16, 235));
                }
            }
        }
        vframe_->pts = i;
        return Encode(venc_, vstream_, vframe_, error);
    }

    bool NextAudio(std::string &error)
    {
        const int64_t first = nextSample_;
        // The last block may be short. For example, with 480000 samples, 468 full blocks cover
        // 479232 samples and the last block has 768.
        const int count = static_cast<int>(std::min<int64_t>(1024, totalSamples_ - first));
        nextSample_ += count;
        if (o_.badAudio) {
            // The seed and size come from the block index, so packets differ from one another yet
            // repeat across runs. For example, block 3 gives 64 + (111 % 200) = 175 bytes, and
            // sizes range from 64 to 263.
            Junk junk(static_cast<uint32_t>(first / 1024) * 2654435761u + 1);
            const int size = 64 + static_cast<int>((first / 1024 * 37) % 200);
            int rc = av_new_packet(pkt_, size);
            if (rc < 0) {
                return Fail(error, "out of memory", rc);
            }
            for (int k = 0; k < size; ++k) {
                pkt_->data[k] = junk.Next();
            }
            pkt_->data[0] &= 0x7F; // never an ADTS sync word
            // Timestamps are in samples, that is, in the 1/sampleRate base passed to WritePacket.
            pkt_->pts = pkt_->dts = first;
            pkt_->duration = count;
            pkt_->flags |= AV_PKT_FLAG_KEY;
            return WritePacket(astream_, {1, o_.sampleRate}, error);
        }
        int rc = av_frame_make_writable(aframe_);
        if (rc < 0) {
            return Fail(error, "out of memory", rc);
        }
        aframe_->nb_samples = count;
        // Without toneHz, each second starts with a 2000 Hz burst lasting kClickSeconds and is
        // silent afterwards. inSecond is the sample's place within its second: at 48000 Hz, sample
        // 96010 gives 10. The tone uses the absolute sample index, so its phase runs on across
        // blocks.
        const int clickLength = static_cast<int>(std::lround(kClickSeconds * o_.sampleRate));
        for (int ch = 0; ch < o_.channels; ++ch) {
            float *out = reinterpret_cast<float *>(aframe_->extended_data[ch]);
            for (int k = 0; k < count; ++k) {
                const int64_t inSecond = (first + k) % o_.sampleRate;
                if (o_.toneHz > 0) {
                    out[k] = static_cast<float>(0.5 * std::sin(2 * M_PI * o_.toneHz * static_cast<double>(first + k) /
                                                               o_.sampleRate));
                    continue;
                }
                out[k] =
                    inSecond < clickLength
                        ? static_cast<float>(0.8 * std::sin(2 * M_PI * 2000.0 * inSecond / o_.sampleRate))
                        : 0.0f;
            }
        }
        aframe_->pts = first;
        return Encode(aenc_, astream_, aframe_, error);
    }

    bool NextSubtitle(std::string &error)
    {
        // For example, second 3725 yields the text SUB 01:02:05.
        const int64_t second = nextCue_++;
        char text[32];
        std::snprintf(text, sizeof text, "SUB %02d:%02d:%02d", static_cast<int>(second / 3600),
                      static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
        // With any embed set, cues come from cueTexts_. Seconds beyond its end, which is every
        // second if it was never filled, get an empty cue.
        const std::string cue = !o_.embed.empty() ? (second < static_cast<int64_t>(cueTexts_.size())
                                                          ? cueTexts_[static_cast<size_t>(second)]
                                                          : std::string())
                                                   : std::string(text);
        // A mov_text sample is a 16-bit big-endian text length followed by the text, so the length
        // is capped at 0xffff.
        const int length = static_cast<int>(std::min<size_t>(cue.size(), 0xffff));
        int rc = av_new_packet(pkt_, length + 2);
        if (rc < 0) {
            return Fail(error, "out of memory", rc);
        }
        pkt_->data[0] = static_cast<uint8_t>(length >> 8);
        pkt_->data[1] = static_cast<uint8_t>(length);
        std::copy(cue.data(), cue.data() + length, pkt_->data + 2);
        pkt_->pts = pkt_->dts = second * 1000;
        // The final cue ends with the clip. For example, with 10.5 s, second 10 lasts min(1000,
        // 10500 - 10000) = 500 ms.
        pkt_->duration = std::min<int64_t>(1000, std::llround(o_.seconds * 1000) - second * 1000);
        pkt_->flags |= AV_PKT_FLAG_KEY;
        return WritePacket(sstream_, {1, 1000}, error);
    }

    // Writes one GPMF payload per second, built by embedgen for that second and timed in
    // milliseconds like the cues.
    bool NextPayload(std::string &error)
    {
        const int64_t second = nextPayload_++;
        const std::string payload = embedgen::MakeGpmfPayload(o_.embedGps, static_cast<int>(second));
        int rc = av_new_packet(pkt_, static_cast<int>(payload.size()));
        if (rc < 0) {
            return Fail(error, "out of memory", rc);
        }
        std::copy(payload.begin(), payload.end(), pkt_->data);
        pkt_->pts = pkt_->dts = second * 1000;
        pkt_->duration = std::min<int64_t>(1000, std::llround(o_.seconds * 1000) - second * 1000);
        pkt_->flags |= AV_PKT_FLAG_KEY;
        return WritePacket(dstream_, {1, 1000}, error);
    }

    bool WriteAll(std::string &error)
    {
        // One cue or payload is written per started second: 10.5 s gives 11.
        const int64_t cues = o_.subtitles ? static_cast<int64_t>(std::ceil(o_.seconds)) : 0;
        const int64_t payloads = dstream_ ? static_cast<int64_t>(std::ceil(o_.seconds)) : 0;
        for (;;) {
            // Feed whichever stream is furthest behind, so the muxer interleaves closely.
            double tv = nextFrame_ < totalFrames_ ? double(nextFrame_) * o_.fpsDen / o_.fpsNum : HUGE_VAL;
            double ta = nextSample_ < totalSamples_ ? double(nextSample_) / o_.sampleRate : HUGE_VAL;
            double ts = nextCue_ < cues ? double(nextCue_) : HUGE_VAL;
            double td = nextPayload_ < payloads ? double(nextPayload_) : HUGE_VAL;
            bool ok;
            // Ties go to payload, then video, then audio, then subtitle. At t=0, for example, the
            // order is payload 0, frame 0, audio block 0, cue 0.
            if (tv == HUGE_VAL && ta == HUGE_VAL && ts == HUGE_VAL && td == HUGE_VAL) {
                break;
            } else if (td <= tv && td <= ta && td <= ts) {
                ok = NextPayload(error);
            } else if (tv <= ta && tv <= ts) {
                ok = NextVideo(error);
            } else if (ta <= ts) {
                ok = NextAudio(error);
            } else {
                ok = NextSubtitle(error);
            }
            if (!ok) {
                return false;
            }
        }
        // Flushing happens only after every input is sent, so delayed packets are written before
        // the trailer. Encoders never opened (no stream, or junk audio) are skipped.
        if (venc_ && !Encode(venc_, vstream_, nullptr, error)) {
            return false;
        }
        if (aenc_ && !Encode(aenc_, astream_, nullptr, error)) {
            return false;
        }
        // The trailer writes the container's index; with faststart it also moves that index ahead
        // of the media data.
        int rc = av_write_trailer(oc_);
        if (rc < 0) {
            return Fail(error, "cannot finish " + path_, rc);
        }
        // Closing here, instead of in the destructor, lets close errors be reported. It also nulls
        // pb, so the destructor does not close it again.
        rc = avio_closep(&oc_->pb);
        if (rc < 0) {
            return Fail(error, "cannot finish " + path_, rc);
        }
        return true;
    }

    std::string path_;
    ClipOptions o_;
    AVFormatContext *oc_ = nullptr;
    AVStream *vstream_ = nullptr, *astream_ = nullptr, *sstream_ = nullptr, *dstream_ = nullptr;
    std::vector<std::string> cueTexts_; // nmea-track: each second's log lines
    AVCodecContext *venc_ = nullptr, *aenc_ = nullptr;
    AVFrame *vframe_ = nullptr, *aframe_ = nullptr;
    AVPacket *pkt_ = nullptr;
    // Check sets the totals. The next counters advance as each frame, block, cue or payload is
    // produced, and WriteAll compares the two to decide what comes next and when to stop.
    int64_t totalFrames_ = 0, totalSamples_ = 0;
    int64_t nextFrame_ = 0, nextSample_ = 0, nextCue_ = 0, nextPayload_ = 0;
};

// The payload of the top-level "mdat" box of a QuickTime file, or the whole
// file for other containers: [begin, end).
std::pair<uint64_t, uint64_t> MediaDataRange(std::fstream &file, uint64_t fileSize, bool quickTime)
{
    // For non-QuickTime containers the whole file is the range.
    if (!quickTime) {
        return {0, fileSize};
    }
    // Walks the top-level boxes. Each box starts with a 32-bit big-endian size and a
    // four-character type. For example, size bytes 00 00 00 20 mean the next box starts 32 bytes
    // further on.
    uint64_t pos = 0;
    while (pos + 8 <= fileSize) {
        uint8_t head[16];
        file.seekg(static_cast<std::streamoff>(pos));
        file.read(reinterpret_cast<char *>(head), 16);
        // Clearing the stream state resets the flags set by a short read near the end of the file,
        // so later seeks and Damage's write still work.
        file.clear();
        uint64_t size =
            (uint64_t(head[0]) << 24) | (uint64_t(head[1]) << 16) | (uint64_t(head[2]) << 8) | head[3];
        uint64_t header = 8;
        // A size of 1 means a 64-bit size follows the type, making the header 16 bytes. A size of
        // 0 means the box runs to the end of the file.
        if (size == 1) {
            size = 0;
            for (int k = 8; k < 16; ++k) {
                size = size << 8 | head[k];
            }
            header = 16;
        } else if (size == 0) {
            size = fileSize - pos;
        }
        // A box that cannot fit stops the walk, and the whole file is used instead.
        if (size < header || pos + size > fileSize) {
            break;
        }
        if (std::equal(head + 4, head + 8, "mdat")) {
            return {pos + header, pos + size};
        }
        pos += size;
    }
    return {0, fileSize};
}

bool Damage(const std::string &path, const ClipOptions &o, std::string &error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // The size is read before any change, so truncation uses the length of the undamaged file.
    uint64_t size = fs::file_size(path, ec);
    if (ec) {
        error = "cannot read back " + path;
        return false;
    }
    if (o.garbageBytes > 0) {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        auto [begin, end] = MediaDataRange(file, size, o.container == "mov" || o.container == "mp4");
        // The garbage is centred in the range. For example, with a range of 1000 to 11000 and 500
        // bytes, it is written at 1000 + (10000 - 500) / 2 = 5750. The count is capped at the
        // range length, and the bytes overwrite in place, leaving the size unchanged.
        const uint64_t count = std::min<uint64_t>(static_cast<uint64_t>(o.garbageBytes), end - begin);
        const uint64_t at = begin + (end - begin - count) / 2;
        Junk junk(0x5EED);
        std::string bytes(count, '\0');
        for (char &c : bytes) {
            c = static_cast<char>(junk.Next());
        }
        file.seekp(static_cast<std::streamoff>(at));
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!file) {
            error = "cannot damage " + path;
            return false;
        }
    }
    if (o.truncateAt > 0) {
        // For example, 10,000,000 bytes with truncateAt 0.25 keeps 2,500,000.
        fs::resize_file(path, static_cast<uint64_t>(static_cast<double>(size) * o.truncateAt), ec);
        if (ec) {
            error = "cannot truncate " + path;
            return false;
        }
    }
    return true;
}

} // namespace

// Gives upper-case extensions for mov and mp4, lower-case for mkv and ts, and .MOV for any other
// name.
std::string ClipExtension(const std::string &container)
{
    if (container == "mp4") {
        return ".MP4";
    }
    if (container == "mkv") {
        return ".mkv";
    }
    if (container == "ts") {
        return ".ts";
    }
    return ".MOV";
}

// The inner scope destroys the ClipWriter, closing the file and freeing FFmpeg state before the
// file is reopened. Embedding follows, and damage comes last, so it applies to the finished file
// including any embedded data. *error is written only on failure and only if error is given.
bool WriteClip(const std::string &path, const ClipOptions &options, std::string *error)
{
    std::string message;
    bool ok;
    {
        ClipWriter writer(path, options);
        ok = writer.Run(message);
    }
    if (ok && options.embed == "freegps") {
        std::vector<std::string> blocks;
        // One freeGPS block per started second: 10.5 s gives blocks for seconds 0 to 10.
        for (int s = 0; s < static_cast<int>(std::ceil(options.seconds)); ++s) {
            blocks.push_back(embedgen::MakeFreeGpsBlock(options.embedGps, s));
        }
        ok = embedgen::EmbedFreeGps(path, blocks, &message);
    } else if (ok && options.embed == "nmea-box") {
        ok = embedgen::EmbedNmeaBox(path, nmeagen::MakeNmeaLog(options.embedGps), &message);
    }
    if (ok && (options.garbageBytes > 0 || options.truncateAt > 0)) {
        ok = Damage(path, options, message);
    }
    if (!ok && error) {
        *error = message;
    }
    return ok;
}

// Sets *naming only on a match; an unknown name returns false and leaves it untouched.
bool NamingNamed(const std::string &name, Naming *naming)
{
    const std::pair<const char *, Naming> names[] = {{"legacy", Naming::Legacy},
                                                     {"datetime-fr", Naming::DatetimeFr},
                                                     {"nf-nr", Naming::NfNr},
                                                     {"folders-fr", Naming::FoldersFr}};
    for (const auto &[text, value] : names) {
        if (name == text) {
            *naming = value;
            return true;
        }
    }
    return false;
}

namespace {

// Paths of one recording: the front clip, the rear clip and the NMEA log.
struct RecordingNames
{
    std::string front, rear, log;
};

// The paths of clip k of a drive (number: its clip number).
RecordingNames NamesOf(const DriveOptions &options, int k, int number, int seconds, const std::string &ext)
{
    namespace fs = std::filesystem;
    // Legacy names look like prefix_00042.MOV, prefix_00042R.MOV and prefix_00042.nmea.
    const fs::path out(options.outDir);
    if (options.naming == Naming::Legacy) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "%05d", number);
        const std::string base = (out / (options.prefix + "_" + digits)).string();
        return {base + ext, base + "R" + ext, base + ".nmea"};
    }
    // Every other scheme names the clip after its start time, the GPS start plus k*seconds. timegm
    // normalises an overflowing tm_sec, so 12:59:30 plus 60 s becomes 13:00:30, and both calls
    // work in UTC.
    std::tm start{};
    start.tm_year = options.gps.year - 1900;
    start.tm_mon = options.gps.month - 1;
    start.tm_mday = options.gps.day;
    start.tm_hour = options.gps.hour;
    start.tm_min = options.gps.minute;
    start.tm_sec = options.gps.second + k * seconds;
    const std::time_t t = timegm(&start);
    std::tm at{};
    gmtime_r(&t, &at);
    char stamp[32];
    if (options.naming == Naming::NfNr) {
        std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &at);
        const std::string base = (out / stamp).string();
        return {base + "_NF" + ext, base + "_NR" + ext, base + "_NF.nmea"};
    }
    std::strftime(stamp, sizeof stamp, "%Y_%m%d_%H%M%S", &at);
    char name[48];
    // Only the last four digits of the number are kept: 12345 becomes 2345.
    std::snprintf(name, sizeof name, "%s_%04d", stamp, number % 10000);
    // The front clip and its log go in Front, and the rear clip goes in Rear.
    if (options.naming == Naming::FoldersFr) {
        const std::string front = (out / "Front" / name).string();
        return {front + "F" + ext, (out / "Rear" / name).string() + "R" + ext, front + "F.nmea"};
    }
    const std::string base = (out / name).string();
    return {base + "F" + ext, base + "R" + ext, base + "F.nmea"};
}

} // namespace

bool WriteDrive(const DriveOptions &options, std::vector<std::string> *written, std::string *error)
{
    namespace fs = std::filesystem;
    auto fail = [&](const std::string &why) {
        if (error) {
            *error = why;
        }
        return false;
    };
    // Numbers must fit the five digits used in names and labels, so firstNumber 99990 allows at
    // most 10 clips.
    if (options.clips < 1 || options.firstNumber < 0 || options.firstNumber + options.clips - 1 > 99999) {
        return fail("clip numbers must stay within 00000 to 99999");
    }
    if (options.prefix.find('/') != std::string::npos) {
        return fail("the prefix must not contain '/'");
    }
    // Clip k starts k*seconds into the drive in names and GPS offsets, so the length must be
    // whole: 60.0 passes and 60.5 fails.
    const double whole = std::round(options.clip.seconds);
    if (whole < 1 || std::fabs(options.clip.seconds - whole) > 1e-9) {
        return fail("clip length must be a whole number of seconds");
    }
    const int seconds = static_cast<int>(whole);
    std::error_code ec;
    fs::create_directories(options.outDir, ec);
    if (ec) {
        return fail("cannot create " + options.outDir + ": " + ec.message());
    }
    const std::string ext = ClipExtension(options.clip.container);
    if (options.naming == Naming::FoldersFr) {
        fs::create_directories(fs::path(options.outDir) / "Front", ec);
        if (!ec)
            fs::create_directories(fs::path(options.outDir) / "Rear", ec);
        if (ec) {
            return fail("cannot create the camera folders in " + options.outDir + ": " + ec.message());
        }
    }
    for (int k = 0; k < options.clips; ++k) {
        char number[8];
        std::snprintf(number, sizeof number, "%05d", options.firstNumber + k);
        const RecordingNames names = NamesOf(options, k, options.firstNumber + k, seconds, ext);
        std::string message;

        // Each clip's GPS log covers its own seconds, offset into the drive. Leading entries are
        // skipped only in the first clip.
        nmeagen::NmeaOptions gps = options.gps;
        gps.seconds = seconds;
        gps.driveOffset = k * seconds;
        gps.skipLeading = k == 0 ? options.firstLogSkip : 0;

        // Only the front clip receives options.embed and the per-clip GPS. The rear clip keeps the
        // embed settings of options.clip.
        ClipOptions front = options.clip;
        front.camera = Camera::Front;
        front.embed = options.embed;
        front.embedGps = gps;
        if (front.label.empty()) {
            front.label = std::string("FRONT ") + number;
        }
        if (!WriteClip(names.front, front, &message)) {
            return fail(message);
        }
        if (written) {
            written->push_back(names.front);
        }
        if (options.rear) {
            ClipOptions rear = options.clip;
            rear.camera = Camera::Rear;
            // The rear size override applies only when both sides are positive.
            if (options.rearWidth > 0 && options.rearHeight > 0) {
                rear.width = options.rearWidth;
                rear.height = options.rearHeight;
            }
            if (rear.label.empty()) {
                rear.label = std::string("REAR ") + number;
            }
            if (!WriteClip(names.rear, rear, &message)) {
                return fail(message);
            }
            if (written) {
                written->push_back(names.rear);
            }
        }
        // Paths are appended in the order front, rear, log. A failure stops the drive and leaves
        // the files already written in place.
        if (options.nmea) {
            if (!nmeagen::WriteNmeaLog(names.log, gps, &message)) {
                return fail(message);
            }
            if (written) {
                written->push_back(names.log);
            }
        }
    }
    return true;
}

} // namespace trivex::mediagen
