// clipsender: prepares a clip for the upload. Reads section "VIDEO" key
// "Path" of the profile file "setting.ini", copies the clip's audio and video
// without re-encoding into "temp.mov" (QuickTime, index at the front so the
// service can stream it while it arrives) or "temp.avi" in the current
// folder, and leaves "ProcessPathError" = 1 on success, 0 on any failure
// (exit status 0 and 1 as well). Takes no arguments.
extern "C" {
#include <libavcodec/bsf.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
}

#include "platform/Profile.h"
#include "upload/UploadRequest.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// unique_ptr deleter, so that every early return in remux closes the demuxer; avformat_close_input
// takes a pointer to the pointer, hence the use of the by-value copy c.
struct InputCloser
{
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct OutputCloser
{
    // pb stays null until avio_open succeeds in remux, so the file handle is closed only when one
    // was opened; the muxer context is freed in every case.
    void operator()(AVFormatContext *c) const
    {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
// Deleter for the one packet that remux reuses for reading and filtering.
struct PacketFree
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
// Deleter for the per-stream filters held in remux's filters vector.
struct BsfFree
{
    void operator()(AVBSFContext *b) const { av_bsf_free(&b); }
};

// AVI carries H.264 and HEVC as start-code streams, QuickTime as length-prefixed
// ones: the filter that converts, or nullptr when none is needed.
const char *annexBFilter(upload::ClipKind kind, const AVCodecParameters *par)
{
    // Extradata whose first byte is 1 is taken as the length-prefixed form; QuickTime output,
    // other codecs and streams without such extradata are copied unchanged.
    if (kind != upload::ClipKind::Avi || par->extradata_size < 1 || par->extradata[0] != 1)
        return nullptr;
    if (par->codec_id == AV_CODEC_ID_H264)
        return "h264_mp4toannexb";
    if (par->codec_id == AV_CODEC_ID_HEVC)
        return "hevc_mp4toannexb";
    return nullptr;
}

// Copies every audio and video stream of in into out without decoding, passing H.264 or HEVC
// through a conversion filter when writing AVI. On failure it sets error and returns false, and
// the unique_ptr deleters release whatever was opened; out may already exist partly written, which
// main deletes.
bool remux(const std::string &in, const std::string &out, upload::ClipKind kind, std::string &error)
{
    AVFormatContext *rawIn = nullptr;
    if (avformat_open_input(&rawIn, in.c_str(), nullptr, nullptr) < 0) {
        error = "cannot open " + in;
        return false;
    }
    std::unique_ptr<AVFormatContext, InputCloser> input(rawIn);
    // Fills each stream's codecpar, which the output streams copy below.
    if (avformat_find_stream_info(input.get(), nullptr) < 0) {
        error = "cannot read the streams of " + in;
        return false;
    }
    AVFormatContext *rawOut = nullptr;
    // Only Avi selects the AVI muxer; every other kind is written as QuickTime.
    const char *format = kind == upload::ClipKind::Avi ? "avi" : "mov";
    // Both the return code and the context are checked, since either can signal a missing muxer.
    if (avformat_alloc_output_context2(&rawOut, nullptr, format, out.c_str()) < 0 || !rawOut) {
        error = "no muxer";
        return false;
    }
    std::unique_ptr<AVFormatContext, OutputCloser> output(rawOut);

    // Audio and video only: data tracks (time codes, GPS) have no place in either container.
    std::vector<int> map(input->nb_streams, -1);
    // Indexed by input stream; an entry stays null for streams that need no conversion. map holds
    // the output index of each input stream or -1 for a dropped one.
    std::vector<std::unique_ptr<AVBSFContext, BsfFree>> filters(input->nb_streams);
    int next = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters *par = input->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        // A filtered stream is described by the filter's par_out, so the output stream copies what
        // the filter emits rather than the source parameters.
        if (const char *name = annexBFilter(kind, par)) {
            AVBSFContext *raw = nullptr;
            const AVBitStreamFilter *f = av_bsf_get_by_name(name);
            if (!f || av_bsf_alloc(f, &raw) < 0) {
                error = "no stream filter";
                return false;
            }
            // Owned before initialising, so that a failing av_bsf_init still frees the filter.
            filters[i].reset(raw);
            // The comma operator sets time_base_in before av_bsf_init runs, which needs it.
            if (avcodec_parameters_copy(raw->par_in, par) < 0 ||
                (raw->time_base_in = input->streams[i]->time_base, av_bsf_init(raw)) < 0) {
                error = "the stream filter refuses the stream";
                return false;
            }
            // par now points into the filter, which lives in filters until remux returns.
            par = raw->par_out;
        }
        AVStream *s = avformat_new_stream(output.get(), nullptr);
        if (!s || avcodec_parameters_copy(s->codecpar, par) < 0) {
            error = "cannot copy a stream";
            return false;
        }
        // A tag copied from the source container may not be valid in the target one; zero lets the
        // muxer choose.
        s->codecpar->codec_tag = 0;
        // Only a hint: the muxer may pick another time base in avformat_write_header, so write
        // reads the output stream's time base again for each packet.
        s->time_base = input->streams[i]->time_base;
        // Example: video, a time-code track and audio give map {0, -1, 1} and next = 2.
        map[i] = next++;
    }
    // Nothing to copy, for instance a file holding data tracks only.
    if (next == 0) {
        error = "no audio or video in " + in;
        return false;
    }
    // Opened only after every stream exists; OutputCloser closes it on any later return.
    if (avio_open(&output->pb, out.c_str(), AVIO_FLAG_WRITE) < 0) {
        error = "cannot write " + out;
        return false;
    }
    AVDictionary *options = nullptr;
    // faststart makes the muxer move the index ahead of the media when the trailer is written.
    if (kind == upload::ClipKind::QuickTime)
        av_dict_set(&options, "movflags", "+faststart", 0);
    // options are freed whatever the result; r is checked afterwards.
    int r = avformat_write_header(output.get(), &options);
    av_dict_free(&options);
    if (r < 0) {
        error = "the container refuses these streams";
        return false;
    }
    // One packet is reused: av_read_frame fills it, and the filter receives into it.
    std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
    // Rescales from the input time base to the output stream's actual one, points the packet at
    // its output stream, and clears pos because the byte position refers to the input file.
    // av_interleaved_write_frame takes the packet's data, leaving it blank for the next read.
    auto write = [&](AVPacket *p, AVRational from, int target) {
        av_packet_rescale_ts(p, from, output->streams[target]->time_base);
        p->stream_index = target;
        p->pos = -1;
        if (av_interleaved_write_frame(output.get(), p) < 0) {
            error = "writing failed";
            return false;
        }
        return true;
    };
    // Runs until av_read_frame returns a negative code; AVERROR_EOF is the normal end and is told
    // apart below.
    while ((r = av_read_frame(input.get(), pkt.get())) >= 0) {
        // Packets of dropped streams are released and skipped.
        const int target = map[size_t(pkt->stream_index)];
        if (target < 0) {
            av_packet_unref(pkt.get());
            continue;
        }
        // Filtered packets are rescaled from the same input time base that was given to the filter
        // as time_base_in.
        const AVRational from = input->streams[pkt->stream_index]->time_base;
        AVBSFContext *filter = filters[size_t(pkt->stream_index)].get();
        if (!filter) {
            if (!write(pkt.get(), from, target))
                return false;
            continue;
        }
        // On success the filter takes the packet's reference, which leaves pkt empty for
        // av_bsf_receive_packet.
        if (av_bsf_send_packet(filter, pkt.get()) < 0) {
            error = "the stream filter failed";
            return false;
        }
        // Drains every packet the filter has ready; any nonzero result, including the request for
        // more input, ends the loop and the next read refills it.
        while (av_bsf_receive_packet(filter, pkt.get()) == 0)
            if (!write(pkt.get(), from, target))
                return false;
    }
    // Any negative code other than the end of the input is a read error.
    if (r != AVERROR_EOF) {
        error = "reading failed";
        return false;
    }
    // Writes the index; with faststart this is also where the muxer moves it to the front.
    if (av_write_trailer(output.get()) < 0) {
        error = "writing the index failed";
        return false;
    }
    return true;
}

// Prints message, if any, to stderr, records the outcome as ProcessPathError in setting.ini, and
// maps it to exit status 0 or 1. If the profile cannot be written, a successful copy still exits
// with 1.
int finish(bool ok, const std::string &message)
{
    if (!message.empty())
        std::fprintf(stderr, "clipsender: %s\n", message.c_str());
    if (!platform::WritePrivateProfileString("VIDEO", "ProcessPathError", ok ? "1" : "0", "setting.ini"))
        ok = false;
    return ok ? 0 : 1;
}

} // namespace

int main(int argc, char **)
{
    // Extra arguments are refused, and ProcessPathError is set to 0 as for any other failure.
    if (argc > 1)
        return finish(false, "takes no arguments; the clip comes from setting.ini [VIDEO] Path");
    // Only FFmpeg's error messages reach stderr.
    av_log_set_level(AV_LOG_ERROR);
    // 64 * 1024 is the most characters read for the path; a missing key yields the empty default.
    const std::string clip = platform::GetPrivateProfileString("VIDEO", "Path", "", "setting.ini", 64 * 1024);
    // ClipKindOf decides the container; an empty path or an unknown kind stops here.
    const auto kind = upload::ClipKindOf(clip);
    if (clip.empty() || !kind)
        return finish(false, "no MOV, MP4 or AVI clip in setting.ini [VIDEO] Path");
    // The output name depends only on the kind, so both names are removed first, leaving no result
    // from an earlier run.
    const std::string out = upload::PreparedCopyName(*kind);
    ::unlink("temp.mov");
    ::unlink("temp.avi");
    std::string error;
    // On failure the partly written output is deleted before the failure is recorded.
    if (!remux(clip, out, *kind, error)) {
        ::unlink(out.c_str());
        return finish(false, error);
    }
    return finish(true, {});
}
