// Decodes a clip completely with libavformat/libavcodec and reports what the
// generator's tests look at: frame marks, sizes, key frames, click onsets and
// subtitle texts.
#pragma once

#include "ScratchFolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "sample-drive/MediaGen.h"

namespace mediatest {

struct DecodedClip
{
    bool opened = false;
    int videoStreams = 0, audioStreams = 0, subtitleStreams = 0;
    // Video, one entry per decoded picture in display order.
    std::vector<int> indices;
    std::vector<trivex::mediagen::Camera> cameras;
    std::vector<std::pair<int, int>> sizes;
    std::vector<bool> keyPackets; // key flag of each video packet
    int videoErrors = 0;
    // Audio.
    int channels = 0, sampleRate = 0;
    int64_t samples = 0;
    int audioFrames = 0, audioErrors = 0;
    std::vector<double> clickOnsets; // seconds from the first decoded sample
    // Subtitles, the text of each cue that is not empty.
    std::vector<std::string> cues;
    std::string subtitleCodec;
};

DecodedClip DecodeClip(const std::string &path);

class TempDir : public testsupport::ScratchFolder
{
public:
    TempDir() : ScratchFolder("mediagen-test") {}
};

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace mediatest
