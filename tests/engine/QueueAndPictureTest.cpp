// Packet queue, display rectangle, snapshot conversion, channel fallbacks
// and the option parser, without an engine run.
#include "engine/VideoState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

namespace {
// Returns a packet owning a payload of size bytes. A failed allocation is recorded as a test
// failure, but the packet is still returned, so the caller always frees it.
AVPacket *packetOf(int size)
{
    AVPacket *pkt = av_packet_alloc();
    EXPECT_EQ(av_new_packet(pkt, size), 0);
    return pkt;
}

// The queue refuses packets until start. Start queues a flush packet first, so one put leaves two
// nodes. The byte size counts each payload plus a fixed overhead per node.
TEST(PacketQueue, StartsWithFlushAndCountsPayloadPlusNode)
{
    StreamPacketQueue q;
    AVPacket *pkt = packetOf(100);
    // A refused put leaves the packet with the caller, so it is freed right here.
    EXPECT_EQ(q.put(pkt), -1) << "closed until started";
    av_packet_free(&pkt);

    q.start();
    pkt = packetOf(100);
    ASSERT_EQ(q.put(pkt), 0);
    // Put takes the payload out of the caller's packet; the caller still owns and frees the empty
    // shell.
    EXPECT_EQ(pkt->data, nullptr) << "payload moved into the queue";
    av_packet_free(&pkt);
    EXPECT_EQ(q.count(), 2);
    // Worked example: the flush node adds only its overhead and the data node adds 100, giving 100
    // + 2 * nodeOverhead.
    EXPECT_EQ(q.byteSize(), 100 + 2 * StreamPacketQueue::nodeOverhead());

    AVPacket *out = av_packet_alloc();
    // Get with blocking off returns 1 for each packet it takes, in queue order, and 0 once the
    // queue is empty. The byte count then falls back to 0.
    ASSERT_EQ(q.get(out, false), 1);
    EXPECT_TRUE(is_flush_packet(out));
    ASSERT_EQ(q.get(out, false), 1);
    EXPECT_EQ(out->size, 100);
    EXPECT_EQ(q.get(out, false), 0);
    EXPECT_EQ(q.byteSize(), 0);

    // An end-of-input packet stays empty through the queue.
    AVPacket *empty = av_packet_alloc();
    // A packet with no data is accepted and comes out with null data and size 0.
    ASSERT_EQ(q.put(empty), 0);
    ASSERT_EQ(q.get(out, false), 1);
    EXPECT_EQ(out->data, nullptr);
    EXPECT_EQ(out->size, 0);
    av_packet_free(&empty);

    // Three 10-byte packets go in with unchecked results. Flush must drop all of them together
    // with their byte count.
    for (int i = 0; i < 3; i++) {
        pkt = packetOf(10);
        q.put(pkt);
        av_packet_free(&pkt);
    }
    q.flush();
    EXPECT_EQ(q.count(), 0);
    EXPECT_EQ(q.byteSize(), 0);
    EXPECT_EQ(q.get(out, false), 0);
    av_packet_free(&out);
}

// A get blocked on an empty queue returns -1 once the queue is aborted. The shared flush packet
// survives a put refused after the abort.
TEST(PacketQueue, AbortWakesBlockedGetAndSparesFlushPacket)
{
    StreamPacketQueue q;
    q.start();
    AVPacket *out = av_packet_alloc();
    // Takes out the flush packet that start queued, so the consumer finds the queue empty.
    ASSERT_EQ(q.get(out, true), 1); // the flush packet
    // 2 is none of get's results (1, 0 or -1), so while it stays 2 the consumer has not returned.
    std::atomic<int> result{2};
    std::thread consumer([&] {
        AVPacket *p = av_packet_alloc();
        result = q.get(p, true);
        av_packet_free(&p);
    });
    // 50 ms gives the consumer time to reach its wait; this check relies on timing.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(result, 2) << "get must block on an empty queue";
    q.abort();
    consumer.join();
    EXPECT_EQ(result, -1);

    // The refused put must neither move nor free the global packet's payload, so its data pointer
    // must be unchanged afterwards.
    uint8_t *flushData = g_flushPacket->data;
    EXPECT_EQ(q.put(g_flushPacket), -1);
    EXPECT_EQ(g_flushPacket->data, flushData) << "the flush packet is neither copied nor freed";
    av_packet_free(&out);
}

// Each case gives the screen size, the picture size, the sample aspect ratio and the expected
// rectangle.
TEST(DisplayRect, KeepsAspectCentredAndEven)
{
    struct Case
    {
        int scrW, scrH, picW, picH;
        AVRational sar;
        SDL_Rect want;
    } cases[] = {
        {960, 540, 1920, 1080, {1, 1}, {0, 0, 960, 540}},
        {800, 600, 1920, 1080, {0, 1}, {0, 75, 800, 450}}, // unknown SAR counts as square
        {640, 480, 720, 576, {16, 11}, {0, 64, 640, 352}}, // wide pixels: letterboxed
        {1000, 500, 640, 480, {1, 1}, {167, 0, 666, 500}}, // pillarboxed, odd width made even
    };
    for (const auto &c : cases) {
        SDL_Rect r;
        // The two zeros are the screen's x and y offsets, so the expected rectangles are relative
        // to the screen's corner.
        calculate_display_rect(&r, 0, 0, c.scrW, c.scrH, c.picW, c.picH, c.sar);
        EXPECT_EQ(r.w, c.want.w) << c.scrW << "x" << c.scrH;
        EXPECT_EQ(r.h, c.want.h) << c.scrW << "x" << c.scrH;
        EXPECT_EQ(r.x, c.want.x) << c.scrW << "x" << c.scrH;
        EXPECT_EQ(r.y, c.want.y) << c.scrW << "x" << c.scrH;
        EXPECT_EQ(r.w % 2, 0);
        EXPECT_EQ(r.h % 2, 0);
    }
}

// A 4x4 YUV420P frame is converted and checked pixel by pixel against the BT.601 studio-range
// formulas, with the output rows stored bottom-up.
TEST(Snapshot, ConvertsYuvToBottomUpBgr)
{
    // Four 2x2 blocks with their own chroma; each Y differs per pixel row.
    AVFrame *f = av_frame_alloc();
    f->width = 4;
    f->height = 4;
    f->format = AV_PIX_FMT_YUV420P;
    ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
    // One luma value per pixel row; each chroma sample covers a 2x2 block.
    const uint8_t yv[4] = {16, 81, 145, 235};
    const uint8_t uv[2][2] = {{128, 90}, {240, 54}};
    const uint8_t vv[2][2] = {{128, 240}, {110, 34}};
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            f->data[0][i * f->linesize[0] + j] = yv[i];
    for (int i = 0; i < 2; i++)
        for (int j = 0; j < 2; j++) {
            f->data[1][i * f->linesize[1] + j] = uv[i][j];
            f->data[2][i * f->linesize[2] + j] = vv[i][j];
        }
    std::vector<uint8_t> out(4 * 4 * 3);
    // The conversion reports success as 1; the output holds 3 bytes per pixel.
    ASSERT_EQ(snapshot_convert(f, 4, 4, out.data()), 1);
    // Studio range, BT.601: black 16 and white 235 span the whole 0..255.
    auto clip = [](double x) { return std::clamp(static_cast<int>(std::lround(x)), 0, 255); };
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            // Luma is stretched from 16..235 to 0..255, and chroma from 16..240 around 128 to
            // about ±127.5.
            const double y = (yv[i] - 16) * 255.0 / 219, u = (uv[i / 2][j / 2] - 128) * 255.0 / 224,
                         v = (vv[i / 2][j / 2] - 128) * 255.0 / 224;
            const uint8_t *px = &out[((3 - i) * 4 + j) * 3]; // bottom-up rows
            // Output byte order is blue, green, red: blue uses u alone, red uses v alone.
            EXPECT_EQ(px[0], clip(y + 1.772 * u)) << i << "," << j;
            EXPECT_EQ(px[1], clip(y - 0.714136 * v - 0.344136 * u)) << i << "," << j;
            EXPECT_EQ(px[2], clip(y + 1.402 * v)) << i << "," << j;
        }
    EXPECT_EQ(out[(3 * 4 + 0) * 3], 0);    // black row, neutral chroma
    // Row 3 has Y 235, so y = 255. Its chroma U 240 gives u = 127.5, and blue = 255 + 1.772 *
    // 127.5, which is clipped to 255.
    EXPECT_EQ(out[(0 * 4 + 0) * 3], 255);  // white row
    av_frame_free(&f);
}

// With no run, the size query gives the 1920x1080 default. The raw snapshot writes nothing and
// returns 0, and the frame snapshot fails, clearing the width and the picture.
TEST(Snapshot, NothingOutsideARun)
{
    int w = 0, h = 0;
    engine_video_size(&w, &h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 1080);
    std::vector<uint8_t> buf(16, 0xab);
    EXPECT_EQ(engine_snapshot_bgr(buf.data(), buf.size()), 0);
    EXPECT_EQ(buf[0], 0xab);
    std::vector<uint8_t> picture(4, 1);
    EXPECT_FALSE(engine_snapshot(&w, &h, &picture));
    EXPECT_EQ(w, 0);
    EXPECT_TRUE(picture.empty());
    // Commands without a run are harmless.
    engine_toggle_pause();
    engine_step_frame();
    engine_seek_permille(500);
    engine_fit_view(10000);
    // The stats must still say not running after the commands, so none of them started a run.
    EXPECT_FALSE(engine_stats().running);
}

// next_channel_count gives the channel count to try after a device refuses one.
TEST(AudioDevice, ChannelFallbackTable)
{
    // Pairs of count asked and next count: 6 falls to 4 and 4 to 2. Odd counts and counts above 6
    // go to 6, and 1 and 0 both give 0.
    const int want[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 6}, {4, 2}, {5, 6}, {6, 4}, {7, 6}, {8, 6}, {32, 6}};
    for (const auto &w : want)
        EXPECT_EQ(next_channel_count(w[0]), w[1]) << w[0];
    // 5.1 refused by a stereo device walks 6 -> 4 -> 2.
    EXPECT_EQ(next_channel_count(next_channel_count(6)), 2);
}

// While paused, and when nothing is left to decode, the callback writes the
// silence buffer. Its state is made on reused heap bytes, as a second run's
// would be, so an uninitialised buffer shows as noise.
TEST(AudioDevice, CallbackWritesSilenceWhenPausedOrOutOfPackets)
{
    // Run once paused and once unpaused; in the unpaused case the audio queue was never started,
    // so it yields no packets.
    for (const bool paused : {true, false}) {
        // The storage is filled with 0xA5 before the constructor runs, so any member the
        // constructor does not set holds non-zero bytes.
        void *memory = ::operator new(sizeof(VideoState));
        std::memset(memory, 0xA5, sizeof(VideoState));
        auto *is = new (memory) VideoState;
        is->audioTgt.frameSize = 4;
        is->audioTgt.bytesPerSec = 4 * 48000;
        is->paused = paused ? 1 : 0; // not paused: the closed queue gives nothing
        // More than three SDL_AUDIO_BUFFER_SIZE lengths plus 6 bytes, prefilled with 0x5A. Any
        // byte the callback skips or fills with leftovers spoils the zero count.
        std::vector<uint8_t> out(3 * SDL_AUDIO_BUFFER_SIZE + 6, 0x5A);
        audio_callback(is, out.data(), static_cast<int>(out.size()));
        EXPECT_EQ(std::count(out.begin(), out.end(), 0), static_cast<long>(out.size()))
            << (paused ? "paused" : "no packets");
        // Placement new needs an explicit destructor call, then the raw storage is released.
        is->~VideoState();
        ::operator delete(memory);
    }
}

// A full-range picture (as many cameras record) keeps its dark greys on both
// drawing paths: the renderer's YUV conversion (accelerated path) and the
// converter to RGB (software path). Read as limited range, Y 16 turns black.
TEST(Colour, FullRangePicturesKeepTheirShadowsOnBothPaths)
{
    // A 16x16 frame is marked full range, with every luma byte 16 and neutral chroma 128. On both
    // paths it must stay near 16 in each colour channel rather than turn 0.
    AVFrame *f = av_frame_alloc();
    f->width = 16;
    f->height = 16;
    f->format = AV_PIX_FMT_YUV420P;
    f->color_range = AVCOL_RANGE_JPEG;
    ASSERT_EQ(av_frame_get_buffer(f, 0), 0);
    for (int y = 0; y < 16; y++)
        std::memset(f->data[0] + y * f->linesize[0], 16, 16);
    for (int y = 0; y < 8; y++) {
        std::memset(f->data[1] + y * f->linesize[1], 128, 8);
        std::memset(f->data[2] + y * f->linesize[2], 128, 8);
    }

    SDL_Surface *target = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(target, nullptr);
    SDL_Renderer *renderer = SDL_CreateSoftwareRenderer(target);
    ASSERT_NE(renderer, nullptr);
    SDL_Texture *texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING, 16, 16);
    ASSERT_NE(texture, nullptr);
    // The conversion mode comes from the frame and is a process-wide SDL setting, hence the reset
    // to BT601 below.
    SDL_SetYUVConversionMode(yuv_conversion_mode(f));
    ASSERT_EQ(SDL_UpdateYUVTexture(texture, nullptr, f->data[0], f->linesize[0], f->data[1], f->linesize[1],
                                   f->data[2], f->linesize[2]),
              0);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    uint32_t drawn = 0;
    const SDL_Rect at{8, 8, 1, 1};
    ASSERT_EQ(SDL_RenderReadPixels(renderer, &at, SDL_PIXELFORMAT_ARGB8888, &drawn, 4), 0);
    // In ARGB8888 the low byte is blue; a tolerance of 2 allows for rounding.
    EXPECT_NEAR(static_cast<int>(drawn & 0xff), 16, 2) << "accelerated path";
    SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_BT601);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(target);

    SwsContext *converter = nullptr;
    ConverterSetup setup;
    // Source and target sizes and formats, the scaling flag, then the range and matrix flags read
    // from the frame.
    const ConverterSetup want{16,
                              16,
                              AV_PIX_FMT_YUV420P,
                              16,
                              16,
                              AV_PIX_FMT_BGRA,
                              SWS_BILINEAR,
                              picture_full_range(f),
                              picture_bt709(f)};
    ASSERT_TRUE(prepare_converter(&converter, &setup, want));
    std::vector<uint8_t> rgb(16 * 16 * 4);
    uint8_t *planes[1] = {rgb.data()};
    const int pitch[1] = {16 * 4};
    // sws_scale returns the number of output rows written, here all 16.
    ASSERT_EQ(sws_scale(converter, f->data, f->linesize, 0, 16, planes, pitch), 16);
    // Byte 0 of a BGRA pixel is blue; this reads the pixel at (8, 8).
    EXPECT_NEAR(rgb[(8 * 16 + 8) * 4], 16, 2) << "software path";
    sws_freeContext(converter);
    av_frame_free(&f);
}

TEST(Options, ShortNamesInSingleDashForm)
{
    // Options take a single dash, and the first argument that is not an option becomes the file
    // name.
    const char *argv[] = {"trivex-play", "-an",     "-ss",   "1.5",          "-t",       "2",
                          "-autoexit",   "-loop",   "0",     "-x",           "960",      "-y",
                          "540",         "-sync",   "video", "-noframedrop", "-nostats", "-showmode",
                          "rdft",        "clip.MOV"};
    EngineSettings s;
    std::string file, error;
    ASSERT_TRUE(
        engine_parse_options(static_cast<int>(std::size(argv)), const_cast<char **>(argv), &s, &file, &error))
        << error;
    EXPECT_EQ(file, "clip.MOV");
    EXPECT_TRUE(s.audioDisable);
    // Seconds are stored in microseconds: 1.5 becomes 1500000 and 2 becomes 2000000.
    EXPECT_EQ(s.startTime, 1500000);
    EXPECT_EQ(s.duration, 2000000);
    EXPECT_TRUE(s.autoexit);
    EXPECT_EQ(s.loop, 0);
    EXPECT_EQ(s.windowWidth, 960);
    EXPECT_EQ(s.windowHeight, 540);
    // The name video maps to sync type 1 and rdft to show mode 2.
    EXPECT_EQ(s.syncType, 1);
    EXPECT_EQ(s.framedrop, 0);
    EXPECT_FALSE(s.showStatus);
    EXPECT_EQ(s.showMode, 2);

    // A non-numeric loop count, an unknown option, an unknown sync name and an empty number must
    // each be refused.
    const char *bad[][3] = {
        {"p", "-loop", "x"}, {"p", "-bogus", "f"}, {"p", "-sync", "clock"}, {"p", "-x", ""}};
    for (auto &b : bad) {
        EngineSettings t;
        EXPECT_FALSE(engine_parse_options(3, const_cast<char **>(b), &t, &file, &error)) << b[1];
    }
    // Options without a file name are refused.
    const char *none[] = {"p", "-an"};
    EXPECT_FALSE(engine_parse_options(2, const_cast<char **>(none), &s, &file, &error));
}
} // namespace
