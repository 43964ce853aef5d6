// clipsender: the clip named in setting.ini comes out as a stream copy in the
// working folder, QuickTime with its index first or AVI, and the verdict in
// ProcessPathError.
extern "C" {
#include <libavformat/avformat.h>
}

#include "TempHome.h"
#include "platform/Process.h"
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Runs the clipsender program as a separate process and judges what it writes. Each test generates
// a two-second clip with the sample-drive tool, writes the source path and a verdict of 7 (neither
// outcome) into setting.ini, runs clipsender in a work folder and reads the verdict back. A
// libavformat summary counts video packets, audio packets and other streams, so a copy can be
// compared with its source. A raw byte search checks the QuickTime atom order. Success must leave
// verdict 1 and a temp.mov or temp.avi copy, and every failure must leave 0, a nonzero exit code
// and no temp.mov.
struct StreamSummary
{
    std::string format;
    int videoPackets = 0;
    int audioPackets = 0;
    int otherStreams = 0;
};

std::optional<StreamSummary> summarise(const std::string &path)
{
    AVFormatContext *ctx = nullptr;
    // Returns nullopt when libavformat cannot open the file, which is how a missing or unreadable
    // copy fails the ASSERT_TRUE checks.
    if (avformat_open_input(&ctx, path.c_str(), nullptr, nullptr) < 0)
        return std::nullopt;
    StreamSummary s;
    s.format = ctx->iformat->name;
    avformat_find_stream_info(ctx, nullptr);
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        auto type = ctx->streams[i]->codecpar->codec_type;
        // Anything that is neither video nor audio counts as other, such as the subtitle stream
        // the generator is asked to add.
        if (type != AVMEDIA_TYPE_VIDEO && type != AVMEDIA_TYPE_AUDIO)
            ++s.otherStreams;
    }
    AVPacket *pkt = av_packet_alloc();
    // Reads every packet to the end, so the counts cover the whole file and not just the probed
    // start.
    while (av_read_frame(ctx, pkt) >= 0) {
        auto type = ctx->streams[pkt->stream_index]->codecpar->codec_type;
        s.videoPackets += type == AVMEDIA_TYPE_VIDEO;
        s.audioPackets += type == AVMEDIA_TYPE_AUDIO;
        av_packet_unref(pkt);
    }
    av_packet_free(&pkt);
    avformat_close_input(&ctx);
    return s;
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ClipsenderTest : public ::testing::Test
{
protected:
    TempHome home;
    // Built after home, because members are initialised in declaration order.
    std::string work = home.path("work");
    std::string clip;

    void SetUp() override
    {
        std::filesystem::create_directories(work);
        platform::PipedProcess gen;
        // --subtitles gives the source an extra stream so the copy can be checked for leaving it
        // out. --prefix T makes the first clip T_00001.MOV.
        ASSERT_TRUE(gen.start(SAMPLE_DRIVE_PATH, {"--out", home.path("clips"), "--clips", "1", "--seconds", "2",
                                                  "--size", "320x240", "--no-rear", "--no-nmea", "--subtitles",
                                                  "--prefix", "T"}));
        ASSERT_EQ(gen.drainAndWait(), 0);
        clip = home.path("clips/T_00001.MOV");
        ASSERT_TRUE(std::filesystem::exists(clip));
    }

    int run(const std::string &path)
    {
        // The verdict starts as 7, so reading 0 or 1 afterwards proves that this run of clipsender
        // wrote it.
        platform::WritePrivateProfileString("VIDEO", "ProcessPathError", "7", "setting.ini");
        platform::WritePrivateProfileString("VIDEO", "Path", path.c_str(), "setting.ini");
        platform::PipedProcess p;
        // Runs with work as its working folder, where the temp copy is expected.
        EXPECT_TRUE(p.start(CLIPSENDER_PATH, {}, work));
        return p.drainAndWait();
    }
    static int verdict() { return platform::GetPrivateProfileInt("VIDEO", "ProcessPathError", -1, "setting.ini"); }
};

} // namespace

TEST_F(ClipsenderTest, QuickTimeCopyWithItsIndexFirst)
{
    const auto source = summarise(clip);
    ASSERT_TRUE(source);
    ASSERT_EQ(run(clip), 0);
    EXPECT_EQ(verdict(), 1);
    const std::string out = work + "/temp.mov";
    const auto copy = summarise(out);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->videoPackets, source->videoPackets);
    EXPECT_EQ(copy->audioPackets, source->audioPackets);
    EXPECT_EQ(copy->otherStreams, 0); // the timed text stays behind
    const std::string bytes = readAll(out);
    ASSERT_NE(bytes.find("moov"), std::string::npos);
    EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
}

TEST_F(ClipsenderTest, AviCopyForAnAviName)
{
    const std::string avi = home.path("clips/T_00001.AVI");
    // The same bytes under an .AVI name: the output container follows the extension of the name,
    // not the content.
    std::filesystem::copy_file(clip, avi);
    ASSERT_EQ(run(avi), 0);
    EXPECT_EQ(verdict(), 1);
    const auto copy = summarise(work + "/temp.avi");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->format, "avi");
    EXPECT_EQ(copy->videoPackets, summarise(clip)->videoPackets);
    EXPECT_FALSE(std::filesystem::exists(work + "/temp.mov"));
}

TEST_F(ClipsenderTest, FailuresSayZeroAndLeaveNoCopy)
{
    std::ofstream(home.path("clips/junk.MOV")) << "not a clip at all";
    std::filesystem::create_directories(home.path("clips/folder.mov"));
    // Covers a missing file, non-media content, an unhandled extension, a folder with a media name
    // and an empty path.
    for (const std::string &path : {home.path("clips/missing.MOV"), home.path("clips/junk.MOV"),
                                    home.path("clips/T_00001.mkv"), home.path("clips/folder.mov"), std::string()}) {
        EXPECT_NE(run(path), 0) << path;
        EXPECT_EQ(verdict(), 0) << path;
        EXPECT_FALSE(std::filesystem::exists(work + "/temp.mov")) << path;
    }
}
