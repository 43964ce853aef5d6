// The clip list's export commands: the GPS track of one clip, or of the whole
// drive it belongs to, written as GPX, KML or CSV to a file the user names.
// The tracks come from telemetry/TrackExport.h exactly as trivex-export
// collects, formats and writes them.
//
// User-interface thread only (the dialog and the message boxes are modal).
#pragma once

#include "telemetry/TrackExport.h"

#include <string>
#include <utility>

class QWidget;

namespace trivex {

struct TrackExportCommand
{
    // Filters of the save dialog, in the order of the formats' indexes.
    static constexpr const char *kFilters =
        "GPS Exchange Format (*.gpx)|*.gpx|Google Earth KML (*.kml)|*.kml|Comma-separated values (*.csv)|*.csv|";

    // The path and format for a name the dialog answered: a name ending in
    // ".gpx", ".kml" or ".csv" (any case) keeps it and its format; any other
    // name gets the extension of the chosen filter (0 GPX, 1 KML, 2 CSV).
    static std::pair<std::string, telemetry::TrackFormat> CompletePath(const std::string &answered,
                                                                       int chosenFilter);

    // Runs the command for a listed clip (front or rear twin): reads its log
    // or its drive's logs, asks for the file (platform::CurrentFileDialogs,
    // starting in `startFolder`), asks before replacing a file the dialog did
    // not name itself (a completed name), writes it whole or not at all. A clip
    // without a readable log, a track with nothing the chosen format can carry
    // (no fix for GPX and KML) and a failed write are shown in a message box,
    // and so are logs of the drive left out. Returns the written path, empty
    // when nothing was written.
    static std::string Run(QWidget *owner, const std::string &clipPath, bool drive, const std::string &startFolder);
};

} // namespace trivex
