// clipsender: prepares a clip for the upload. Reads section "VIDEO" key
// "Path" of the profile file "setting.ini", copies the clip's audio and video
// without re-encoding into "temp.mov" (QuickTime, index at the front so the
// service can stream it while it arrives) or "temp.avi" in the current
// folder, and leaves "ProcessPathError" = 1 on success, 0 on any failure
// (exit status 0 and 1 as well). Takes no arguments.
extern "C" {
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

struct InputCloser
{
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct OutputCloser
{
    void operator()(AVFormatContext *c) const
    {
        if (c->pb)
            avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct PacketFree
{
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};

bool remux(const std::string &in, const std::string &out, upload::ClipKind kind, std::string &error)
{
    AVFormatContext *rawIn = nullptr;
    if (avformat_open_input(&rawIn, in.c_str(), nullptr, nullptr) < 0) {
        error = "cannot open " + in;
        return false;
    }
    std::unique_ptr<AVFormatContext, InputCloser> input(rawIn);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) {
        error = "cannot read the streams of " + in;
        return false;
    }
    AVFormatContext *rawOut = nullptr;
    const char *format = kind == upload::ClipKind::Avi ? "avi" : "mov";
    if (avformat_alloc_output_context2(&rawOut, nullptr, format, out.c_str()) < 0 || !rawOut) {
        error = "no muxer";
        return false;
    }
    std::unique_ptr<AVFormatContext, OutputCloser> output(rawOut);

    // Audio and video only: data tracks (time codes, GPS) have no place in either container.
    std::vector<int> map(input->nb_streams, -1);
    int next = 0;
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        const AVCodecParameters *par = input->streams[i]->codecpar;
        if (par->codec_type != AVMEDIA_TYPE_VIDEO && par->codec_type != AVMEDIA_TYPE_AUDIO)
            continue;
        AVStream *s = avformat_new_stream(output.get(), nullptr);
        if (!s || avcodec_parameters_copy(s->codecpar, par) < 0) {
            error = "cannot copy a stream";
            return false;
        }
        s->codecpar->codec_tag = 0;
        s->time_base = input->streams[i]->time_base;
        map[i] = next++;
    }
    if (next == 0) {
        error = "no audio or video in " + in;
        return false;
    }
    if (avio_open(&output->pb, out.c_str(), AVIO_FLAG_WRITE) < 0) {
        error = "cannot write " + out;
        return false;
    }
    AVDictionary *options = nullptr;
    if (kind == upload::ClipKind::QuickTime)
        av_dict_set(&options, "movflags", "+faststart", 0);
    int r = avformat_write_header(output.get(), &options);
    av_dict_free(&options);
    if (r < 0) {
        error = "the container refuses these streams";
        return false;
    }
    std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
    while ((r = av_read_frame(input.get(), pkt.get())) >= 0) {
        const int target = map[size_t(pkt->stream_index)];
        if (target < 0) {
            av_packet_unref(pkt.get());
            continue;
        }
        av_packet_rescale_ts(pkt.get(), input->streams[pkt->stream_index]->time_base,
                             output->streams[target]->time_base);
        pkt->stream_index = target;
        pkt->pos = -1;
        if (av_interleaved_write_frame(output.get(), pkt.get()) < 0) {
            error = "writing failed";
            return false;
        }
    }
    if (r != AVERROR_EOF) {
        error = "reading failed";
        return false;
    }
    if (av_write_trailer(output.get()) < 0) {
        error = "writing the index failed";
        return false;
    }
    return true;
}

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
    if (argc > 1)
        return finish(false, "takes no arguments; the clip comes from setting.ini [VIDEO] Path");
    av_log_set_level(AV_LOG_ERROR);
    const std::string clip = platform::GetPrivateProfileString("VIDEO", "Path", "", "setting.ini", 64 * 1024);
    const auto kind = upload::ClipKindOf(clip);
    if (clip.empty() || !kind)
        return finish(false, "no MOV, MP4 or AVI clip in setting.ini [VIDEO] Path");
    const std::string out = upload::PreparedCopyName(*kind);
    ::unlink("temp.mov");
    ::unlink("temp.avi");
    std::string error;
    if (!remux(clip, out, *kind, error)) {
        ::unlink(out.c_str());
        return finish(false, error);
    }
    return finish(true, {});
}
