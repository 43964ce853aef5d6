// Generated drives and independent readers of exported files for the export
// tests: ffprobe for the container, the ffmpeg program for the pictures
// (their frame marks), tesseract for burned-in text, gpsbabel for the GPX
// and sha256sum for the manifest's hashes.
#pragma once

#include "ScratchFolder.h"
#include "sample-drive/MediaGen.h"

#include <string>
#include <vector>

namespace exporttest {

// A private temporary folder, removed with everything in it.
class TempDir : public testsupport::ScratchFolder
{
public:
    TempDir() : ScratchFolder("export-test") {}
};

struct Shell
{
    int status = -1;    // exit status, -1 when it could not run
    std::string output; // standard output
};
// Runs `command` with /bin/sh; standard error is dropped unless redirected.
Shell Run(const std::string &command);
std::string Quote(const std::string &text);

// A drive of `clips` clips of `seconds` seconds at 320x240, 30 fps, one key
// frame a second, with rear twins and GPS logs; `tweak` adjusts the options.
// Returns the front clips in order (empty on failure).
std::vector<std::string> MakeDrive(const std::string &folder, int clips, int seconds,
                                   void (*tweak)(trivex::mediagen::DriveOptions &) = nullptr);

struct Probe
{
    std::vector<std::string> streams; // "video:h264", "audio:aac" in file order
    int width = 0, height = 0;
    double frameRate = 0;
    int frames = 0;         // video pictures counted by decoding
    double duration = 0;    // of the video stream
    bool moovFirst = false; // the index box comes before the media data
};
Probe ProbeFile(const std::string &path);

// The frame mark of every picture, in order, read from the x..x+w columns
// of the decoded pictures (the ffmpeg program decodes them).
std::vector<trivex::mediagen::FrameMark> MarksOf(const std::string &path, int x, int w, int h);

// The text tesseract reads in one picture at `seconds` of the video, cut
// to the rectangle x, y, w, h.
std::string OcrAt(const std::string &path, double seconds, int x, int y, int w, int h);

} // namespace exporttest
