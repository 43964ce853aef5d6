// sample-drive: writes a recording set as the camera does (front clips, rear
// twins, GPS logs) for tests, benchmarks and the bundled demo.
#include "sample-drive/MediaGen.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/parseutils.h>
}

namespace {

using trivex::mediagen::DriveOptions;

// --help prints this text unchanged. The defaults in parentheses match those of DriveOptions and
// ClipOptions, except seconds, which main sets to 10; a changed default therefore belongs in both
// places.
const char kUsage[] = "Usage: sample-drive --out DIR [options]\n"
                      "Writes PREFIX_NNNNN.MOV clips with rear twins PREFIX_NNNNNR.MOV and GPS logs\n"
                      "PREFIX_NNNNN.nmea: one drive across consecutive clips.\n"
                      "\n"
                      "  --out DIR            folder to write into (created when missing)\n"
                      "  --clips N            number of clips (3)\n"
                      "  --seconds S          whole seconds per clip (10)\n"
                      "  --size WxH           front picture size, even numbers (320x180)\n"
                      "  --fps F              frame rate: 30, 29.97 or 30000/1001 (30)\n"
                      "  --prefix P           file name prefix (REC)\n"
                      "  --naming N           legacy, datetime-fr (YYYY_MMDD_HHMMSS_NNNNF/R), nf-nr\n"
                      "                       (YYYYMMDD_HHMMSS_NF/NR) or folders-fr (datetime-fr names\n"
                      "                       in Front/ and Rear/) (legacy)\n"
                      "  --first N            number of the first clip (1)\n"
                      "  --rear-size WxH      rear picture size (same as front)\n"
                      "  --no-rear            no rear clips\n"
                      "  --channels 1|2|6     audio channels, 6 = 5.1 (2)\n"
                      "  --rate 44100|48000   audio sample rate (48000)\n"
                      "  --no-audio           clips without an audio stream\n"
                      "  --no-video           clips without a video stream (audio only)\n"
                      "  --gop N              key-frame interval in frames (one second)\n"
                      "  --preset P           x264 preset (ultrafast)\n"
                      "  --bitrate KBPS       average video bit rate (0: constant quality)\n"
                      "  --grain N            luma noise of up to +-N levels, as a camera sensor gives\n"
                      "  --size-change F:WxH  pictures from frame F on are WxH (new parameter sets in-band)\n"
                      "  --container C        mov, mp4, mkv or ts (mov)\n"
                      "  --faststart          index at the front of the file (mov, mp4)\n"
                      "  --subtitles          a timed-text track with one cue per second (mov, mp4)\n"
                      "  --truncate F         keep only the fraction F (0..1) of each clip file\n"
                      "  --garbage N          overwrite N bytes in the middle of each clip's media data\n"
                      "  --bad-audio          an audio stream tagged AAC whose data is junk\n"
                      "  --no-gps             logs without RMC and GGA sentences\n"
                      "  --no-gsensor         logs without $GSENSOR sentences\n"
                      "  --no-nmea            write no logs\n"
                      "  --embed F            telemetry inside each front clip (mov/mp4): gpmf (a gpmd\n"
                      "                       track), freegps (freeGPS blocks and a gps box), nmea-track\n"
                      "                       (a timed-text track of log lines), nmea-box (a box holding\n"
                      "                       the log); no .nmea logs then unless --sidecar\n"
                      "  --sidecar            with --embed, write the .nmea logs as well\n"
                      "  --lost-fix A[-B]     no fix (status V) from drive second A to B\n"
                      "  --short-log N        the first clip's log starts N seconds late\n"
                      "  --origin LAT,LON     start position in signed degrees (47.3769,8.5417)\n"
                      "  --start DATE         UTC start: YYYY-MM-DDTHH:MM:SS (2019-03-15T08:30:00)\n"
                      "  --talker GP|GN       talker of RMC and GGA (GP)\n"
                      "  --brake-at S         a harsh braking (0.85 g) in drive second S; repeatable\n"
                      "  --impact-at S        an impact (about 2.8 g) at drive second S; repeatable\n"
                      "  --quiet              no progress lines\n"
                      "  --help               this text\n";

// Accepts only a whole decimal number. An empty string fails on !*s, trailing text such as "12x"
// fails on *end, and anything beyond ±1e9 fails, so the cast to int cannot overflow. Signs pass
// here; callers reject negatives where they matter.
bool ParseInt(const char *s, int &out)
{
    char *end = nullptr;
    long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < -1000000000L || v > 1000000000L) {
        return false;
    }
    out = static_cast<int>(v);
    return true;
}

// Follows the same whole-string rule, without a range check. out is written even when the text is
// rejected; the caller then exits, so that value is never used.
bool ParseDouble(const char *s, double &out)
{
    char *end = nullptr;
    out = std::strtod(s, &end);
    return *s && !*end;
}

// The %c only matches text after the height, so "320x180" returns 2 and passes, while "320x180p"
// returns 3 and "320" returns 1.
bool ParseSize(const char *s, int &w, int &h)
{
    char tail = 0;
    return std::sscanf(s, "%dx%d%c", &w, &h, &tail) == 2;
}

} // namespace

// Options are read in order. A repeated option overwrites the earlier value, except --brake-at and
// --impact-at, which collect every value. Exit status is 0 on success or --help, 2 for a usage
// error and 1 when writing fails.
int main(int argc, char **argv)
{
    DriveOptions o;
    // The command line defaults to 10-second clips, where ClipOptions holds 3.
    o.clip.seconds = 10;
    bool quiet = false;
    bool sidecar = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the option's value by advancing the loop index, so the value is never read as an
        // option itself. A missing value ends the program with status 2.
        auto value = [&]() -> const char * {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "sample-drive: %s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        // Ends the program with status 2, so no branch carries on with a rejected value.
        auto bad = [&](const char *v) {
            std::fprintf(stderr, "sample-drive: bad value for %s: %s\n", arg.c_str(), v);
            std::exit(2);
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--out") {
            o.outDir = value();
        } else if (arg == "--clips") {
            const char *v = value();
            if (!ParseInt(v, o.clips))
                bad(v);
        } else if (arg == "--seconds") {
            const char *v = value();
            if (!ParseDouble(v, o.clip.seconds))
                bad(v);
        } else if (arg == "--size") {
            const char *v = value();
            if (!ParseSize(v, o.clip.width, o.clip.height))
                bad(v);
        } else if (arg == "--fps") {
            const char *v = value();
            // av_parse_video_rate accepts integers, decimals and fractions such as 30000/1001 and
            // returns a rational, so fpsNum and fpsDen keep a fraction exact.
            AVRational rate;
            if (av_parse_video_rate(&rate, v) < 0)
                bad(v);
            o.clip.fpsNum = rate.num;
            o.clip.fpsDen = rate.den;
        } else if (arg == "--naming") {
            const char *v = value();
            // NamingNamed rejects any name other than the four listed in the usage text.
            if (!trivex::mediagen::NamingNamed(v, &o.naming))
                bad(v);
        } else if (arg == "--prefix") {
            o.prefix = value();
        } else if (arg == "--first") {
            const char *v = value();
            if (!ParseInt(v, o.firstNumber))
                bad(v);
        } else if (arg == "--rear-size") {
            const char *v = value();
            if (!ParseSize(v, o.rearWidth, o.rearHeight))
                bad(v);
        } else if (arg == "--no-rear") {
            o.rear = false;
        } else if (arg == "--channels") {
            const char *v = value();
            if (!ParseInt(v, o.clip.channels))
                bad(v);
        } else if (arg == "--rate") {
            const char *v = value();
            if (!ParseInt(v, o.clip.sampleRate))
                bad(v);
        } else if (arg == "--no-audio") {
            o.clip.audio = false;
        } else if (arg == "--no-video") {
            o.clip.video = false;
        } else if (arg == "--gop") {
            const char *v = value();
            if (!ParseInt(v, o.clip.gop))
                bad(v);
        } else if (arg == "--preset") {
            o.clip.preset = value();
        } else if (arg == "--grain") {
            const char *v = value();
            if (!ParseInt(v, o.clip.grain) || o.clip.grain < 0 || o.clip.grain > 64)
                bad(v);
        } else if (arg == "--bitrate") {
            const char *v = value();
            if (!ParseInt(v, o.clip.videoKbps) || o.clip.videoKbps < 0)
                bad(v);
        } else if (arg == "--size-change") {
            // Needs exactly three fields: "90:640x360" makes every picture from frame 90 on
            // 640x360. Text after the height makes sscanf return 4, and the value is refused.
            const char *v = value();
            char tail = 0;
            if (std::sscanf(v, "%d:%dx%d%c", &o.clip.sizeChangeFrame, &o.clip.changedWidth,
                            &o.clip.changedHeight, &tail) != 3)
                bad(v);
        } else if (arg == "--container") {
            o.clip.container = value();
        } else if (arg == "--faststart") {
            o.clip.faststart = true;
        } else if (arg == "--subtitles") {
            o.clip.subtitles = true;
        } else if (arg == "--truncate") {
            const char *v = value();
            if (!ParseDouble(v, o.clip.truncateAt))
                bad(v);
        } else if (arg == "--garbage") {
            const char *v = value();
            if (!ParseInt(v, o.clip.garbageBytes))
                bad(v);
        } else if (arg == "--bad-audio") {
            o.clip.badAudio = true;
        } else if (arg == "--no-gps") {
            o.gps.gps = false;
        } else if (arg == "--no-gsensor") {
            o.gps.gsensor = false;
        } else if (arg == "--no-nmea") {
            o.nmea = false;
        } else if (arg == "--embed") {
            const char *v = value();
            o.embed = v;
            // The value is stored before it is checked; an unknown name exits here, so it never
            // reaches WriteDrive.
            if (o.embed != "gpmf" && o.embed != "freegps" && o.embed != "nmea-track" && o.embed != "nmea-box")
                bad(v);
        } else if (arg == "--sidecar") {
            sidecar = true;
        } else if (arg == "--lost-fix") {
            const char *v = value();
            char tail = 0;
            // "20" and "20-" each read one number and mean drive second 20 alone, while "20-25"
            // covers seconds 20 through 25. A range that starts below 0 or runs backwards is
            // refused. The seconds count in the drive, not in a clip.
            int n = std::sscanf(v, "%d-%d%c", &o.gps.lostFixFrom, &o.gps.lostFixTo, &tail);
            if (n == 1) {
                o.gps.lostFixTo = o.gps.lostFixFrom;
            }
            if ((n != 1 && n != 2) || o.gps.lostFixFrom < 0 || o.gps.lostFixTo < o.gps.lostFixFrom)
                bad(v);
        } else if (arg == "--short-log") {
            const char *v = value();
            // The skip must be 0 or more, and it delays only the first clip's log.
            if (!ParseInt(v, o.firstLogSkip) || o.firstLogSkip < 0)
                bad(v);
        } else if (arg == "--origin") {
            const char *v = value();
            char tail = 0;
            // A latitude beyond ±80 is refused; the walk divides by the cosine of latitude, which
            // approaches zero toward the poles.
            if (std::sscanf(v, "%lf,%lf%c", &o.gps.originLatitude, &o.gps.originLongitude, &tail) != 2 ||
                std::abs(o.gps.originLatitude) > 80 || std::abs(o.gps.originLongitude) > 180)
                bad(v);
        } else if (arg == "--start") {
            const char *v = value();
            char tail = 0;
            auto &g = o.gps;
            // All six fields must be present and within range. The log prints the year as two
            // digits, which the 2000..2099 limit keeps unambiguous.
            if (std::sscanf(v, "%d-%d-%dT%d:%d:%d%c", &g.year, &g.month, &g.day, &g.hour, &g.minute,
                            &g.second, &tail) != 6 ||
                g.year < 2000 || g.year > 2099 || g.month < 1 || g.month > 12 || g.day < 1 || g.day > 31 ||
                g.hour < 0 || g.hour > 23 || g.minute < 0 || g.minute > 59 || g.second < 0 || g.second > 59)
                bad(v);
        } else if (arg == "--talker") {
            o.gps.talker = value();
            if (o.gps.talker != "GP" && o.gps.talker != "GN")
                bad(o.gps.talker.c_str());
        } else if (arg == "--brake-at" || arg == "--impact-at") {
            const char *v = value();
            int second = 0;
            if (!ParseInt(v, second) || second < 0)
                bad(v);
            (arg == "--brake-at" ? o.gps.brakeAt : o.gps.impactAt).push_back(second);
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            // Anything else, including a stray argument without dashes, stops with status 2 before
            // any file is written.
            std::fprintf(stderr, "sample-drive: unknown option %s (see --help)\n", arg.c_str());
            return 2;
        }
    }
    // Checked after the loop, because --out may come anywhere among the options.
    if (o.outDir.empty()) {
        std::fputs("sample-drive: --out DIR is required (see --help)\n", stderr);
        return 2;
    }
    // Applied after parsing, so --embed and --sidecar work in either order. Embedded telemetry
    // replaces the .nmea logs unless --sidecar asks for both.
    if (!o.embed.empty() && !sidecar)
        o.nmea = false;
    // FFmpeg is set to print only errors and worse while the clips are encoded.
    av_log_set_level(AV_LOG_ERROR);
    std::vector<std::string> written;
    std::string error;
    // WriteDrive fills error with the reason. The run then ends with status 1, and the written
    // paths are not printed.
    if (!trivex::mediagen::WriteDrive(o, &written, &error)) {
        std::fprintf(stderr, "sample-drive: %s\n", error.c_str());
        return 1;
    }
    // The paths come in WriteDrive's order, clip by clip. --quiet drops only this list; errors
    // still go to stderr.
    if (!quiet) {
        for (const std::string &path : written) {
            std::printf("%s\n", path.c_str());
        }
    }
    return 0;
}
