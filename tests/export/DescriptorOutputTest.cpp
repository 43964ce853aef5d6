// The MP4 writer's second pass (index to the front) goes through our
// descriptor, not the file's name: a link planted at the name meanwhile is
// neither read nor written.
#include "ExportTestSupport.h"

#include "export/DescriptorOutput.h"
#include "platform/SafeFile.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string Slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Top-level box types of an MP4 file, in order.
std::vector<std::string> TopBoxes(const std::string &data)
{
    std::vector<std::string> boxes;
    size_t pos = 0;
    while (pos + 8 <= data.size()) {
        const auto *p = reinterpret_cast<const unsigned char *>(data.data() + pos);
        // Each box starts with a 32-bit big-endian size, followed by its four-letter type.
        const uint64_t size = (uint64_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        boxes.push_back(data.substr(pos + 4, 4));
        // Sizes below 8, including the special values 0 and 1, stop the walk, since stepping by
        // them would not pass the header.
        if (size < 8)
            break;
        pos += size;
    }
    return boxes;
}

} // namespace

// An MP4 is written with faststart through an attached descriptor. The name is swapped for a link
// to a decoy before the trailer, and the decoy must stay untouched while the real file gains moov
// before mdat.
TEST(DescriptorOutput, FaststartPassIgnoresALinkPlantedAtTheName)
{
    exporttest::TempDir dir;
    const std::string decoy = dir / "decoy";
    { std::ofstream(decoy) << "not to be touched"; }

    std::string name;
    // Creates a new file whose name starts with the prefix, returning its descriptor and writing
    // the full name into name.
    const int fd = platform::CreateFreshUserFile(dir / "out.mp4.part-", &name);
    ASSERT_GE(fd, 0);
    AVFormatContext *ctx = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&ctx, nullptr, "mp4", name.c_str()), 0);
    AVStream *st = avformat_new_stream(ctx, nullptr);
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = AV_CODEC_ID_MJPEG;
    st->codecpar->width = 16;
    st->codecpar->height = 16;
    st->time_base = {1, 30};
    // From here the context writes through fd instead of opening the name.
    ASSERT_EQ(exporter::AttachDescriptor(ctx, fd), 0);
    AVDictionary *options = nullptr;
    // With faststart, the trailer rewrites the file to move the index box ahead of the media data.
    av_dict_set(&options, "movflags", "+faststart", 0);
    ASSERT_GE(avformat_write_header(ctx, &options), 0);
    av_dict_free(&options);
    AVPacket *pkt = av_packet_alloc();
    for (int i = 0; i < 30; ++i) {
        ASSERT_EQ(av_new_packet(pkt, 256), 0);
        memset(pkt->data, i, 256);
        pkt->pts = pkt->dts = av_rescale_q(i, {1, 30}, st->time_base);
        pkt->duration = av_rescale_q(1, {1, 30}, st->time_base);
        pkt->flags = AV_PKT_FLAG_KEY;
        pkt->stream_index = 0;
        ASSERT_GE(av_interleaved_write_frame(ctx, pkt), 0);
    }
    av_packet_free(&pkt);

    // Someone swaps the name for a link before the index is moved.
    const std::string moved = dir / "moved";
    // The real file now lives at moved, and the old name is a link to the decoy.
    ASSERT_EQ(::rename(name.c_str(), moved.c_str()), 0);
    ASSERT_EQ(::symlink(decoy.c_str(), name.c_str()), 0);

    EXPECT_EQ(av_write_trailer(ctx), 0);
    EXPECT_EQ(exporter::DetachDescriptor(ctx), 0);
    // Detaching leaves the context without an I/O context, so freeing it does not touch fd, which
    // is closed separately.
    EXPECT_EQ(ctx->pb, nullptr);
    avformat_free_context(ctx);
    ::close(fd);

    EXPECT_EQ(Slurp(decoy), "not to be touched");
    const std::vector<std::string> boxes = TopBoxes(Slurp(moved));
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    const auto mdat = std::find(boxes.begin(), boxes.end(), "mdat");
    ASSERT_NE(moov, boxes.end());
    ASSERT_NE(mdat, boxes.end());
    // moov before mdat in the moved file shows the second pass reached the real file through the
    // descriptor.
    EXPECT_LT(moov, mdat);
}

// With umask 027, a file created with mode 0666 ends up 0640. The attached context must refuse to
// open any other name.
TEST(DescriptorOutput, RefusesOtherNamesAndCreatesWithTheUmask)
{
    exporttest::TempDir dir;
    const mode_t old = ::umask(027);
    std::string name;
    const int fd = platform::CreateFreshUserFile(dir / "x-", &name);
    ::umask(old);
    ASSERT_GE(fd, 0);
    struct stat st;
    ASSERT_EQ(::fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    AVFormatContext *ctx = nullptr;
    ASSERT_GE(avformat_alloc_output_context2(&ctx, nullptr, "mp4", name.c_str()), 0);
    ASSERT_EQ(exporter::AttachDescriptor(ctx, fd), 0);
    AVIOContext *other = nullptr;
    // An open for a different name fails and leaves the output pointer null.
    EXPECT_LT(ctx->io_open(ctx, &other, (dir / "elsewhere").c_str(), AVIO_FLAG_WRITE, nullptr), 0);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(exporter::DetachDescriptor(ctx), 0);
    avformat_free_context(ctx);
    ::close(fd);
}
