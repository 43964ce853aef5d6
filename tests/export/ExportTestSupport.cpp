#include "ExportTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <sys/wait.h>

extern "C" {
#include <libavutil/log.h>
}

namespace exporttest {

namespace {
// The damaged-input cases make the decoders talk; the tests judge the result.
const bool g_quiet = [] {
    // Runs during static initialisation, so the whole test process logs only fatal libav messages.
    av_log_set_level(AV_LOG_FATAL);
    return true;
}();
} // namespace

std::string Quote(const std::string &text)
{
    // Each single quote becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

Shell Run(const std::string &command)
{
    Shell result;
    FILE *p = popen(command.c_str(), "r");
    // If popen fails, the result keeps status -1 and empty output.
    if (!p)
        return result;
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0)
        result.output.append(buffer, n);
    const int status = pclose(p);
    // A command ended by a signal also reports -1.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::vector<std::string> MakeDrive(const std::string &folder, int clips, int seconds,
                                   void (*tweak)(trivex::mediagen::DriveOptions &))
{
    trivex::mediagen::DriveOptions o;
    o.outDir = folder;
    o.clips = clips;
    // Size and length are set before tweak, so tweak can override them.
    o.clip.width = 320;
    o.clip.height = 240;
    o.clip.seconds = seconds;
    if (tweak)
        tweak(o);
    std::vector<std::string> written;
    if (!trivex::mediagen::WriteDrive(o, &written))
        return {};
    std::vector<std::string> fronts;
    for (int k = 0; k < clips; ++k) {
        char name[32];
        // Names are the prefix plus a five-digit number counted from firstNumber; with firstNumber
        // 1, clip k = 2 gets 00003.
        std::snprintf(name, sizeof name, "/%s_%05d", o.prefix.c_str(), o.firstNumber + k);
        fronts.push_back(folder + name + trivex::mediagen::ClipExtension(o.clip.container));
    }
    return fronts;
}

Probe ProbeFile(const std::string &path)
{
    Probe p;
    // Each line reads name,type and is stored swapped as type:name.
    const Shell streams = Run("ffprobe -v error -show_entries stream=codec_type,codec_name -of csv=p=0 " + Quote(path));
    std::istringstream lines(streams.output);
    for (std::string line; std::getline(lines, line);) {
        const size_t comma = line.find(',');
        if (comma != std::string::npos)
            p.streams.push_back(line.substr(comma + 1) + ":" + line.substr(0, comma));
    }
    const Shell video = Run("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                            "stream=width,height,r_frame_rate,nb_read_frames,duration -of default=nw=1 " +
                            Quote(path));
    std::istringstream fields(video.output);
    for (std::string line; std::getline(fields, line);) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "width")
            p.width = std::atoi(value.c_str());
        else if (key == "height")
            p.height = std::atoi(value.c_str());
        else if (key == "nb_read_frames")
            p.frames = std::atoi(value.c_str());
        else if (key == "duration")
            p.duration = std::atof(value.c_str());
        else if (key == "r_frame_rate") {
            int num = 0, den = 1;
            // The rate comes as a fraction such as 30/1; a zero or missing denominator leaves
            // frameRate at 0.
            if (std::sscanf(value.c_str(), "%d/%d", &num, &den) == 2 && den > 0)
                p.frameRate = double(num) / den;
        }
    }
    // The trace log names every box with its parent; grep keeps only the top-level types, in file
    // order.
    const Shell boxes = Run("ffprobe -v trace " + Quote(path) + " 2>&1 | grep -o \"type:'[a-z]*' parent:'root'\"");
    const size_t moov = boxes.output.find("'moov'"), mdat = boxes.output.find("'mdat'");
    // Both boxes must be found, otherwise moovFirst stays false.
    p.moovFirst = moov != std::string::npos && mdat != std::string::npos && moov < mdat;
    return p;
}

std::vector<trivex::mediagen::FrameMark> MarksOf(const std::string &path, int x, int w, int h)
{
    // Each decoded picture is cropped to w x h at column x and written as raw 8-bit grey;
    // passthrough keeps every picture without duplicates or drops.
    const std::string command = "ffmpeg -v error -i " + Quote(path) + " -fps_mode passthrough -vf crop=" +
                                std::to_string(w) + ":" + std::to_string(h) + ":" + std::to_string(x) +
                                ":0 -f rawvideo -pix_fmt gray -";
    const Shell pictures = Run(command);
    std::vector<trivex::mediagen::FrameMark> marks;
    const size_t size = static_cast<size_t>(w) * h;
    // The output is cut into w * h byte pictures, and a partial picture at the end is dropped.
    for (size_t at = 0; at + size <= pictures.output.size(); at += size)
        marks.push_back(trivex::mediagen::ReadFrameMark(
            reinterpret_cast<const uint8_t *>(pictures.output.data() + at), w, w, h));
    return marks;
}

std::string OcrAt(const std::string &path, double seconds, int x, int y, int w, int h)
{
    // The folder and its PNG are removed when this function returns, after tesseract has read the
    // PNG.
    TempDir dir;
    const std::string png = dir / "picture.png";
    char at[32];
    std::snprintf(at, sizeof at, "%.3f", seconds);
    // Cut out, scaled up and turned dark on light: tesseract reads that best.
    Run("ffmpeg -v error -ss " + std::string(at) + " -i " + Quote(path) + " -frames:v 1 -vf crop=" +
        std::to_string(w) + ":" + std::to_string(h) + ":" + std::to_string(x) + ":" + std::to_string(y) +
        ",scale=iw*2:ih*2,format=gray,negate -y " + Quote(png));
    // --psm 6 has tesseract read the crop as one uniform block of text; its errors are discarded.
    return Run("tesseract " + Quote(png) + " - --psm 6 2>/dev/null").output;
}

} // namespace exporttest
