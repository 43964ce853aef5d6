// trivex-viewer --set / --get: what is stored is what the program's own
// loaders read, refused values store nothing and are never echoed.
#include "app/SettingsCommand.h"
#include "platform/Settings.h"
#include "telemetry/GSensorEvents.h"
#include "telemetry/MapFiles.h"
#include "upload/ServiceSettings.h"

#include "../platform/TempHome.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace {

// Outcome of one RunSettingsCommand call; code starts at -1 so a result that was never filled in
// cannot pass a check for 0 or 2.
struct Result
{
    int code = -1;
    std::string out;
    std::string err;
};

// Captures a stream's text in memory.
struct MemStream
{
    // open_memstream updates data and size only on fflush or fclose, which is why text() flushes
    // before copying.
    MemStream() : file(open_memstream(&data, &size)) {}
    ~MemStream()
    {
        if (file)
            std::fclose(file);
        // The buffer belongs to the caller of open_memstream and is freed only after fclose has
        // finished writing to it.
        std::free(data);
    }
    std::string text()
    {
        std::fflush(file);
        return std::string(data, size);
    }
    char *data = nullptr;
    size_t size = 0;
    FILE *file;
};

// args is taken by value because argv points into these strings' buffers, which must outlive the
// call; argv holds exactly the given arguments, with nothing put before them.
Result runCommand(std::vector<std::string> args)
{
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    MemStream out, err;
    Result r;
    r.code = app::RunSettingsCommand(argv, out.file, err.file);
    r.out = out.text();
    r.err = err.text();
    return r;
}

// An unknown name fails the test through EXPECT_NE but still yields a reference to a
// value-initialised static row, so callers never dereference null.
const app::SettingRow &row(const char *name)
{
    const app::SettingRow *r = app::FindSetting(name);
    EXPECT_NE(r, nullptr) << name;
    static const app::SettingRow none{};
    return r ? *r : none;
}

} // namespace

TEST(SettingsCommand, StoresWhatTheProgramsLoadersReadAndClearsBackToTheDefaults)
{
    TempHome home;
    // Both the two-argument "--set NAME=VALUE" form and "--set=NAME=VALUE" are accepted in one
    // call, and a successful store prints nothing.
    const Result set = runCommand({"--set", "map.google-key=AIzaSyExampleExampleExampleExample-_0", "--set",
                                   "map.google-api-host=maps.example:8443", "--set=upload.sign-in=https://acc.example",
                                   "--set", "upload.url=https://up.example/feed", "--set",
                                   "upload.client-id=client one", "--set", "upload.developer-key=KEY",
                                   "--set", "events.harsh-milli-g=650", "--set", "events.impact-change-milli-g=2500"});
    ASSERT_EQ(set.code, 0) << set.err;
    EXPECT_EQ(set.out, "");

    const telemetry::MapSettings map = telemetry::LoadMapSettings();
    EXPECT_EQ(map.googleKey, "AIzaSyExampleExampleExampleExample-_0");
    EXPECT_EQ(map.googleApiHost, "maps.example:8443");
    const upload::ServiceSettings service = upload::LoadServiceSettings();
    // Only the base address is stored; the loaded service settings append "/accounts/ClientLogin"
    // to it.
    EXPECT_EQ(service.signInEndpoint(), "https://acc.example/accounts/ClientLogin");
    EXPECT_TRUE(service.uploadConfigured());
    EXPECT_EQ(service.clientId, "client one");
    const telemetry::GSensorThresholds t = telemetry::LoadGSensorThresholds();
    EXPECT_EQ(t.harshMg, 650);
    EXPECT_EQ(t.impactChangeMg, 2500);

    ASSERT_EQ(runCommand({"--set", "map.provider=osm", "--set", "map.tile-url=HTTPS://{s}.tiles.example/{z}/{x}/{y}.png",
                          "--set", "map.tile-max-zoom=17", "--set", "map.tile-attribution=\xC2\xA9 Tiles & Co"})
                  .code,
              0);
    const telemetry::MapSettings tiles = telemetry::LoadMapSettings();
    EXPECT_EQ(telemetry::ChooseMapProvider(tiles), telemetry::MapProvider::Osm);
    // The tile URL was stored with an upper-case scheme, and UsableTileUrl hands it back with the
    // scheme lower-cased.
    EXPECT_EQ(telemetry::UsableTileUrl(tiles), "https://{s}.tiles.example/{z}/{x}/{y}.png");
    EXPECT_EQ(tiles.tileMaxZoom, 17);
    EXPECT_EQ(tiles.tileAttribution, "\xC2\xA9 Tiles & Co");

    // A Google key and no provider stored: the Google map is the one in effect.
    ASSERT_EQ(runCommand({"--set", "map.provider="}).code, 0);
    EXPECT_EQ(runCommand({"--get", "map.provider"}).out, "google\n");
    ASSERT_EQ(runCommand({"--set", "map.provider=osm"}).code, 0);
    // Each --get prints one value per line, in the order the names were given.
    const Result get = runCommand({"--get", "events.harsh-milli-g", "--get=map.google-key", "--get", "upload.probe"});
    ASSERT_EQ(get.code, 0) << get.err;
    // The connection check tries the upload address while no probe is stored.
    EXPECT_EQ(get.out, "650\nAIzaSyExampleExampleExampleExample-_0\nhttps://up.example/feed\n");

    // An empty value clears what is stored, so each loader falls back to its built-in default, and
    // --get then reports those defaults: 500 and "maps.googleapis.com".
    ASSERT_EQ(runCommand({"--set", "events.harsh-milli-g=", "--set", "map.google-api-host=", "--set",
                          "map.google-key="})
                  .code,
              0);
    EXPECT_EQ(telemetry::LoadGSensorThresholds().harshMg, telemetry::GSensorThresholds{}.harshMg);
    EXPECT_EQ(telemetry::LoadMapSettings().googleApiHost, telemetry::MapSettings{}.googleApiHost);
    EXPECT_EQ(telemetry::LoadMapSettings().googleKey, "");
    EXPECT_EQ(runCommand({"--get", "events.harsh-milli-g", "--get", "map.google-api-host"}).out,
              "500\nmaps.googleapis.com\n");
}

TEST(SettingsCommand, DefaultsShownAreThoseTheLoadersUse)
{
    TempHome home;
    // Default-constructed settings hold the values the loaders use when nothing is stored, so
    // --get must show exactly these.
    const telemetry::MapSettings map;
    const telemetry::GSensorThresholds t;
    const std::pair<const char *, std::string> expected[] = {
        {"map.google-key", map.googleKey},
        {"map.baidu-key", map.baiduKey},
        {"map.google-api-host", map.googleApiHost},
        {"map.baidu-api-host", map.baiduApiHost},
        {"map.google-home-url", map.googleHomeUrl},
        {"map.baidu-home-url", map.baiduHomeUrl},
        {"map.provider", "osm"}, // nothing stored and no Google key: the tile map, not an empty line
        {"map.tile-url", map.tileUrl},
        {"map.tile-max-zoom", std::to_string(map.tileMaxZoom)},
        {"map.tile-attribution", map.tileAttribution},
        {"events.harsh-milli-g", std::to_string(t.harshMg)},
        {"events.impact-change-milli-g", std::to_string(t.impactChangeMg)},
    };
    for (const auto &[name, value] : expected)
        EXPECT_EQ(app::CurrentSettingValue(row(name)), value) << name;
    // Upload rows have no built-in default: with nothing stored, each one reads back as an empty
    // string.
    for (const app::SettingRow &r : app::SettingRows()) {
        if (std::string_view(r.name).starts_with("upload.")) {
            EXPECT_EQ(app::CurrentSettingValue(r), "") << r.name;
        }
    }
}

TEST(SettingsCommand, RefusedValuesStoreNothingAndAreNotEchoed)
{
    TempHome home;
    // Made of one repeated letter, so its length is the only thing about it that can be refused.
    const std::string longKey(256, 'k');
    const struct
    {
        const char *name;
        std::string value;
    } cases[] = {
        {"events.harsh-milli-g", "abc"},
        {"events.harsh-milli-g", "99"},
        {"events.impact-change-milli-g", "16001"},
        {"events.impact-change-milli-g", "-500"},
        {"events.harsh-milli-g", "600 "},
        {"upload.url", "http://up.example/feed"},
        {"upload.sign-in", "https:///accounts"},
        {"upload.probe", "https://up.example/a b"},
        {"upload.developer-key", "KEY\r\nX-Evil: 1"},
        {"upload.ca-file", "certs/ca.pem"},
        {"map.google-key", "secret key"},
        {"map.baidu-key", "secret\tkey"},
        {"map.google-key", longKey},
        {"map.google-api-host", "evil.example/x?"},
        {"map.baidu-home-url", "javascript:alert(1)"},
        {"map.provider", "bing"},
        {"map.tile-url", "https://tiles.example/{z}/{x}.png"},
        {"map.tile-url", "file:///tiles/{z}/{x}/{y}.png"},
        {"map.tile-url", "https://tiles.example/{z}/{x}/{y}.png\"+alert(1)+\""},
        {"map.tile-max-zoom", "0"},
        {"map.tile-max-zoom", "23"},
        {"map.tile-attribution", "line one\nline two"},
        {"map.tile-attribution", "broken \xC3("},
    };
    // Each case fails with exit code 2, names the setting in the error, and leaves both the
    // setting and the earlier good value unstored.
    for (const auto &c : cases) {
        // A good value before the bad one is not stored either.
        const Result r =
            runCommand({"--set", "events.harsh-milli-g=700", "--set", std::string(c.name) + "=" + c.value});
        EXPECT_EQ(r.code, 2) << c.name << " " << c.value;
        EXPECT_NE(r.err.find(c.name), std::string::npos) << r.err;
        // The refused value must not appear in the error text, so control characters or a key
        // passed by mistake are not written back to the terminal.
        EXPECT_EQ(r.err.find(c.value), std::string::npos) << r.err;
        // GetSettingString returns its third argument when nothing is stored, so "unset" shows
        // that the refused value never reached the settings.
        EXPECT_EQ(platform::GetSettingString(row(c.name).key, row(c.name).value, "unset"), "unset") << c.name;
        // 500 is the default harsh threshold (the one --get reports after clearing), so 700 from
        // the same command was dropped too.
        EXPECT_EQ(telemetry::LoadGSensorThresholds().harshMg, 500) << c.name;
    }
}

TEST(SettingsCommand, UsageErrors)
{
    TempHome home;
    const struct
    {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"--get", "map.nothing"}, "unknown setting \"map.nothing\""},
        {{"--set", "nothing=1"}, "unknown setting \"nothing\""},
        {{"--set", "events.harsh-milli-g"}, "NAME=VALUE"},
        {{"--get"}, "needs a NAME"},
        {{"--set", "events.harsh-milli-g=700", "/some/clip.MOV"}, "cannot be combined"},
    };
    // Every usage error exits with 2, leaves stdout empty, and puts the expected phrase somewhere
    // in stderr.
    for (const auto &c : cases) {
        const Result r = runCommand(c.args);
        EXPECT_EQ(r.code, 2) << c.message;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    // Still the default, so even the case that combined a good --set with a clip path stored
    // nothing.
    EXPECT_EQ(telemetry::LoadGSensorThresholds().harshMg, 500);
}

TEST(SettingsCommand, NumberAndChoiceRows)
{
    // Rows built in place: for a Number row the last two numbers are the accepted range, and for a
    // Choice row the text split on | lists the accepted words, as the refusal messages show.
    const app::SettingRow zoom{"map.zoom", "K", "V", app::SettingKind::Number, "", "", 0, 19};
    const app::SettingRow provider{"map.provider", "K", "V", app::SettingKind::Choice, "", "", 0, 0,
                                   "google|baidu|osm"};
    // An empty value passes for both kinds, because it clears the setting, as the first test does.
    for (const char *ok : {"0", "19", "7", ""})
        EXPECT_EQ(app::RefusalReason(zoom, ok), "") << ok;
    // " 3" and "99999999999" show that leading blanks and numbers beyond the range are refused
    // rather than trimmed or clamped.
    for (const char *bad : {"-1", "20", "1x", "x", " 3", "99999999999"})
        EXPECT_EQ(app::RefusalReason(zoom, bad), "a whole number from 0 to 19") << bad;
    for (const char *ok : {"google", "baidu", "osm", ""})
        EXPECT_EQ(app::RefusalReason(provider, ok), "") << ok;
    // Matching is exact and case-sensitive: a prefix, the whole list, upper case or a trailing
    // blank are all refused.
    for (const char *bad : {"goo", "google|baidu", "OSM", "osm "})
        EXPECT_EQ(app::RefusalReason(provider, bad), "one of google|baidu|osm") << bad;
}

TEST(SettingsCommand, HelpListsEveryRowOnce)
{
    MemStream help;
    app::PrintSettingsHelp(help.file);
    const std::string text = help.text();
    std::set<std::string> names;
    for (const app::SettingRow &r : app::SettingRows()) {
        // Row names must be unique, or FindSetting could return only the first of two equal names.
        EXPECT_TRUE(names.insert(r.name).second) << r.name;
        // Each row must appear in the help as two spaces, its name, then a space, so one name that
        // is a prefix of another does not count as listed.
        EXPECT_NE(text.find(std::string("  ") + r.name + " "), std::string::npos) << r.name;
        // FindSetting must return the table's own element, not a copy, so lookup and table cannot
        // disagree.
        EXPECT_EQ(app::FindSetting(r.name), &r);
    }
    // A prefix shared by several rows is not a setting name.
    EXPECT_EQ(app::FindSetting("map"), nullptr);
}

// upload-config checks its values with the same table as --set.
TEST(SettingsCommand, UploadConfigRefusesWhatSetRefuses)
{
    TempHome home;
    // std::system returns a wait status; the exit code counts only if the child exited normally,
    // otherwise -1, so a crash is never taken for 0 or 2.
    auto run = [](const std::string &args) {
        const std::string command = std::string(UPLOAD_CONFIG_PATH) + " " + args + " >/dev/null 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    struct Case
    {
        const char *args;
        const char *setting; // the same value through --set
    } refused[] = {
        {"--upload http://uploads.example/feeds", "upload.url=http://uploads.example/feeds"},
        {"--sign-in ftp://accounts.example", "upload.sign-in=ftp://accounts.example"},
        {"--ca-file relative/ca.pem", "upload.ca-file=relative/ca.pem"},
        {"--client-id \"$(printf 'id\\001')\"", "upload.client-id=id\001"},
    };
    for (const Case &c : refused) {
        // Stored only if the whole line is good: the good value before it is not kept either.
        EXPECT_EQ(run(std::string("--developer-key KEY --show-hidden-controls 1 ") + c.args), 2) << c.args;
        EXPECT_EQ(runCommand({"--set", c.setting}).code, 2) << c.setting;
    }
    upload::ServiceSettings stored = upload::LoadServiceSettings();
    EXPECT_EQ(stored.developerKey, "");
    EXPECT_EQ(stored.uploadUrl, "");
    uint32_t show = 0;
    CRegInfo reg;
    // Passes when the key is missing, the value is missing, or the value is 0; each of these means
    // the flag was not stored as on.
    EXPECT_FALSE(reg.OpenKey("SOFTWARE\\TrivexApp\\Settings") && reg.ReadDword("ShowHiddenControls", show) && show);

    // A line whose values are all good exits 0, and what it stores can be read both by
    // LoadServiceSettings and by --get, which shows that both use the same storage.
    ASSERT_EQ(run("--upload https://uploads.example/feeds --client-id ID-1 --developer-key KEY-2 "
                  "--sign-in https://accounts.example:443 --ca-file /etc/ca.pem --show-hidden-controls 1"),
              0);
    stored = upload::LoadServiceSettings();
    EXPECT_EQ(stored.uploadUrl, "https://uploads.example/feeds");
    EXPECT_EQ(stored.caFile, "/etc/ca.pem");
    EXPECT_TRUE(stored.uploadConfigured());
    EXPECT_EQ(runCommand({"--get", "upload.client-id"}).out, "ID-1\n");
}
