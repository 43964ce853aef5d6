// Exports of generated drives, judged by independent programs: ffprobe,
// ffmpeg (frame marks of the decoded pictures), tesseract, gpsbabel and
// sha256sum.
#include "ExportTestSupport.h"

#include "export/Exporter.h"
#include "telemetry/GpsTelemetry.h"
#include "telemetry/Readouts.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <optional>
#include <set>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include <sys/stat.h>

using namespace exporter;
using exporttest::MarksOf;
using exporttest::ProbeFile;
using exporttest::Quote;
using trivex::mediagen::Camera;
namespace fs = std::filesystem;

namespace {

// Frame rate the checks assume for generated clips and exports. A 4-second clip is 4 × 30 = 120
// frames, and durations are allowed one frame, 1/30 s, of slack.
constexpr int kFps = 30;

// Observer for one export run. It keeps the latest progress fraction and whether progress ever
// went backwards, and it reports cancel to the exporter. The optional onProgress hook lets a test
// act in the middle of a run, for example cancelling or deleting the output folder.
class Watcher : public ExportObserver
{
public:
    std::function<void(double)> onProgress;
    bool cancel = false;
    double last = 0;
    bool fell = false;

    void OnProgress(double fraction) override
    {
        // The flag stays set once raised. The 1e-9 margin ignores rounding noise: going from 0.5
        // to 0.4999999999 does not count, but going from 0.5 to 0.49 does.
        fell = fell || fraction + 1e-9 < last;
        last = fraction;
        if (onProgress)
            onProgress(fraction);
    }
    // Returns whatever the test or its onProgress hook has set, so a cancel takes effect whenever
    // the exporter next asks.
    bool Cancelled() override { return cancel; }
};

// Builds a request from the clip paths, the output path and the span in drive seconds. All other
// fields keep their defaults, so tests set layout, overlays and size afterwards.
ExportRequest Request(const std::vector<std::string> &clips, const std::string &out, double from, double to)
{
    ExportRequest r;
    r.clips = clips;
    r.output = out;
    r.from = from;
    r.to = to;
    return r;
}

// Names are sorted so the comparison against expected vectors does not depend on directory order.
// A missing folder makes directory_iterator throw.
std::vector<std::string> FilesIn(const std::string &folder)
{
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A missing or unparsable manifest yields an empty object, because fromJson returns a null
// document. The field checks then fail instead of crashing.
QJsonObject ReadManifest(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return QJsonDocument::fromJson(QByteArray::fromStdString(text.str())).object();
}

// Matches substrings. An empty `words` matches as soon as any note exists, since find("") returns
// 0. With no notes at all the result is false.
bool NotesMention(const ExportOutcome &o, const std::string &words)
{
    for (const std::string &n : o.notes)
        if (n.find(words) != std::string::npos)
            return true;
    return false;
}

// Frame marks expected for a span of 4-second clips: clip k holds frames
// 0..119, the span's pictures are those whose time lies in [from, to).
std::vector<std::pair<int, int>> ExpectedFrames(double from, double to, int clipSeconds)
{
    std::vector<std::pair<int, int>> frames; // clip, frame index
    const int perClip = clipSeconds * kFps;
    // Each picture gets a global frame number g, which is split into clip and frame. For from 2.5,
    // to 6.5 and 4-second clips: g runs from 75 to 194, which is 120 frames. That gives
    // (0,75)…(0,119) and then (1,0)…(1,74).
    for (int g = static_cast<int>(std::lround(from * kFps)); g < std::lround(to * kFps); ++g)
        frames.push_back({g / perClip, g % perClip});
    return frames;
}

// The number just before `unit` in an OCR text ("42 km/h" -> 42).
std::optional<int> SpeedBefore(const std::string &text, const std::string &unit)
{
    // Only the first occurrence of the unit is used.
    size_t at = text.find(unit);
    if (at == std::string::npos)
        return std::nullopt;
    // Spaces between the number and the unit are skipped. In "42 km/h" the position moves back
    // from 'k' to the space, and the digits "42" are then taken.
    while (at > 0 && text[at - 1] == ' ')
        --at;
    size_t start = at;
    while (start > 0 && std::isdigit(static_cast<unsigned char>(text[start - 1])))
        --start;
    // No digit directly before the unit, for example "km/h" alone, gives nullopt rather than a
    // stoi exception. A minus sign is never read.
    if (start == at)
        return std::nullopt;
    return std::stoi(text.substr(start, at - start));
}

} // namespace

// Side by side across a clip boundary: every picture of the span once, in
// order, front left and rear right of the same instant; sound; index first;
// and the files beside it check out with gpsbabel and sha256sum.
TEST(Export, SideBySideAcrossClipsKeepsEveryPictureOnce)
{
    exporttest::TempDir dir;
    const std::vector<std::string> clips = exporttest::MakeDrive(dir / "drive", 2, 4);
    ASSERT_EQ(clips.size(), 2u);
    fs::create_directory(dir / "out");
    // The span 2.5–6.5 straddles the boundary between the two clips at 4 s, so both clips
    // contribute pictures.
    ExportRequest r = Request(clips, dir / "out/moment.mp4", 2.5, 6.5);
    r.layout = Layout::SideBySide;
    r.overlays = *OverlaysNamed("time,speed,position,gforce");
    // At 640 × 240 side by side, each camera gets a 320 × 240 half. That is why the frame marks
    // are read at x 0 and x 320.
    r.width = 640;
    r.height = 240;
    Watcher watcher;
    const ExportOutcome o = RunExport(r, watcher);
    ASSERT_EQ(o.status, ExportStatus::Done) << o.message;
    // gtest evaluates the streamed message only when the check fails, so front() is called only
    // when a note exists.
    EXPECT_TRUE(o.notes.empty()) << o.notes.front();
    EXPECT_FALSE(watcher.fell);
    EXPECT_DOUBLE_EQ(watcher.last, 1.0);
    EXPECT_EQ(FilesIn(dir / "out"),
              (std::vector<std::string>{"moment.gpx", "moment.manifest.json", "moment.mp4"}));

    const exporttest::Probe p = ProbeFile(r.output);
    EXPECT_EQ(p.streams, (std::vector<std::string>{"video:h264", "audio:aac"}));
    EXPECT_EQ(p.width, 640);
    EXPECT_EQ(p.height, 240);
    EXPECT_DOUBLE_EQ(p.frameRate, kFps);
    // A 4-second span at 30 fps is 120 frames. Any picture dropped or repeated at the clip
    // boundary changes this count.
    EXPECT_EQ(p.frames, 120);
    EXPECT_NEAR(p.duration, 4.0, 1.0 / kFps);
    EXPECT_TRUE(p.moovFirst);

    const auto expected = ExpectedFrames(2.5, 6.5, 4);
    const auto front = MarksOf(r.output, 0, 320, 240);
    const auto rear = MarksOf(r.output, 320, 320, 240);
    // Equal counts in both halves plus per-picture index and camera checks show each picture
    // appears once, in order, and that the halves are not swapped.
    ASSERT_EQ(front.size(), expected.size());
    ASSERT_EQ(rear.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(front[i].index, expected[i].second) << "front picture " << i;
        EXPECT_EQ(front[i].camera, Camera::Front) << "picture " << i;
        EXPECT_EQ(rear[i].index, expected[i].second) << "rear picture " << i;
        EXPECT_EQ(rear[i].camera, Camera::Rear) << "picture " << i;
    }

    // The track: the fixes of drive seconds 2..6, one a second.
    const exporttest::Shell gpx = exporttest::Run("gpsbabel -t -i gpx -f " + Quote(dir / "out/moment.gpx") + " -o unicsv,utc=0 -F -");
    ASSERT_EQ(gpx.status, 0);
    EXPECT_NE(gpx.output.find("2019/03/15,08:30:02"), std::string::npos) << gpx.output;
    EXPECT_NE(gpx.output.find("2019/03/15,08:30:06"), std::string::npos) << gpx.output;
    EXPECT_EQ(gpx.output.find("08:30:01"), std::string::npos) << gpx.output;
    EXPECT_EQ(gpx.output.find("08:30:07"), std::string::npos) << gpx.output;
    // The output is one header line plus five fixes. The absence of seconds 1 and 7 shows the
    // track is not padded past the whole seconds that cover the span.
    EXPECT_EQ(std::count(gpx.output.begin(), gpx.output.end(), '\n'), 1 + 5);

    // The manifest: every source and written file hashed as sha256sum sees it.
    const QJsonObject m = ReadManifest(dir / "out/moment.manifest.json");
    EXPECT_EQ(m["program"].toString(), "trivex-export");
    EXPECT_FALSE(m["version"].toString().isEmpty());
    EXPECT_EQ(m["layout"].toString(), "side-by-side");
    EXPECT_EQ(m["overlays"].toArray().size(), 4);
    EXPECT_EQ(m["span"].toObject()["start_utc"].toString(), "2019-03-15T08:30:02.500Z");
    EXPECT_EQ(m["span"].toObject()["end_utc"].toString(), "2019-03-15T08:30:06.500Z");
    const QJsonArray sources = m["sources"].toArray();
    // Three files per clip times two clips.
    EXPECT_EQ(sources.size(), 6); // front, rear and log of both clips
    QJsonArray all = sources;
    for (const QJsonValue &v : m["outputs"].toArray())
        all.append(v);
    // Only two outputs are listed although out holds three files, so the manifest does not list
    // itself.
    EXPECT_EQ(m["outputs"].toArray().size(), 2);
    for (const QJsonValue &v : all) {
        const QJsonObject f = v.toObject();
        const std::string name = f["name"].toString().toStdString();
        // Written files are looked up under out and sources under drive, chosen by role. The name
        // field is a bare file name.
        const std::string path = (f["role"].toString() == "video" || f["role"].toString() == "track")
                                     ? dir / ("out/" + name)
                                     : dir / ("drive/" + name);
        const exporttest::Shell sum = exporttest::Run("sha256sum " + Quote(path));
        ASSERT_EQ(sum.status, 0) << path;
        // The first 64 characters of sha256sum's output are the hex digest.
        EXPECT_EQ(sum.output.substr(0, 64), f["sha256"].toString().toStdString()) << name;
        EXPECT_EQ(static_cast<qint64>(fs::file_size(path)), f["size"].toInteger()) << name;
    }
}

// The speed drawn into the picture at drive second N is the viewer's speed
// readout at that second of its clip, read back by OCR.
TEST(Export, BurnedInSpeedIsTheViewersReadout)
{
    exporttest::TempDir dir;
    const std::vector<std::string> clips = exporttest::MakeDrive(dir / "drive", 2, 6);
    ASSERT_EQ(clips.size(), 2u);
    ExportRequest r = Request(clips, dir / "speed.mp4", 1, 11);
    r.overlays.speed = true;
    r.width = 640;
    r.height = 480;
    Watcher watcher;
    const ExportOutcome o = RunExport(r, watcher);
    ASSERT_EQ(o.status, ExportStatus::Done) << o.message;

    int checked = 0;
    std::set<int> speeds;
    for (int driveSecond : {2, 4, 7, 9}) {
        // With 6-second clips, drive second 7 is clip 1, second 1. Its log is REC_00002.nmea.
        const int clip = driveSecond / 6, second = driveSecond % 6;
        telemetry::CGpsTelemetry gps;
        double lat = 0, lng = 0;
        const std::string log = dir / ("drive/REC_0000" + std::to_string(clip + 1) + ".nmea");
        gps.LoadGpsLog(log, 1, 6, lat, lng);
        // The expected value comes from the readout code, not from the exporter, so the two are
        // checked against each other.
        const trivex::ReadoutTexts readout = trivex::ReadoutsFor(gps, second, 6, trivex::SpeedUnit::Kph);
        const int expected = readout.needleSpeed;
        speeds.insert(expected);
        // The middle of that second; the text sits in the lower left.
        const std::string text = exporttest::OcrAt(r.output, driveSecond + 0.5 - r.from, 0, 360, 320, 120);
        const std::optional<int> read = SpeedBefore(text, trivex::UnitText(trivex::SpeedUnit::Kph));
        ASSERT_TRUE(read) << "second " << driveSecond << ": " << text;
        EXPECT_EQ(*read, expected) << "second " << driveSecond << ": " << text;
        ++checked;
    }
    EXPECT_EQ(checked, 4);
    // Without several distinct speeds, a constant burned-in number could pass every check.
    EXPECT_GE(speeds.size(), 3u); // the seconds are told apart by their speed
}

// A stream copy starts at the key frame before the span and says so.
TEST(Export, StreamCopyCutsAtKeyFrames)
{
    exporttest::TempDir dir;
    const std::vector<std::string> clips = exporttest::MakeDrive(dir / "drive", 2, 4);
    ASSERT_EQ(clips.size(), 2u);
    ExportRequest r = Request(clips, dir / "copy.mp4", 2.5, 6.5);
    r.streamCopy = true;
    Watcher watcher;
    // With umask 077, newly created files get owner read/write only. The old umask is restored
    // right after the run so later tests are unaffected.
    const mode_t umaskBefore = ::umask(077); // positions are private to a user who says so
    const ExportOutcome o = RunExport(r, watcher);
    ::umask(umaskBefore);
    ASSERT_EQ(o.status, ExportStatus::Done) << o.message;
    for (const std::string &written : {r.output, dir / "copy.manifest.json"})
        EXPECT_EQ(fs::status(written).permissions(), fs::perms::owner_read | fs::perms::owner_write) << written;
    EXPECT_DOUBLE_EQ(o.from, 2.0); // one key frame a second
    EXPECT_TRUE(NotesMention(o, "key frame")) << (o.notes.empty() ? "" : o.notes.front());

    const exporttest::Probe p = ProbeFile(r.output);
    EXPECT_EQ(p.streams, (std::vector<std::string>{"video:h264", "audio:aac"}));
    EXPECT_TRUE(p.moovFirst);
    // Starting at the key frame at 2.0 and ending at 6.5 gives 4.5 s × 30 = 135 frames.
    EXPECT_EQ(p.frames, 135);
    EXPECT_NEAR(p.duration, 4.5, 1.0 / kFps);
    const auto expected = ExpectedFrames(2.0, 6.5, 4);
    const auto marks = MarksOf(r.output, 0, 320, 240);
    ASSERT_EQ(marks.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(marks[i].index, expected[i].second) << "picture " << i;
    const QJsonObject m = ReadManifest(dir / "copy.manifest.json");
    EXPECT_EQ(m["quality"].toString(), "stream copy, cut at key frames");
}

// Cancel, or an output folder that goes away, leaves no file behind.
TEST(Export, CancelAndVanishedFolderLeaveNoFile)
{
    exporttest::TempDir dir;
    const std::vector<std::string> clips = exporttest::MakeDrive(dir / "drive", 1, 4);
    ASSERT_EQ(clips.size(), 1u);
    // Both the re-encode path and the stream-copy path are checked.
    for (bool copy : {false, true}) {
        fs::create_directory(dir / "out");
        ExportRequest r = Request(clips, dir / "out/x.mp4", 0, 4);
        r.streamCopy = copy;
        Watcher watcher;
        // The cancel flag stays set once progress passes 0.3.
        watcher.onProgress = [&](double f) { watcher.cancel = watcher.cancel || f > 0.3; };
        const ExportOutcome o = RunExport(r, watcher);
        EXPECT_EQ(o.status, ExportStatus::Cancelled) << o.message;
        EXPECT_TRUE(FilesIn(dir / "out").empty()) << (copy ? "copy" : "re-encode");

        Watcher remover;
        // Deletes the output folder partway through the run, while the exporter is still writing.
        remover.onProgress = [&](double f) {
            if (f > 0.3)
                fs::remove_all(dir / "out");
        };
        fs::create_directory(dir / "out");
        const ExportOutcome gone = RunExport(r, remover);
        EXPECT_EQ(gone.status, ExportStatus::Failed);
        EXPECT_NE(gone.message.find("folder"), std::string::npos) << gone.message;
        // The exporter must not recreate the deleted folder.
        EXPECT_FALSE(fs::exists(dir / "out"));
        fs::create_directory(dir / "out");
        fs::remove_all(dir / "out");
    }
    // The output's folder was never created, so the export has to fail before writing anything.
    const ExportOutcome missing = [&] {
        Watcher w;
        return RunExport(Request(clips, dir / "nowhere/x.mp4", 0, 1), w);
    }();
    EXPECT_EQ(missing.status, ExportStatus::Failed);
    EXPECT_NE(missing.message.find("does not exist"), std::string::npos) << missing.message;
}

// Damaged or incomplete input: what exists is exported, with a note.
TEST(Export, BadInputExportsWhatExistsWithANote)
{
    // One row per bad-input case. tweak changes the generator options before the drive is written,
    // and damage alters files afterwards. note is the text expected in some note, and gpx says
    // whether a track file should exist.
    const struct
    {
        const char *what;
        void (*tweak)(trivex::mediagen::DriveOptions &);
        void (*damage)(const std::string &folder);
        const char *note;
        bool gpx;
    } cases[] = {
        {"no rear twin of the second clip", nullptr,
         [](const std::string &d) { fs::remove(d + "/REC_00002R.MOV"); }, "no rear twin", true},
        {"no rear at all", [](trivex::mediagen::DriveOptions &o) { o.rear = false; }, nullptr, "front only", true},
        {"no GPS", [](trivex::mediagen::DriveOptions &o) { o.gps.gps = false; }, nullptr, "no GPS fix", false},
        {"no logs", [](trivex::mediagen::DriveOptions &o) { o.nmea = false; }, nullptr, "no GPS fix", false},
        {"first clip cut short", [](trivex::mediagen::DriveOptions &o) { o.clip.truncateAt = 0.6; }, nullptr,
         "ends early", true},
        {"first clip damaged", [](trivex::mediagen::DriveOptions &o) { o.clip.garbageBytes = 4000; }, nullptr, "",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        exporttest::TempDir dir;
        const std::vector<std::string> clips = exporttest::MakeDrive(dir / "drive", 2, 4, c.tweak);
        ASSERT_EQ(clips.size(), 2u);
        if (c.damage)
            c.damage(dir / "drive");
        // The span 1–7 crosses the clip boundary at 4 s, so both clips, damaged or not, are read.
        ExportRequest r = Request(clips, dir / "bad.mp4", 1, 7);
        r.layout = Layout::SideBySide;
        r.overlays = *OverlaysNamed("time,speed,position,gforce");
        Watcher watcher;
        const ExportOutcome o = RunExport(r, watcher);
        ASSERT_EQ(o.status, ExportStatus::Done) << o.message;
        // For the damaged case the note is empty, so the check only requires that at least one
        // note exists.
        EXPECT_TRUE(NotesMention(o, c.note)) << (o.notes.empty() ? "no notes" : o.notes.front());
        // Without fixes, either from GPS turned off or from no logs, no track file is written.
        EXPECT_EQ(fs::exists(dir / "bad.gpx"), c.gpx);
        const exporttest::Probe p = ProbeFile(r.output);
        EXPECT_GT(p.frames, 0);
        EXPECT_TRUE(p.moovFirst);
        const QJsonObject m = ReadManifest(dir / "bad.manifest.json");
        // The manifest carries exactly as many notes as the outcome reports.
        EXPECT_EQ(m["notes"].toArray().size(), static_cast<qsizetype>(o.notes.size()));
    }
}
