// Test media of our own: clips as the camera writes them, whose every video
// frame carries its index in a machine-readable mark, and whose audio clicks
// at every whole second, plus the recording sets (front clip, rear twin, GPS
// log) that the viewer opens.
//
// The frame mark: the top fifth of the picture is two rows of 20 equal blocks
// across the whole width (each row one tenth of the height). Row B is the
// inverse of row A, block by block. In row A, block 0 is white (guard), block 1
// is the camera (black front, white rear), blocks 2..18 the frame index in 17
// bits (most significant first, white = 1) and block 19 the even parity of
// blocks 1..18. Blocks are at least 8 pixels wide from a width of 160 up,
// which H.264 at small sizes keeps. Below the mark: the label, a time code
// "HH:MM:SS.mmm" and the frame number in large digits; a square moving along
// the bottom edge. Front pictures are blue, rear pictures red.
//
// Audio: silence with a 5 ms burst at the start of every whole second of
// media time, on every channel; or a steady tone (ClipOptions::toneHz).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sample-drive/NmeaGen.h"

namespace trivex::mediagen {

enum class Camera { Front = 0, Rear = 1 };

constexpr int kMarkBlocks = 20;
constexpr int kMaxFrameIndex = (1 << 17) - 1;
constexpr double kClickSeconds = 0.005;

struct FrameMark
{
    int index = -1; // -1: no valid mark
    Camera camera = Camera::Front;
};

// Reads the mark from a luma plane (8-bit, any range). The picture may be
// scaled, as long as it is the whole video picture and nothing else.
FrameMark ReadFrameMark(const uint8_t *luma, int stride, int width, int height);
// The frame index of the mark, or -1 when there is no valid mark.
int ReadFrameIndex(const uint8_t *luma, int stride, int width, int height);

enum class PixelOrder { Rgb, Bgr };

// The same from packed 8-bit RGB or BGR pixels of 3 or 4 bytes each (the
// fourth byte, if any, is ignored). bottomUp: the first row in memory is the
// bottom of the picture, as in bitmap files.
FrameMark ReadFrameMarkRgb(const uint8_t *pixels, int stride, int width, int height, int bytesPerPixel,
                           PixelOrder order, bool bottomUp);
int ReadFrameIndexRgb(const uint8_t *pixels, int stride, int width, int height, int bytesPerPixel,
                      PixelOrder order, bool bottomUp);

// The same for a picture somewhere inside a larger image with a black or
// near-black surround (a grab of a window that letterboxes the video): the
// picture is taken to be the bounding box of everything brighter than the
// surround, and its mark is read there.
FrameMark FindFrameMark(const uint8_t *luma, int stride, int width, int height);
FrameMark FindFrameMarkRgb(const uint8_t *pixels, int stride, int width, int height, int bytesPerPixel,
                           PixelOrder order, bool bottomUp);

// Draws one picture into planar YUV 4:2:0 (limited range): the background of
// the camera, the mark of frameIndex, the label and the time code of
// seconds. Width and height must be even and at least 40 x 40.
void DrawFrame(uint8_t *const planes[3], const int strides[3], int width, int height, int frameIndex,
               Camera camera, double seconds, const std::string &label);

struct ClipOptions
{
    int width = 320;
    int height = 180;
    int fpsNum = 30; // frame rate fpsNum / fpsDen
    int fpsDen = 1;
    double seconds = 3; // media length; frames = round(seconds * fps)
    Camera camera = Camera::Front;
    std::string label; // drawn above the time code; empty: "FRONT" or "REAR"

    bool video = true; // false: audio only
    int gop = 0;       // key-frame interval in frames; 0: one second
    std::string preset = "ultrafast";
    // Average video bit rate in kbit/s (as a camera records, e.g. 10000);
    // 0: the encoder's constant-quality default.
    int videoKbps = 0;
    // Sensor grain: luma noise of up to +-grain levels, different in every
    // picture, so that an encoder must spend bits as on a camera's pictures
    // (the drawn scene alone compresses to almost nothing). 0: none.
    int grain = 0;
    // From frame sizeChangeFrame on, pictures are changedWidth x
    // changedHeight: the encoder is reopened and new parameter sets go
    // in-band (the container still announces the first size). -1: never;
    // otherwise at least 1.
    int sizeChangeFrame = -1;
    int changedWidth = 0;
    int changedHeight = 0;

    bool audio = true;
    // A steady sine of this frequency at half scale in place of the clicks
    // (a pitch to measure); 0: the clicks.
    double toneHz = 0;
    int channels = 2; // 1, 2 or 6 (5.1)
    int sampleRate = 48000;
    // An audio stream tagged AAC whose packets are junk: no decoder can read
    // it ("mov"/"mp4" only; the other muxers refuse AAC without its setup).
    bool badAudio = false;

    bool subtitles = false; // a timed-text track, one cue per second ("mov"/"mp4" only)

    // Telemetry inside the clip ("mov"/"mp4" only): "" none, "gpmf" (a gpmd
    // data track, one payload a second), "freegps" (blocks at the end of mdat
    // listed by a "gps " box; not with faststart), "nmea-track" (a timed-text
    // track whose cues hold each second's log lines), "nmea-box" (a top-level
    // "free" box holding the log). The data is the drive window embedGps.
    std::string embed;
    nmeagen::NmeaOptions embedGps;

    std::string container = "mov"; // "mov", "mp4", "mkv" or "ts"
    bool faststart = false;        // index at the front (mov/mp4)

    // Damage after writing. truncateAt in (0, 1): keep only that fraction of
    // the file; the index is then put at the front so that the rest opens.
    double truncateAt = 0;
    // Overwrite this many bytes in the middle of the media data with junk.
    int garbageBytes = 0;
};

// Writes one clip. False with a reason in *error on failure.
bool WriteClip(const std::string &path, const ClipOptions &options, std::string *error = nullptr);

// The extension the camera would give a clip of this container: ".MOV",
// ".MP4", ".mkv" or ".ts".
std::string ClipExtension(const std::string &container);

// How the files of a recording are named (the log always goes beside the front clip):
//   Legacy      PREFIX_NNNNN.MOV, PREFIX_NNNNNR.MOV, PREFIX_NNNNN.nmea
//   DatetimeFr  YYYY_MMDD_HHMMSS_CCCCF.MP4 and ..R.MP4 (CCCC the number modulo
//               10000), log ..F.nmea
//   NfNr        YYYYMMDD_HHMMSS_NF.MP4 and .._NR.MP4, log .._NF.nmea
//   FoldersFr   as DatetimeFr, fronts in Front/, rear clips in Rear/
// The time is the GPS start plus the clip's offset in the drive.
enum class Naming { Legacy, DatetimeFr, NfNr, FoldersFr };
// "legacy", "datetime-fr", "nf-nr", "folders-fr"; false for another name.
bool NamingNamed(const std::string &name, Naming *naming);

struct DriveOptions
{
    std::string outDir;
    Naming naming = Naming::Legacy;
    std::string prefix = "REC";
    int clips = 3;
    int firstNumber = 1; // number of the first clip; names use five digits
    // Front clip settings; seconds is each clip's length and must be whole.
    ClipOptions clip;
    bool rear = true;
    int rearWidth = 0; // 0: same as the front clip
    int rearHeight = 0;
    bool nmea = true;
    // Telemetry inside each front clip, see ClipOptions::embed.
    std::string embed;
    // GPS settings; seconds and driveOffset are set per clip.
    nmeagen::NmeaOptions gps;
    // Only the first clip's log starts late by this many seconds.
    int firstLogSkip = 0;
};

// Writes clips PREFIX_NNNNN + ext, rear twins PREFIX_NNNNNR + ext and logs
// PREFIX_NNNNN.nmea (or as `naming` says) into outDir (created when
// missing); the written paths go to *written in that order per clip.
bool WriteDrive(const DriveOptions &options, std::vector<std::string> *written = nullptr,
                std::string *error = nullptr);

} // namespace trivex::mediagen
