#include "telemetry/MapFiles.h"

#include "platform/Settings.h"

namespace telemetry {

MapSettings LoadMapSettings()
{
    MapSettings s;
    auto read = [](const char *name, std::string &value) {
        value = platform::GetSettingString(kMapSettingsKey, name, value);
    };
    read(kGoogleKeyValue, s.googleKey);
    read(kBaiduKeyValue, s.baiduKey);
    read(kGoogleApiHostValue, s.googleApiHost);
    read(kBaiduApiHostValue, s.baiduApiHost);
    read(kGoogleHomeUrlValue, s.googleHomeUrl);
    read(kBaiduHomeUrlValue, s.baiduHomeUrl);
    return s;
}

} // namespace telemetry
