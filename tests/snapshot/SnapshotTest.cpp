// Snapshot files: names, the format each extension gives, the pictures
// decoded back (frame mark, upright, colours), EXIF read back, failures that
// leave the old file, and the command's pause and resume.
#include "engine/VideoState.h"
#include "sample-drive/MediaGen.h"
#include "sample-drive/NmeaGen.h"
#include "telemetry/GpsTelemetry.h"
#include "snapshot/Snapshot.h"
#include "ui/SnapshotCommand.h"
#include "platform/MessageBox.h"
#include "../support/FifoGuard.h"

#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include <libexif/exif-data.h>
#include <libexif/exif-utils.h>

#include <cmath>
#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace mg = trivex::mediagen;
using snapshot::ImageFormat;

namespace {

// Reads the whole file as bytes. A path that cannot be opened gives an empty string, because the
// stream yields no characters.
std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Creates or truncates the file. The temporary stream is closed at the end of the statement, so
// the bytes are on disk before the next read or snapshot call.
void writeAll(const std::string &path, const std::string &data)
{
    std::ofstream(path, std::ios::binary) << data;
}

// A sample-drive picture as the engine hands it over: drawn in studio-range
// YUV, converted by the engine's snapshot conversion.
snapshot::Picture enginePicture(int width, int height, int frameIndex, mg::Camera camera)
{
    // Width, height and format must all be set before av_frame_get_buffer can size the three YUV
    // planes.
    AVFrame *f = av_frame_alloc();
    f->width = width;
    f->height = height;
    f->format = AV_PIX_FMT_YUV420P;
    snapshot::Picture p;
    // If the buffer cannot be allocated, p stays a default Picture, and the callers' valid()
    // checks fail.
    if (av_frame_get_buffer(f, 0) == 0) {
        uint8_t *planes[3] = {f->data[0], f->data[1], f->data[2]};
        const int strides[3] = {f->linesize[0], f->linesize[1], f->linesize[2]};
        mg::DrawFrame(planes, strides, width, height, frameIndex, camera, frameIndex / 30.0, {});
        p.width = width;
        p.height = height;
        // The buffer holds 3 bytes per pixel, widened to size_t before multiplying. For example,
        // 322 × 180 gives 173,880 bytes.
        p.bgr.resize(static_cast<size_t>(width) * height * 3);
        // Any result other than 1 resets p to empty, so a failed conversion cannot reach a test as
        // a half-filled picture.
        if (snapshot_convert(f, width, height, p.bgr.data()) != 1)
            p = {};
    }
    // The frame is freed on every path, including when buffer allocation failed.
    av_frame_free(&f);
    return p;
}

// Returns the entry for the tag within one IFD, or null when the written file has no such tag
// there.
ExifEntry *entry(ExifData *d, ExifIfd ifd, int tag)
{
    return exif_content_get_entry(d->ifd[ifd], static_cast<ExifTag>(tag));
}

std::string ascii(ExifEntry *e)
{
    // Gives an empty string for a missing entry or a non-ASCII one. Otherwise it takes the bytes
    // up to the first NUL.
    return e && e->format == EXIF_FORMAT_ASCII ? std::string(reinterpret_cast<const char *>(e->data)) : "";
}

double rationalAt(ExifData *d, ExifEntry *e, int i)
{
    // Returns NaN for a missing entry, a non-rational one, or an index past its components. Any
    // QCOMPARE or range check on a NaN fails.
    if (!e || e->format != EXIF_FORMAT_RATIONAL || static_cast<int>(e->components) <= i)
        return NAN;
    // Each EXIF rational is two 32-bit values, 8 bytes in all, so component i starts at byte 8*i.
    // The byte order comes from the parsed data.
    const ExifRational r = exif_get_rational(e->data + 8 * i, exif_data_get_byte_order(d));
    // A zero denominator gives NaN rather than dividing.
    return r.denominator ? double(r.numerator) / r.denominator : NAN;
}

double degrees(ExifData *d, ExifEntry *e)
{
    // Turns degrees, minutes and seconds into decimal degrees. For example, 33, 51 and 24.4224
    // give 33 + 0.85 + 0.006784 = 33.856784. A NaN in any part makes the whole result NaN.
    return rationalAt(d, e, 0) + rationalAt(d, e, 1) / 60 + rationalAt(d, e, 2) / 3600;
}

// The video host as the command sees it.
class FakeTarget : public SnapshotTarget
{
public:
    bool RunActive() const override { return active; }
    PlayState PlayStatus() const override { return status; }
    uint64_t RunId() const override { return run; }
    // Counts each call and flips Playing to Paused, and anything else to Playing. The tests read
    // toggles to see how many pauses and resumes the command issued.
    void TogglePause() override
    {
        ++toggles;
        status = status == PlayState::Playing ? PlayState::Paused : PlayState::Playing;
    }
    // Records the chosen path and returns saveResult without writing anything, so command tests
    // can use paths that do not exist.
    bool SaveSnapshot(const std::string &path, const snapshot::Tags &) override
    {
        saved.push_back(path);
        return saveResult;
    }
    // Defaults are an active run with id 7 that is playing and saves successfully. Tests change
    // these fields before or during Run.
    bool active = true;
    PlayState status = PlayState::Playing;
    uint64_t run = 7;
    // Each TogglePause call adds one.
    int toggles = 0;
    bool saveResult = true;
    // Every path passed to SaveSnapshot, in call order.
    std::vector<std::string> saved;
};

} // namespace

class SnapshotTest : public QObject
{
    Q_OBJECT

private slots:
    // The default name uses the lowest free number in the folder, not one past the highest.
    void defaultNames()
    {
        QTemporaryDir dir;
        const std::string d = dir.path().toStdString();
        // In an empty folder the first name is numbered 1.
        QCOMPARE(snapshot::DefaultSnapshotName(d), std::string("Snap-1.jpg"));
        writeAll(d + "/Snap-1.jpg", "x");
        writeAll(d + "/Snap-2.jpg", "x");
        // With 1 and 2 taken, the next free number is 3.
        QCOMPARE(snapshot::DefaultSnapshotName(d), std::string("Snap-3.jpg"));
        ::unlink((d + "/Snap-1.jpg").c_str());
        QCOMPARE(snapshot::DefaultSnapshotName(d), std::string("Snap-1.jpg")); // the gap
        ::mkdir((d + "/Snap-1.jpg").c_str(), 0700);                          // a folder counts as taken
        // After the folder fills slot 1, numbers 1 and 2 are both taken, so 3 is chosen again.
        QCOMPARE(snapshot::DefaultSnapshotName(d), std::string("Snap-3.jpg"));
        // A folder that does not exist gives the unnumbered name.
        QCOMPARE(snapshot::DefaultSnapshotName(d + "/gone"), std::string("Snap.jpg"));
    }

    void formatAndRearNames()
    {
        const struct
        {
            const char *path;
            ImageFormat format;
            const char *rear;
        } cases[] = {
            {"/t/Snap-1.jpg", ImageFormat::Jpeg, "/t/Snap-1R.jpg"},
            {"/t/Snap-1.JPG", ImageFormat::Jpeg, "/t/Snap-1R.JPG"},
            {"/t/a.JPEG", ImageFormat::Jpeg, "/t/aR.JPEG"},
            {"/t/a.png", ImageFormat::Png, "/t/aR.png"},
            {"/t/a.PnG", ImageFormat::Png, "/t/aR.PnG"},
            {"/t/a.bmp", ImageFormat::Bmp, "/t/aR.bmp"},
            {"/t/a.BMP", ImageFormat::Bmp, "/t/aR.BMP"},
            {"/t/shot", ImageFormat::Jpeg, "/t/shotR"},
            {"/t/a.tif", ImageFormat::Jpeg, "/t/aR.tif"},
            {"/t/a.b.png", ImageFormat::Png, "/t/a.bR.png"},
            {"/t/a.jpg.d/Snap-1.jpg", ImageFormat::Jpeg, "/t/a.jpg.d/Snap-1R.jpg"},
            {"/t/x.png.d/shot", ImageFormat::Jpeg, "/t/x.png.d/shotR"},
            {"/t/.png", ImageFormat::Jpeg, "/t/.pngR"},
        };
        // The extension is matched without regard to case. No extension, or an unknown one, means
        // JPEG. The rear name puts R before the last dot of the file name only. A dot in a folder
        // name is ignored, and a name that starts with its only dot, such as ".png", counts as
        // having no extension.
        for (const auto &c : cases) {
            QVERIFY2(snapshot::FormatForPath(c.path) == c.format, c.path);
            QCOMPARE(snapshot::RearSnapshotPath(c.path), std::string(c.rear));
        }
        // An empty path gives an empty rear name rather than "R".
        QCOMPARE(snapshot::RearSnapshotPath(""), std::string());
    }

    // Each format decodes to the picture the engine showed: its frame mark
    // (so upright and complete), and the front camera's blue.
    void eachFormatDecodesBack()
    {
        QTemporaryDir dir;
        // Each row is 322 × 3 = 966 bytes, which is not a multiple of 4. So the bitmap rows need 2
        // padding bytes, and Qt's decoded rows are padded too.
        const snapshot::Picture picture = enginePicture(322, 180, 1234, mg::Camera::Front);
        QVERIFY(picture.valid());
        const struct
        {
            const char *name;
            const char *magic;
            // This is the allowed difference per colour channel: 12 for JPEG, which loses detail,
            // and 3 for PNG and BMP.
            int tolerance;
        } cases[] = {{"a.jpg", "\xFF\xD8", 12}, {"b.JPEG", "\xFF\xD8", 12}, {"c", "\xFF\xD8", 12},
                     {"d.png", "\x89PNG", 3},   {"e.PNG", "\x89PNG", 3},     {"f.bmp", "BM", 3}};
        for (const auto &c : cases) {
            const std::string path = dir.filePath(c.name).toStdString();
            // "c" has no extension, so it is written as JPEG, as in formatAndRearNames.
            QVERIFY2(snapshot::WriteSnapshot(path, picture, {}), c.name);
            const std::string bytes = readAll(path);
            // The file must begin with its format's signature bytes. This shows the extension
            // chose the encoder, whatever Qt would accept on load.
            QVERIFY2(bytes.compare(0, std::strlen(c.magic), c.magic) == 0, c.name);
            QImage img;
            // loadFromData finds the format from the content, not from the name.
            QVERIFY2(img.loadFromData(reinterpret_cast<const uchar *>(bytes.data()), int(bytes.size())), c.name);
            // Converting gives 3-byte RGB pixels for every format, which is the layout the mark
            // reader is told to expect.
            img = img.convertToFormat(QImage::Format_RGB888);
            QCOMPARE(img.size(), QSize(322, 180));
            // Rows are read with Qt's bytesPerLine stride, because decoded lines may be padded.
            // For example, 966 bytes per row become 968.
            const mg::FrameMark mark = mg::ReadFrameMarkRgb(img.constBits(), img.bytesPerLine(), img.width(),
                                                            img.height(), 3, mg::PixelOrder::Rgb, false);
            QCOMPARE(mark.index, 1234);
            QVERIFY(mark.camera == mg::Camera::Front);
            // Background below the mark, left of the text: the front's RGB (24, 56, 120).
            const QColor bg = img.pixelColor(6, 120);
            QVERIFY2(std::abs(bg.red() - 24) <= c.tolerance && std::abs(bg.green() - 56) <= c.tolerance &&
                         std::abs(bg.blue() - 120) <= c.tolerance,
                     qPrintable(QStringLiteral("%1: %2,%3,%4").arg(c.name).arg(bg.red()).arg(bg.green()).arg(bg.blue())));
        }
    }

    // The bitmap file as laid out for 24 bits: padded rows, bottom row first.
    void bitmapLayout()
    {
        // A 5×2 picture whose bytes are 0 to 29, each equal to its own offset. This shows where
        // every source byte lands in the file.
        snapshot::Picture p;
        p.width = 5;
        p.height = 2;
        for (int i = 0; i < 30; ++i)
            p.bgr.push_back(static_cast<uint8_t>(i));
        const std::string bmp = snapshot::EncodeBmp(p);
        // The header is 54 bytes. Each row is 5 × 3 = 15 bytes padded to 16, and there are two
        // rows, so the file is 54 + 32 = 86 bytes.
        QCOMPARE(bmp.size(), size_t(54 + 16 * 2));
        auto le32 = [&](size_t at) {
            return uint32_t(uint8_t(bmp[at])) | uint32_t(uint8_t(bmp[at + 1])) << 8 |
                   uint32_t(uint8_t(bmp[at + 2])) << 16 | uint32_t(uint8_t(bmp[at + 3])) << 24;
        };
        QCOMPARE(bmp.substr(0, 2), std::string("BM"));
        // Bytes 2 to 5 hold the whole file size, 86.
        QCOMPARE(le32(2), 54u + 32u);
        // The pixel data starts right after the 54-byte header.
        QCOMPARE(le32(10), 54u);
        // The info header size, 40, followed by width 5 and a positive height of 2.
        QCOMPARE(le32(14), 40u);
        QCOMPARE(le32(18), 5u);
        QCOMPARE(le32(22), 2u);
        // 24 bits per pixel, which is 3 bytes in BGR order, as in Picture::bgr.
        QCOMPARE(uint8_t(bmp[28]), uint8_t(24));
        // The image size counts the padded rows: 16 × 2 = 32.
        QCOMPARE(le32(34), 32u);
        // The first stored row holds source bytes 0 to 14 unchanged, so its last byte is 14. One
        // zero pad byte follows at offset 15.
        QCOMPARE(uint8_t(bmp[54 + 14]), uint8_t(14));
        QCOMPARE(uint8_t(bmp[54 + 15]), uint8_t(0)); // padding
        QCOMPARE(uint8_t(bmp[54 + 16]), uint8_t(15)); // second row
    }

    void exifReadBack()
    {
        QTemporaryDir dir;
        const snapshot::Picture picture = enginePicture(160, 90, 3, mg::Camera::Rear);
        snapshot::Tags tags;
        tags.hasTime = true;
        // struct tm counts years from 1900 and months from 0, so 119 and 2 mean 2019 and March, as
        // the expected "2019:03:15" shows.
        tags.time.tm_year = 119;
        tags.time.tm_mon = 2;
        tags.time.tm_mday = 15;
        tags.time.tm_hour = 8;
        tags.time.tm_min = 30;
        tags.time.tm_sec = 7;
        tags.hasFix = true;
        // A negative latitude must come back as reference "S" with a positive magnitude. The
        // positive longitude gives "E".
        tags.latitude = -33.856784;
        tags.longitude = 151.215297;
        // A negative altitude must come back as reference byte 1 with the magnitude 12.5.
        tags.altitude = -12.5;
        tags.speedKmh = 87;
        const std::string path = dir.filePath("g.jpg").toStdString();
        QVERIFY(snapshot::WriteSnapshot(path, picture, tags));
        const std::string bytes = readAll(path);
        ExifData *d = exif_data_new_from_data(reinterpret_cast<const unsigned char *>(bytes.data()),
                                              static_cast<unsigned>(bytes.size()));
        QVERIFY(d);
        // The EXIF date format separates every field with colons. The same text goes into both the
        // original-time tag and IFD0's time tag.
        QCOMPARE(ascii(entry(d, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL)), std::string("2019:03:15 08:30:07"));
        QCOMPARE(ascii(entry(d, EXIF_IFD_0, EXIF_TAG_DATE_TIME)), std::string("2019:03:15 08:30:07"));
        QCOMPARE(ascii(entry(d, EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE_REF)), std::string("S"));
        QCOMPARE(ascii(entry(d, EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE_REF)), std::string("E"));
        // degrees() rebuilds the decimal value from the three rationals. A difference below 1e-6
        // allows for rounding in the stored fractions.
        QVERIFY(std::fabs(degrees(d, entry(d, EXIF_IFD_GPS, EXIF_TAG_GPS_LATITUDE)) - 33.856784) < 1e-6);
        QVERIFY(std::fabs(degrees(d, entry(d, EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE)) - 151.215297) < 1e-6);
        ExifEntry *altRef = entry(d, EXIF_IFD_GPS, EXIF_TAG_GPS_ALTITUDE_REF);
        QVERIFY(altRef && altRef->data[0] == 1);
        QCOMPARE(rationalAt(d, entry(d, EXIF_IFD_GPS, EXIF_TAG_GPS_ALTITUDE), 0), 12.5);
        QCOMPARE(ascii(entry(d, EXIF_IFD_GPS, EXIF_TAG_GPS_SPEED_REF)), std::string("K"));
        QCOMPARE(rationalAt(d, entry(d, EXIF_IFD_GPS, EXIF_TAG_GPS_SPEED), 0), 87.0);
        // The parsed data is released before the file is loaded again as a picture.
        exif_data_unref(d);
        // Still a picture every decoder reads, with the mark intact.
        QImage img;
        QVERIFY(img.load(QString::fromStdString(path)));
        img = img.convertToFormat(QImage::Format_RGB888);
        // The frame mark still reads back as index 3 once the EXIF block has been added.
        QCOMPARE(mg::ReadFrameIndexRgb(img.constBits(), img.bytesPerLine(), img.width(), img.height(), 3,
                                       mg::PixelOrder::Rgb, false),
                 3);

        // Without a fix: the time, and no position at all.
        tags.hasFix = false;
        // Writing to the same path replaces the earlier tagged file.
        QVERIFY(snapshot::WriteSnapshot(path, picture, tags));
        const std::string second = readAll(path);
        d = exif_data_new_from_data(reinterpret_cast<const unsigned char *>(second.data()),
                                    static_cast<unsigned>(second.size()));
        QVERIFY(d);
        QVERIFY(entry(d, EXIF_IFD_EXIF, EXIF_TAG_DATE_TIME_ORIGINAL));
        // An empty GPS IFD means no position tag at all, not even the reference letters.
        QCOMPARE(d->ifd[EXIF_IFD_GPS]->count, 0u);
        exif_data_unref(d);
    }

    // The tags of a second come from the clip's GPS log and telemetry.
    void tagsFromTheDrive()
    {
        QTemporaryDir dir;
        const std::string base = dir.filePath("REC_00001").toStdString();
        writeAll(base + ".MOV", "clip");
        trivex::nmeagen::NmeaOptions o;
        // The generated log covers 20 seconds, with the fix lost from second 10 to second 12.
        o.seconds = 20;
        o.lostFixFrom = 10;
        o.lostFixTo = 12;
        QVERIFY(trivex::nmeagen::WriteNmeaLog(base + ".nmea", o));
        telemetry::CGpsTelemetry t;
        double lat = 0, lng = 0;
        // Loads seconds 1 to 20 of the log into t. The lat and lng outputs are not checked here.
        t.LoadGpsLog(base + ".nmea", 1, 20, lat, lng);

        // At second 5 the expected stamp is 08:30:05, so the log's clock reads 08:30:00 at second
        // 0.
        snapshot::Tags tags = snapshot::TagsFor(base + ".MOV", 5, &t);
        QVERIFY(tags.hasTime);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tags.time);
        QCOMPARE(std::string(text), std::string("2019-03-15 08:30:05"));
        QCOMPARE(tags.utcOffsetMinutes, 0);
        QVERIFY(tags.hasFix);
        // Exact equality shows TagsFor copies the telemetry's values for that second unchanged.
        QCOMPARE(tags.latitude, t.GetLatitude(5));
        QCOMPARE(tags.longitude, t.GetLongitude(5));
        QCOMPARE(tags.altitude, t.GetAltitude(5));
        QCOMPARE(tags.speedKmh, t.GetSpeed(5));

        // Second 11 lies within the lost-fix span of 10 to 12. The time is kept, but no position
        // is given.
        tags = snapshot::TagsFor(base + ".MOV", 11, &t); // the fix is lost there
        QVERIFY(tags.hasTime);
        QVERIFY(!tags.hasFix);

        ::unlink((base + ".nmea").c_str()); // no log: the clip file's time
        // With no telemetry and no log, the time must still be found, here from the clip file, and
        // there is no fix.
        tags = snapshot::TagsFor(base + ".MOV", 5, nullptr);
        QVERIFY(tags.hasTime);
        QVERIFY(!tags.hasFix);
    }

    // A clip with its GPS inside (a GPMF track) and no log: the clock and
    // position come from the clip itself.
    void tagsFromTelemetryInsideTheClip()
    {
        QTemporaryDir dir;
        mg::DriveOptions d;
        d.outDir = dir.path().toStdString();
        // One 6-second 64×48 MP4 clip, with no rear clip, no audio and no NMEA file, and GPS
        // written inside the clip as a GPMF track.
        d.clips = 1;
        d.rear = false;
        d.nmea = false;
        d.embed = "gpmf";
        d.clip.container = "mp4";
        d.clip.audio = false;
        d.clip.width = 64;
        d.clip.height = 48;
        d.clip.seconds = 6;
        std::vector<std::string> files;
        std::string error;
        QVERIFY2(mg::WriteDrive(d, &files, &error), error.c_str());
        const std::string base = dir.filePath("REC_00001").toStdString();
        telemetry::CGpsTelemetry t;
        double lat = 0, lng = 0;
        // No .nmea file was written, so this load finds no log at that name. Anything tagged has
        // to come from the clip.
        t.LoadGpsLog(base + ".nmea", 1, 6, lat, lng);
        // files[0] is the clip that WriteDrive produced.
        const snapshot::Tags tags = snapshot::TagsFor(files[0], 3, &t);
        QVERIFY(tags.hasTime);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &tags.time);
        QCOMPARE(std::string(text), std::string("2019-03-15 08:30:03"));
        QCOMPARE(tags.utcOffsetMinutes, 0);
        QVERIFY(tags.hasFix);
        // The expected latitude is the sample drive's at 3.5 s. So second 3 is matched to a point
        // half a second into that second.
        QVERIFY(std::abs(tags.latitude - trivex::nmeagen::SampleDrive(d.gps, 3.5).latitude) < 1e-6);
    }

    // Every failure reports false and leaves what was at the path.
    void failuresLeaveTheOldFile()
    {
        QTemporaryDir dir;
        const snapshot::Picture picture = enginePicture(64, 48, 9, mg::Camera::Front);
        const std::string old = dir.filePath("old.jpg").toStdString();
        writeAll(old, "old picture");
        // A default Picture has no pixels and must be refused.
        QVERIFY(!snapshot::WriteSnapshot(old, snapshot::Picture{}, {})); // no picture
        snapshot::Picture torn = picture;
        // 10 bytes is far short of 64 × 48 × 3 = 9,216, so the size check must fail.
        torn.bgr.resize(10);
        QVERIFY(!snapshot::WriteSnapshot(old, torn, {}));
        QCOMPARE(readAll(old), std::string("old picture"));

        // A relative path is refused even though a valid picture is given.
        QVERIFY(!snapshot::WriteSnapshot("relative.jpg", picture, {}));
        QVERIFY(!snapshot::WriteSnapshot(dir.filePath("missing/x.jpg").toStdString(), picture, {}));
        QVERIFY(!snapshot::WriteSnapshot(old + "/x.jpg", picture, {})); // a file as folder
        QVERIFY(!snapshot::WriteSnapshot(dir.path().toStdString(), picture, {})); // onto a folder
        // A trailing slash names a folder, not a file, and must be refused like the bare folder
        // path.
        QVERIFY(!snapshot::WriteSnapshot(dir.path().toStdString() + "/", picture, {}));
        QCOMPARE(readAll(old), std::string("old picture"));
        // Only the original file may remain. A failed write must not leave a partial or hidden
        // file in the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("old.jpg")}); // no temporary left behind

        // A link at the path is replaced, and what it pointed to kept.
        const std::string target = dir.filePath("target").toStdString();
        writeAll(target, "keep");
        const std::string link = dir.filePath("link.png").toStdString();
        QVERIFY(::symlink(target.c_str(), link.c_str()) == 0);
        // The write succeeds through a link path. lstat then shows a regular file where the link
        // was, and the target keeps "keep".
        QVERIFY(snapshot::WriteSnapshot(link, picture, {}));
        QCOMPARE(readAll(target), std::string("keep"));
        struct stat st;
        QVERIFY(::lstat(link.c_str(), &st) == 0 && S_ISREG(st.st_mode));

        // Overwriting an existing picture needs no question; the picture
        // holds a position, so the user's umask decides who may read it.
        const mode_t oldMask = ::umask(077);
        QVERIFY(snapshot::WriteSnapshot(old, picture, {}));
        ::umask(oldMask);
        // The old text file now starts with the JPEG signature, which shows the overwrite went
        // through.
        QCOMPARE(readAll(old).substr(0, 2), std::string("\xFF\xD8"));
        QVERIFY(::stat(old.c_str(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
    }

    void jpegFileOfTheRearGetsTags()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath("rear.jpg").toStdString();
        // The stamp is taken while no file exists. The write that follows therefore counts as made
        // for this request.
        const snapshot::FileStamp before = snapshot::StampOf(path);
        QVERIFY(snapshot::WriteSnapshot(path, enginePicture(64, 48, 2, mg::Camera::Rear), {}));
        snapshot::Tags tags;
        tags.hasFix = true;
        tags.latitude = 47.5;
        tags.longitude = -8.25;
        // Adds the GPS tags to a JPEG that is already on disk.
        QVERIFY(snapshot::TagJpegFile(path, tags, before));
        const std::string bytes = readAll(path);
        ExifData *d = exif_data_new_from_data(reinterpret_cast<const unsigned char *>(bytes.data()),
                                              static_cast<unsigned>(bytes.size()));
        QVERIFY(d);
        // A negative longitude is stored with reference "W".
        QCOMPARE(ascii(entry(d, EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE_REF)), std::string("W"));
        exif_data_unref(d);
        QVERIFY(bytes.find("Exif") == bytes.rfind("Exif")); // one block, the old one replaced
        const std::string notJpeg = dir.filePath("x.jpg").toStdString();
        // The stamp is taken before the file appears. Even so, content that is not JPEG is refused
        // and left byte for byte.
        const snapshot::FileStamp beforeNotJpeg = snapshot::StampOf(notJpeg);
        writeAll(notJpeg, "PNG?");
        QVERIFY(!snapshot::TagJpegFile(notJpeg, tags, beforeNotJpeg));
        QCOMPARE(readAll(notJpeg), std::string("PNG?"));
    }

    // Only the picture written for this request gets its tags: an old one the
    // player left in place (it did not write this time) keeps its bytes,
    // whether it was there before the request or older than it.
    void onlyTheRearPictureOfThisRequestGetsTags()
    {
        QTemporaryDir dir;
        const std::string path = dir.filePath("Snap-1R.jpg").toStdString();
        // The picture is written before any stamp is taken, so it counts as left over from before
        // the request.
        QVERIFY(snapshot::WriteSnapshot(path, enginePicture(64, 48, 2, mg::Camera::Rear), {}));
        const std::string stale = readAll(path);
        snapshot::Tags tags;
        tags.hasFix = true;
        tags.latitude = 47.5;
        tags.longitude = -8.25;

        // Left in place while the player did nothing.
        const snapshot::FileStamp before = snapshot::StampOf(path);
        QVERIFY(before.exists);
        // The stamp matches the unchanged file, so TagJpegFile refuses it and leaves the bytes
        // alone.
        QVERIFY(!snapshot::TagJpegFile(path, tags, before));
        QCOMPARE(readAll(path), stale);

        // Moved in from elsewhere after the request, but written long before.
        const std::string old = dir.filePath("old.jpg").toStdString();
        writeAll(old, stale);
        // The access and modification times are both set far in the past.
        const timespec past[2] = {{1000000000, 0}, {1000000000, 0}};
        QVERIFY(::utimensat(AT_FDCWD, old.c_str(), past, 0) == 0);
        // Here the stamp comes before the rename. Even though something new appears at the path
        // afterwards, its old modification time keeps it from being tagged.
        const snapshot::FileStamp beforeMove = snapshot::StampOf(path);
        QVERIFY(::rename(old.c_str(), path.c_str()) == 0);
        QVERIFY(!snapshot::TagJpegFile(path, tags, beforeMove));
        QCOMPARE(readAll(path), stale);

        // Replaced by a picture written for this request.
        const snapshot::FileStamp beforeNew = snapshot::StampOf(path);
        // A fresh write after the stamp is the case that must be tagged.
        QVERIFY(snapshot::WriteSnapshot(path, enginePicture(64, 48, 3, mg::Camera::Rear), {}));
        QVERIFY(snapshot::TagJpegFile(path, tags, beforeNew));
        const std::string bytes = readAll(path);
        ExifData *d = exif_data_new_from_data(reinterpret_cast<const unsigned char *>(bytes.data()),
                                              static_cast<unsigned>(bytes.size()));
        QVERIFY(d);
        QCOMPARE(ascii(entry(d, EXIF_IFD_GPS, EXIF_TAG_GPS_LONGITUDE_REF)), std::string("W"));
        exif_data_unref(d);
    }

    // A FIFO at the log's name or at the rear picture's name is not waited on.
    void fifosAreNotWaitedOn()
    {
        QTemporaryDir dir;
        const std::string base = dir.filePath("REC_00001").toStdString();
        writeAll(base + ".MOV", "clip");
        {
            // TagsFor must return with a FIFO at the log's name instead of blocking on opening it.
            // It must still give the clip file's time.
            FifoGuard log(base + ".nmea");
            QVERIFY(log.made());
            const snapshot::Tags tags = snapshot::TagsFor(base + ".MOV", 5, nullptr);
            log.done();
            QVERIFY(!log.hadToRelease());
            QVERIFY(tags.hasTime); // the clip file's time
        }
        FifoGuard rear(dir.filePath("Snap-1R.jpg").toStdString());
        QVERIFY(rear.made());
        // The default stamp and empty tags are passed. A FIFO is not a JPEG picture, so the result
        // must be false.
        const bool tagged = snapshot::TagJpegFile(dir.filePath("Snap-1R.jpg").toStdString(), {}, {});
        rear.done();
        QVERIFY(!rear.hadToRelease());
        QVERIFY(!tagged);
    }

    void commandPausesAndResumesOnlyItsOwnPause()
    {
        // Captures message boxes instead of showing them, so the failure box can be counted.
        platform::CapturingMessageBoxes boxes;
        // A folder that does not exist makes the proposed name "Snap.jpg", as defaultNames shows.
        const std::string folder = "/nonexistent-folder";
        std::string proposed;
        // choose(path) builds a dialog callback. It records the proposed name and returns path,
        // where an empty path means cancel. path is captured by value because choose's parameter
        // ends when choose returns.
        auto choose = [&](const std::string &path) {
            return [&, path](const std::string &, const std::string &name) {
                proposed = name;
                return path;
            };
        };

        FakeTarget playing; // playing: paused for the dialog, resumed after
        // Two toggles: one pause before the dialog and one resume after it.
        QVERIFY(SnapshotCommand::Run(playing, folder, {}, choose("/x/a.jpg")));
        QCOMPARE(proposed, std::string("Snap.jpg"));
        QCOMPARE(playing.toggles, 2);
        QCOMPARE(playing.status, PlayState::Playing);

        FakeTarget cancelled; // cancelled: resumed too, nothing saved
        // Cancelling makes Run return false. Playback is still resumed, and nothing is saved.
        QVERIFY(!SnapshotCommand::Run(cancelled, folder, {}, choose("")));
        QCOMPARE(cancelled.toggles, 2);
        QVERIFY(cancelled.saved.empty());

        FakeTarget paused; // already paused: stays paused
        paused.status = PlayState::Paused;
        // A target that was already paused is neither paused nor resumed.
        QVERIFY(SnapshotCommand::Run(paused, folder, {}, choose("/x/a.jpg")));
        QCOMPARE(paused.toggles, 0);

        FakeTarget idle; // no run: nothing at all
        idle.active = false;
        bool asked = false;
        // Without an active run, Run fails before it asks for a path.
        QVERIFY(!SnapshotCommand::Run(idle, folder, {}, [&](const std::string &, const std::string &) {
            asked = true;
            return std::string("/x/a.jpg");
        }));
        QVERIFY(!asked);

        FakeTarget replaced; // another run started while the dialog was open
        // The run id changes while the dialog is open. Only the first pause happens, and the new
        // run is not resumed.
        QVERIFY(SnapshotCommand::Run(replaced, folder, {}, [&](const std::string &, const std::string &) {
            replaced.run = 8;
            replaced.status = PlayState::Paused;
            return std::string("/x/a.jpg");
        }));
        QCOMPARE(replaced.toggles, 1);

        FakeTarget resumedMeanwhile; // someone resumed it already
        // Playback resumed during the dialog, so Run does not toggle it a second time. The return
        // value is not checked here.
        SnapshotCommand::Run(resumedMeanwhile, folder, {}, [&](const std::string &, const std::string &) {
            resumedMeanwhile.status = PlayState::Playing;
            return std::string();
        });
        QCOMPARE(resumedMeanwhile.toggles, 1);

        QVERIFY(boxes.shown().empty());
        FakeTarget failing;
        failing.saveResult = false;
        // A failed save makes Run return false and show exactly one box. Playback is still
        // resumed.
        QVERIFY(!SnapshotCommand::Run(failing, folder, {}, choose("/x/a.jpg")));
        QCOMPARE(boxes.shown().size(), size_t(1));
        QCOMPARE(boxes.shown()[0].text, std::string("Save File Failed"));
        QCOMPARE(failing.status, PlayState::Playing);
    }
};

// Runs the tests with a non-GUI application object. QImage decoding needs no GUI.
QTEST_GUILESS_MAIN(SnapshotTest)
#include "SnapshotTest.moc"
