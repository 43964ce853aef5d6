// Command-line form of the engine settings: single-dash options by their
// short names, boolean options also as -noNAME.
#include "engine/Engine.h"

extern "C" {
#include <libavutil/parseutils.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>

namespace {
// One command-line option: its name without the dash, the value placeholder shown in help (null
// marks a flag that takes no value), the help text, and apply, which writes the value into the
// settings and returns false to reject it.
struct Option
{
    const char *name;
    const char *arg; // nullptr for a flag
    const char *help;
    std::function<bool(EngineSettings &, const char *)> apply;
};

// Accepts only a whole decimal number that fits an int: "12" gives 12, while "", "12x" and
// "99999999999" fail and leave *out untouched. errno is cleared first so that a range error from
// this strtol call is not confused with an older one.
bool parseInt(const char *s, int *out)
{
    if (!s || !*s)
        return false;
    char *end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (*end || errno || v < INT_MIN || v > INT_MAX)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Binds a member pointer, so a single lambda shape serves every int field; on a rejected value the
// field keeps what it had.
auto intOpt(int EngineSettings::*field)
{
    return [field](EngineSettings &s, const char *a) { return parseInt(a, &(s.*field)); };
}

auto boolOpt(bool EngineSettings::*field)
{
    return [field](EngineSettings &s, const char *a) {
        s.*field = a != nullptr; // a is non-null for -NAME, null for -noNAME
        return true;
    };
}

// Flag 1 makes av_parse_time read the argument as a duration rather than a date, in microseconds;
// on failure the field keeps its old value.
auto timeOpt(int64_t EngineSettings::*field)
{
    return [field](EngineSettings &s, const char *a) {
        int64_t us;
        if (av_parse_time(&us, a, 1) < 0)
            return false;
        s.*field = us;
        return true;
    };
}

// Copies the argument; every string option has an arg placeholder, so the parser always passes a
// value here.
auto stringOpt(std::string EngineSettings::*field)
{
    return [field](EngineSettings &s, const char *a) {
        s.*field = a;
        return true;
    };
}

// Built on first call. The parser searches this order and help prints it; each flag (arg null) can
// also be given as -noNAME.
const std::vector<Option> &options()
{
    static const std::vector<Option> opts = {
        {"an", nullptr, "disable audio", boolOpt(&EngineSettings::audioDisable)},
        {"vn", nullptr, "disable video", boolOpt(&EngineSettings::videoDisable)},
        {"nodisp", nullptr, "disable graphical display", boolOpt(&EngineSettings::displayDisable)},
        {"ast", "N", "select desired audio stream", intOpt(&EngineSettings::wantedAudio)},
        {"vst", "N", "select desired video stream", intOpt(&EngineSettings::wantedVideo)},
        {"sst", "N", "select desired subtitle stream", intOpt(&EngineSettings::wantedSubtitle)},
        {"ss", "POS", "seek to a given position in seconds", timeOpt(&EngineSettings::startTime)},
        {"t", "DURATION", "play \"duration\" seconds of audio/video", timeOpt(&EngineSettings::duration)},
        {"bytes", "VAL", "seek by bytes 0=off 1=on -1=auto", intOpt(&EngineSettings::seekByBytes)},
        {"fs", nullptr, "force full screen", boolOpt(&EngineSettings::fullScreen)},
        {"x", "WIDTH", "force displayed width", intOpt(&EngineSettings::windowWidth)},
        {"y", "HEIGHT", "force displayed height", intOpt(&EngineSettings::windowHeight)},
        {"stats", nullptr, "show status", boolOpt(&EngineSettings::showStatus)},
        {"bug", "N", "workaround bugs", intOpt(&EngineSettings::workaroundBugs)},
        {"fast", nullptr, "non-conforming optimisations", boolOpt(&EngineSettings::fast)},
        {"genpts", nullptr, "generate pts", boolOpt(&EngineSettings::genpts)},
        {"drp", "N", "let decoder reorder pts 0=off 1=on -1=auto",
         intOpt(&EngineSettings::decoderReorderPts)},
        {"lowres", "N", "decode at reduced resolution", intOpt(&EngineSettings::lowres)},
        {"skiploop", "N", "skip loop filter (AVDiscard)", intOpt(&EngineSettings::skipLoopFilter)},
        {"skipframe", "N", "skip frames (AVDiscard)", intOpt(&EngineSettings::skipFrame)},
        {"skipidct", "N", "skip IDCT/dequantization (AVDiscard)", intOpt(&EngineSettings::skipIdct)},
        {"idct", "N", "set idct algo", intOpt(&EngineSettings::idctAlgo)},
        {"ec", "N", "set error concealment options", intOpt(&EngineSettings::errorConcealment)},
        {"sync", "TYPE", "set audio-video sync. type (audio, video, ext)",
         [](EngineSettings &s, const char *a) {
             // Only these three words are accepted; unlike showmode, no number is taken.
             if (!std::strcmp(a, "audio"))
                 s.syncType = 0;
             else if (!std::strcmp(a, "video"))
                 s.syncType = 1;
             else if (!std::strcmp(a, "ext"))
                 s.syncType = 2;
             else
                 return false;
             return true;
         }},
        {"autoexit", nullptr, "exit at the end", boolOpt(&EngineSettings::autoexit)},
        {"exitonkeydown", nullptr, "exit on key down", boolOpt(&EngineSettings::exitOnKeyDown)},
        {"exitonmousedown", nullptr, "exit on mouse down", boolOpt(&EngineSettings::exitOnMouseDown)},
        {"loop", "N", "set number of times the playback shall be looped (0 = forever)",
         intOpt(&EngineSettings::loop)},
        {"framedrop", nullptr, "drop frames when cpu is too slow",
         [](EngineSettings &s, const char *a) {
             // -framedrop gives 1 and -noframedrop 0; the -1 default stays only when the option is
             // absent.
             s.framedrop = a ? 1 : 0;
             return true;
         }},
        {"infbuf", nullptr, "don't limit the input buffer size",
         [](EngineSettings &s, const char *a) {
             s.infiniteBuffer = a ? 1 : 0;
             return true;
         }},
        {"rdftspeed", "MSECS", "rdft speed", intOpt(&EngineSettings::rdftSpeed)},
        {"showmode", "MODE", "select show mode (0 = video, 1 = waves, 2 = RDFT)",
         [](EngineSettings &s, const char *a) {
             // The three names give 0 to 2; anything else must be a number from -1 to 2, so "-1"
             // brings back the default, and "5" or "x" make the option fail.
             if (!std::strcmp(a, "video"))
                 s.showMode = 0;
             else if (!std::strcmp(a, "waves"))
                 s.showMode = 1;
             else if (!std::strcmp(a, "rdft"))
                 s.showMode = 2;
             else
                 return parseInt(a, &s.showMode) && s.showMode >= -1 && s.showMode <= 2;
             return true;
         }},
        {"acodec", "NAME", "force audio decoder", stringOpt(&EngineSettings::audioCodec)},
        {"vcodec", "NAME", "force video decoder", stringOpt(&EngineSettings::videoCodec)},
        {"scodec", "NAME", "force subtitle decoder", stringOpt(&EngineSettings::subtitleCodec)},
        {"f", "FMT", "force format", stringOpt(&EngineSettings::inputFormat)},
        {"sws_flags", "FLAGS", "scaler flags (fast_bilinear, bilinear, bicubic, ...)",
         [](EngineSettings &s, const char *a) {
             // Each name selects exactly one libswscale flag; names cannot be combined, and an
             // unknown name fails, keeping the previous flags.
             static const struct
             {
                 const char *name;
                 int flag;
             } table[] = {{"fast_bilinear", SWS_FAST_BILINEAR},
                          {"bilinear", SWS_BILINEAR},
                          {"bicubic", SWS_BICUBIC},
                          {"neighbor", SWS_POINT},
                          {"area", SWS_AREA},
                          {"lanczos", SWS_LANCZOS}};
             for (const auto &t : table)
                 if (!std::strcmp(a, t.name)) {
                     s.swsFlags = t.flag;
                     return true;
                 }
             return false;
         }},
        {"renderer", "PATH", "drawing path: auto, software or accelerated",
         [](EngineSettings &s, const char *a) {
             // Only the three drawing paths are accepted; any other word fails and renderPath
             // keeps its value.
             if (std::strcmp(a, "auto") && std::strcmp(a, "software") && std::strcmp(a, "accelerated"))
                 return false;
             s.renderPath = a;
             return true;
         }},
        {"adev_rate", "HZ", "audio device sample rate (0 = the clip's)",
         intOpt(&EngineSettings::audioDeviceRate)},
        {"adev_channels", "N", "most channels the audio device takes (0 = any)",
         intOpt(&EngineSettings::audioDeviceMaxChannels)},
    };
    return opts;
}
} // namespace

// Walks argv once from left to right, and each option writes its field straight into *settings, so
// a later option overrides an earlier one. When parsing fails, the options applied before the bad
// one stay in *settings.
bool engine_parse_options(int argc, char **argv, EngineSettings *settings, std::string *file,
                          std::string *error)
{
    file->clear();
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        // A word without a leading dash, or a lone "-", is the input file; a second such word is
        // an error.
        if (arg[0] != '-' || !arg[1]) {
            if (!file->empty()) {
                *error = std::string("Argument '") + arg + "' provided as input filename, but '" + *file +
                         "' was already specified.";
                return false;
            }
            *file = arg;
            continue;
        }
        const char *name = arg + 1;
        // -i takes the next argument as the file and, unlike a bare word, replaces a file named
        // earlier.
        if (!std::strcmp(name, "i")) {
            if (i + 1 >= argc) {
                *error = "Missing argument for option 'i'";
                return false;
            }
            *file = argv[++i];
            continue;
        }
        const Option *found = nullptr;
        bool negated = false;
        // Each option is tried first by exact name, then as a negated flag. For "-noan", the entry
        // "an" fails the exact test, but name + 2 is "an" and it takes no value, so audioDisable
        // is set false.
        for (const auto &o : options()) {
            if (!std::strcmp(o.name, name)) {
                found = &o;
                break;
            }
            if (!o.arg && !std::strncmp(name, "no", 2) && !std::strcmp(o.name, name + 2)) {
                found = &o;
                negated = true;
                break;
            }
        }
        if (!found) {
            *error = std::string("Unrecognized option '") + name + "'";
            return false;
        }
        const char *value;
        if (found->arg) {
            if (i + 1 >= argc) {
                *error = std::string("Missing argument for option '") + name + "'";
                return false;
            }
            value = argv[++i];
        } else {
            // A flag gets "1", so boolOpt sees a non-null value and stores true; a negated flag
            // gets null and stores false.
            value = negated ? nullptr : "1";
        }
        if (!found->apply(*settings, value)) {
            *error = std::string("Invalid value '") + (value ? value : "") + "' for option '" + name + "'";
            return false;
        }
    }
    // Options alone are not enough: a bare word or -i must have named the file.
    if (file->empty()) {
        *error = "An input file must be specified";
        return false;
    }
    return true;
}

std::string engine_options_help()
{
    std::ostringstream out;
    for (const auto &o : options()) {
        // Pads the name and placeholder to 22 columns, then adds one space, so the help texts line
        // up: "-ss POS" is 7 characters and gets 15 spaces. A longer left part just pushes its
        // text right.
        std::string left = std::string("-") + o.name + (o.arg ? std::string(" ") + o.arg : "");
        out << "  " << left;
        for (size_t n = left.size(); n < 22; n++)
            out << ' ';
        out << ' ' << o.help << '\n';
    }
    return out.str();
}
