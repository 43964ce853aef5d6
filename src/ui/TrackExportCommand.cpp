/*
 * Exports the GPS track of one clip or of its whole drive. The logs are collected first, then the
 * user picks a file, the name is completed with an extension, and the formatted tracks are
 * written. Each failure stops the command with a message box and an empty result. Logs left out of
 * a drive are reported after a successful write, from the problems list that CollectTracks fills.
 */
#include "ui/TrackExportCommand.h"

#include "platform/FileDialogs.h"
#include "platform/MessageBox.h"

#include <iterator>
#include <sys/stat.h>
#include <vector>

namespace trivex {

namespace {

// Formats in the order of kFilters, indexed by the filter chosen in the dialog.
const telemetry::TrackFormat kFilterFormats[] = {telemetry::TrackFormat::Gpx, telemetry::TrackFormat::Kml,
                                                  telemetry::TrackFormat::Csv};

// Puts a newline before each line, so text appended to a heading such as "export:" starts every
// problem on its own line; an empty list gives an empty string.
std::string JoinLines(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += "\n" + line;
    return text;
}

} // namespace

std::pair<std::string, telemetry::TrackFormat> TrackExportCommand::CompletePath(const std::string &answered,
                                                                                int chosenFilter)
{
    // A name that already carries a known extension keeps it and its format, whatever filter was
    // chosen.
    if (const std::optional<telemetry::TrackFormat> named = telemetry::TrackFormatOfPath(answered))
        return {answered, *named};
    // An index outside the table, such as -1, falls back to GPX. Example: "trip" with filter 1
    // becomes "trip" plus the KML extension, with format KML.
    const telemetry::TrackFormat format =
        chosenFilter >= 0 && chosenFilter < static_cast<int>(std::size(kFilterFormats)) ? kFilterFormats[chosenFilter]
                                                                                         : telemetry::TrackFormat::Gpx;
    return {answered + telemetry::TrackFormatExtension(format), format};
}

std::string TrackExportCommand::Run(QWidget *owner, const std::string &clipPath, bool drive,
                                    const std::string &startFolder)
{
    std::vector<std::string> problems;
    // problems receives a line for each log that could not be used.
    const std::vector<telemetry::ExportTrack> tracks = telemetry::CollectTracks({clipPath}, drive, &problems);
    if (tracks.empty()) {
        platform::MessageBox("No GPS track to export:" + JoinLines(problems), {}, platform::MB_ICONWARNING);
        return {};
    }
    // Logs without a single record: no format has anything to write.
    if (const std::string missing = telemetry::MissingExportContent(telemetry::TrackFormat::Csv, tracks);
        !missing.empty()) {
        platform::MessageBox("Nothing to export: " + missing + ".", {}, platform::MB_ICONWARNING);
        return {};
    }

    // The suggested name is the first clip's name, joined with "-" to the last clip's name when
    // the track spans several clips, then given the GPX extension that matches filter 0.
    std::string defaultName = tracks.front().clips.front().name;
    if (tracks.front().clips.size() > 1)
        defaultName += "-" + tracks.front().clips.back().name;
    defaultName += telemetry::TrackFormatExtension(telemetry::TrackFormat::Gpx);
    // Stays 0 (GPX) when the dialog does not change the filter.
    int chosenFilter = 0;
    const std::optional<std::string> answered = platform::CurrentFileDialogs().SaveFileWithFilter(
        owner, drive ? "Export drive track" : "Export track", startFolder, defaultName, kFilters, &chosenFilter);
    // Cancelling and an empty answer both end the command without a message.
    if (!answered || answered->empty())
        return {};

    const auto [path, format] = CompletePath(*answered, chosenFilter);
    // Checked again for the format actually chosen, since GPX and KML need a fix, which the
    // earlier CSV check does not require.
    if (const std::string missing = telemetry::MissingExportContent(format, tracks); !missing.empty()) {
        platform::MessageBox("Nothing to export: " + missing + ".", {}, platform::MB_ICONWARNING);
        return {};
    }
    // The dialog asked before replacing the name it was given, not the one
    // completed here.
    struct stat st;
    // Only a name that CompletePath changed is asked about here. lstat looks at the path itself,
    // so a link there counts as existing even when its target does not.
    if (path != *answered && ::lstat(path.c_str(), &st) == 0 &&
        platform::MessageBox(path + " already exists.\nDo you want to replace it?", {},
                             platform::MB_YESNO | platform::MB_ICONWARNING) != platform::IDYES)
        return {};
    std::string error;
    // The whole text is formatted before WriteTrackFile is called; the reason for a failure comes
    // back in error.
    if (!telemetry::WriteTrackFile(path, telemetry::FormatTracks(format, tracks), &error)) {
        platform::MessageBox("Cannot export the track to " + path + ": " + error, {}, platform::MB_ICONERROR);
        return {};
    }
    // Part of the drive is missing from the file: say which.
    if (!problems.empty())
        platform::MessageBox("The track was exported without:" + JoinLines(problems), {}, platform::MB_ICONWARNING);
    return path;
}

} // namespace trivex
