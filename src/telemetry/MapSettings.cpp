/*
 * Fills a MapSettings from the settings store under kMapSettingsKey, value by value, and validates
 * the tile zoom before it replaces the default.
 */
#include "telemetry/MapFiles.h"

#include "platform/Settings.h"

#include <cstdlib>

namespace telemetry {

MapSettings LoadMapSettings()
{
    MapSettings s;
    // Each field's current value, its struct default, is passed as the fallback, so an
    // unconfigured name leaves that field as initialised.
    auto read = [](const char *name, std::string &value) {
        value = platform::GetSettingString(kMapSettingsKey, name, value);
    };
    read(kGoogleKeyValue, s.googleKey);
    read(kBaiduKeyValue, s.baiduKey);
    read(kGoogleApiHostValue, s.googleApiHost);
    read(kBaiduApiHostValue, s.baiduApiHost);
    read(kGoogleHomeUrlValue, s.googleHomeUrl);
    read(kBaiduHomeUrlValue, s.baiduHomeUrl);
    read(kMapProviderValue, s.provider);
    read(kTileUrlValue, s.tileUrl);
    read(kTileAttributionValue, s.tileAttribution);
    // A zoom that is not a whole number from 1 to 22 keeps the default.
    const std::string zoom = platform::GetSettingString(kMapSettingsKey, kTileMaxZoomValue);
    char *end = nullptr;
    const long z = std::strtol(zoom.c_str(), &end, 10);
    // Trailing text is rejected through `end`, so "19x" or "23" keeps 19 while " 19" or "+19" is
    // accepted by strtol.
    if (!zoom.empty() && end && *end == '\0' && z >= 1 && z <= 22)
        s.tileMaxZoom = int(z);
    return s;
}

} // namespace telemetry
