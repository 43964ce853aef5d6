/*
 * Reads the event thresholds from the settings; each keeps its default unless ParseThresholdMg
 * accepts the stored text.
 */
#include "telemetry/GSensorEvents.h"

#include "platform/Settings.h"

namespace telemetry {

GSensorThresholds LoadGSensorThresholds()
{
    GSensorThresholds t;
    auto read = [](const char *name, int &value) {
        value = ParseThresholdMg(platform::GetSettingString(kEventSettingsKey, name), value);
    };
    read(kHarshMgValue, t.harshMg);
    read(kImpactChangeMgValue, t.impactChangeMg);
    return t;
}

} // namespace telemetry
