// Marker, route and page files: exact texts, CR LF line ends, atomic replacement.
#include "ScopedEnv.h"
#include "TestLogs.h"

#include "telemetry/MapFiles.h"
#include "telemetry/SpeedBands.h"

#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

using namespace telemetry;
using namespace testlogs;

TEST(MapFiles, MarkerFileForms)
{
    TempDir dir;
    ASSERT_TRUE(WriteMarkerFile(dir.path(), 35.241667, 139.016667, 0, MarkerForm::Start));
    EXPECT_EQ(ReadFile(dir / "data.xml"),
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
              "<markers>\r\n"
              "  <marker lat=\"35.241667\" lng =\"139.016667\" info = \"0\" />\r\n"
              "</markers>\r\n");
    ASSERT_TRUE(WriteMarkerFile(dir.path(), -35.241667, 0.0, 1, MarkerForm::Update));
    EXPECT_EQ(ReadFile(dir / "data.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
                                          "<markers>\r\n"
                                          "  <marker lat=\"-35.241667\" lng =\"0.000000\" info =\"1\" />\r\n"
                                          "</markers>\r\n");
}

TEST(MapFiles, RouteFileKeepsOnlyValidNonZeroPositions)
{
    TextColumn fix, lat, lng;
    fix.AppendZeros(2);
    lat.AppendZeros(2);
    lng.AppendZeros(2);
    const char *rows[][3] = {
        {"1", "35.000001", "139.000002"},
        {"0", "36.000000", "140.000000"}, // no fix
        {"1", "0.000000", "140.000000"},  // zero latitude
        {"1", "36.5", "0"},               // zero longitude
        {"1", "-0.000000", "140.000000"}, // rounds to zero
        {"1", "-35.241667", "-139.016667"},
        {"1", "36.5", "+0140.0000001"}, // printed as "%0.6lf" of the value
    };
    for (auto &r : rows) {
        fix.Append(r[0]);
        lat.Append(r[1]);
        lng.Append(r[2]);
    }
    EXPECT_EQ(RouteFileText(fix, lat, lng), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
                                            "<markers>\n"
                                            "  <marker lat=\"35.000001\" lng =\"139.000002\" />\n"
                                            "  <marker lat=\"-35.241667\" lng =\"-139.016667\" />\n"
                                            "  <marker lat=\"36.500000\" lng =\"140.000000\" />\n"
                                            "</markers>\n");

    TextColumn none;
    none.AppendZeros(3);
    TempDir dir;
    ASSERT_TRUE(WriteRouteFile(dir.path(), none, none, none));
    EXPECT_EQ(ReadFile(dir / "data_path.xml"), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n"
                                               "<markers>\r\n"
                                               "  <marker lat=\"0.0\" lng =\"0.0\" />\r\n"
                                               "</markers>\r\n");
}

TEST(MapFiles, Pages)
{
    MapSettings s;
    s.googleKey = "AIzaTESTkey-0123456789_abcdefghijklmnop"; // 39 characters
    s.baiduKey = "k\"><script>x</script>&a=";
    s.baiduApiHost = "evil.example/\"onload=";

    TempDir dir;
    ASSERT_TRUE(WriteGooglePage(dir.path(), s));
    ASSERT_TRUE(WriteBaiduPage(dir.path(), s, 421, 386));
    const std::string google = ReadFile(dir / "GM_tmp1");
    const std::string baidu = ReadFile(dir / "BM_tmp1");

    EXPECT_EQ(Crlf(GooglePageText(s)), google);
    EXPECT_NE(
        google.find("<script type=\"text/javascript\" src=\"https://maps.googleapis.com/maps/api/js?v=3.31"
                    "&key=AIzaTESTkey-0123456789_abcdefghijklmnop&sensor=false\"></script>\r\n"),
        std::string::npos);
    // jQuery is the copy served beside the page, never a remote one.
    for (const std::string *page : {&google, &baidu}) {
        EXPECT_NE(page->find("<script type=\"text/javascript\" src=\"lib/jquery.min.js\"></script>\r\n"),
                  std::string::npos);
        EXPECT_EQ(page->find("jquery-latest"), std::string::npos);
        EXPECT_EQ(page->find("code.jquery.com"), std::string::npos);
    }
    EXPECT_NE(google.find("<div id=\"mymap\"></div>"), std::string::npos);
    for (const std::string *page : {&google, &baidu}) {
        for (size_t i = 0; i < page->size(); ++i) {
            if ((*page)[i] == '\n') {
                ASSERT_TRUE(i > 0 && (*page)[i - 1] == '\r') << "bare LF at " << i;
            }
        }
    }

    // Width and height of the map element, preceded by CR LF and a tab.
    EXPECT_NE(baidu.find("\r\n\t<div id=\"mymap\" style=\"width: 421px; height: 386px\"></div> \r\n"),
              std::string::npos);
    // An odd key is percent-encoded and an unusable host falls back to the default.
    EXPECT_NE(
        baidu.find(
            "src=\"https://api.map.baidu.com/api?v=1.5&ak=k%22%3E%3Cscript%3Ex%3C%2Fscript%3E%26a%3D\""),
        std::string::npos);
    EXPECT_NE(baidu.find("-//W3C//DTD XHTML 1.0 Strict//EN"), std::string::npos);
}

TEST(MapFiles, ProviderComesFromTheSettingElseFromTheGoogleKey)
{
    struct Case
    {
        const char *provider;
        bool googleKey;
        MapProvider expected;
    } cases[] = {
        {"", false, MapProvider::Osm},          {"", true, MapProvider::Google},
        {"osm", true, MapProvider::Osm},        {"OSM", true, MapProvider::Osm},
        {"google", false, MapProvider::Google}, {"Baidu", false, MapProvider::Baidu},
        {"bing", false, MapProvider::Osm},      {"bing", true, MapProvider::Google},
    };
    for (const Case &c : cases) {
        MapSettings s;
        s.provider = c.provider;
        s.googleKey = c.googleKey ? std::string(39, 'K') : "";
        EXPECT_EQ(ChooseMapProvider(s), c.expected) << c.provider << " key " << c.googleKey;
    }
    EXPECT_EQ(int(MapProvider::Google), 1);
    EXPECT_EQ(int(MapProvider::Baidu), 2);
    EXPECT_EQ(int(MapProvider::Osm), 3);
}

TEST(MapFiles, TileUrlSetting)
{
    struct Case
    {
        const char *setting;
        const char *used; // nullptr: the default
    } cases[] = {
        {"", nullptr},
        {"https://tiles.example:8443/{z}/{x}/{y}.png?key=a&b=c",
         "https://tiles.example:8443/{z}/{x}/{y}.png?key=a&b=c"},
        {"HTTP://{s}.tile.example/{z}/{x}/{y}.png", "http://{s}.tile.example/{z}/{x}/{y}.png"},
        {"http://[::1]:8080/t/{z}/{x}/{y}", "http://[::1]:8080/t/{z}/{x}/{y}"},
        {"file:///tmp/{z}/{x}/{y}.png", nullptr},
        {"javascript:alert(1)//{z}{x}{y}", nullptr},
        {"https://tiles.example/{z}/{x}.png", nullptr}, // no {y}
        {"https://tiles.example/{z}/{x}/{y}.png\"+alert(1)+\"", nullptr},
        {"https://tiles.example/{z}/{x}/{y}.png</script>", nullptr},
        {"https://ti les.example/{z}/{x}/{y}.png", nullptr},
        {"https://user@tiles.example/{z}/{x}/{y}.png", nullptr},
        {"https:///{z}/{x}/{y}.png", nullptr},
    };
    for (const Case &c : cases) {
        MapSettings s;
        s.tileUrl = c.setting;
        EXPECT_EQ(UsableTileUrl(s), c.used ? c.used : kDefaultTileUrl) << c.setting;
    }
}

TEST(MapFiles, TilePage)
{
    MapSettings s;
    TempDir dir;
    ASSERT_TRUE(WriteOsmPage(dir.path(), s));
    const std::string page = ReadFile(dir / "OM_tmp1");
    EXPECT_EQ(Crlf(OsmPageText(s)), page);
    // Leaflet and jQuery as installed, served beside the page; nothing remote
    // but the tiles.
    EXPECT_NE(page.find("<link rel=\"stylesheet\" href=\"lib/leaflet/leaflet.css\" />\r\n"),
              std::string::npos);
    EXPECT_NE(page.find("<script type=\"text/javascript\" src=\"lib/leaflet/leaflet.js\"></script>\r\n"),
              std::string::npos);
    EXPECT_NE(page.find("<script type=\"text/javascript\" src=\"lib/jquery.min.js\"></script>\r\n"),
              std::string::npos);
    EXPECT_EQ(page.find("src=\"http"), std::string::npos);
    EXPECT_EQ(page.find("href=\"http"), std::string::npos);
    EXPECT_NE(page.find("var tileUrl = \"https://tile.openstreetmap.org/{z}/{x}/{y}.png\";\r\n"),
              std::string::npos);
    EXPECT_NE(page.find("var tileMaxZoom = 19;\r\n"), std::string::npos);
    EXPECT_NE(page.find("var tileAttribution = \"\xC2\xA9 OpenStreetMap contributors\";\r\n"),
              std::string::npos);
    EXPECT_NE(page.find("<meta charset=\"utf-8\" />"), std::string::npos);
    for (size_t i = 0; i < page.size(); ++i) {
        if (page[i] == '\n') {
            ASSERT_TRUE(i > 0 && page[i - 1] == '\r') << "bare LF at " << i;
        }
    }

    // Settings go into script strings escaped; an unusable zoom keeps the default.
    s.tileUrl = "https://t.example/{z}/{x}/{y}.png?a=1&b=2";
    s.tileAttribution = "</script><script>alert('x')</script> \"q\" \\ \n";
    s.tileMaxZoom = 40;
    const std::string odd = OsmPageText(s);
    EXPECT_NE(odd.find("var tileUrl = \"https://t.example/{z}/{x}/{y}.png?a=1\\u0026b=2\";\n"),
              std::string::npos);
    EXPECT_NE(
        odd.find("var tileAttribution = \"\\u003c/script\\u003e\\u003cscript\\u003ealert(\\u0027x\\u0027)"
                 "\\u003c/script\\u003e \\u0022q\\u0022 \\u005c \\u000a\";\n"),
        std::string::npos);
    EXPECT_EQ(odd.find("</script><script>alert"), std::string::npos);
    EXPECT_NE(odd.find("var tileMaxZoom = 19;\n"), std::string::npos);
    s.tileAttribution.clear(); // an empty attribution is never shown
    EXPECT_NE(OsmPageText(s).find("var tileAttribution = \"\xC2\xA9 OpenStreetMap contributors\";"),
              std::string::npos);
}

// The tile map's fixed speed scale: each unit's round limits, a limit
// belonging to the band it starts, and no band outside the scale.
TEST(MapFiles, SpeedBands)
{
    using trivex::SpeedUnit;
    const struct
    {
        double kmh;
        int kmhBand;
        int mphBand;
    } cases[] = {
        {0, 0, 0},       {29.9, 0, 0},   {30, 1, 0},    // 18.6 mph
        {32.1, 1, 0},    {32.2, 1, 1},                  // 20 mph is 32.19 km/h
        {56.3, 1, 1},    {56.4, 1, 2},                  // 35 mph is 56.33 km/h
        {59.9, 1, 2},    {60, 2, 2},     {88.5, 2, 2},  // 54.99 mph
        {88.6, 2, 3},    {90, 3, 3},     {119.9, 3, 3}, // 74.50 mph
        {120, 4, 3},     {120.8, 4, 4},  {400, 4, 4},
        {-5, 0, 0},      {std::nan(""), 0, 0},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SpeedBandOf(c.kmh, SpeedUnit::Kph), c.kmhBand) << c.kmh;
        EXPECT_EQ(SpeedBandOf(c.kmh, SpeedUnit::Mph), c.mphBand) << c.kmh;
    }
    const char *kmh[] = {"0-30", "30-60", "60-90", "90-120", "120+"};
    const char *mph[] = {"0-20", "20-35", "35-55", "55-75", "75+"};
    for (int band = 0; band < kSpeedBandCount; ++band) {
        EXPECT_EQ(SpeedBandLabel(band, SpeedUnit::Kph), kmh[band]);
        EXPECT_EQ(SpeedBandLabel(band, SpeedUnit::Mph), mph[band]);
        for (int other = 0; other < band; ++other)
            EXPECT_STRNE(SpeedBandColour(band), SpeedBandColour(other));
    }
    EXPECT_STREQ(SpeedBandColour(kSpeedBandCount), SpeedBandColour(0));

    // The page carries both scales and starts in the unit it is written for.
    const std::string page = OsmPageText(MapSettings{}, SpeedUnit::Mph);
    EXPECT_NE(page.find("var speedUnit = \"mph\";\n"), std::string::npos);
    EXPECT_NE(page.find("mph: { unit: \"mph\", labels: [\"0-20\", \"20-35\", \"35-55\", \"55-75\", \"75+\"] }"),
              std::string::npos);
    EXPECT_NE(OsmPageText(MapSettings{}).find("var speedUnit = \"kmh\";\n"), std::string::npos);
}

// The tile page's route: the route file's positions with their speed bands.
TEST(MapFiles, SpeedRouteFile)
{
    TextColumn fix, lat, lng, speed;
    fix.AppendZeros(2);
    lat.AppendZeros(2);
    lng.AppendZeros(2);
    speed.AppendZeros(2);
    const char *rows[][4] = {
        {"1", "35.241667", "139.016667", "18.000000"},
        {"0", "35.241700", "139.016700", "70.000000"},  // no fix
        {"1", "35.2417", "139.0167", "61.000000"},      // written again as %0.6lf
        {"1", "0.000000", "139.016700", "61.000000"},   // no position
        {"1", "1e999", "139.016700", "61.000000"},      // no number the page could read
        {"1", "-35.241800", "-139.016800", "121.000000"},
    };
    for (const auto &r : rows) {
        fix.Append(r[0]);
        lat.Append(r[1]);
        lng.Append(r[2]);
        speed.Append(r[3]);
    }
    EXPECT_EQ(SpeedRouteText(fix, lat, lng, speed), "{\"points\":[\n"
                                                     "[35.241667,139.016667,0,0],\n"
                                                     "[35.241700,139.016700,2,2],\n"
                                                     "[-35.241800,-139.016800,4,4]\n"
                                                     "]}\n");
    TextColumn none;
    EXPECT_EQ(SpeedRouteText(none, none, none, none), "{\"points\":[\n]}\n");
}

TEST(MapFiles, AtomicWriteReplacesWholeFileAndLeavesNoTemporaries)
{
    TempDir dir;
    WriteFile(dir / "data.xml", std::string(5000, 'x'));
    ASSERT_TRUE(WriteTextFileAtomic(dir / "data.xml", "a\nb\n"));
    EXPECT_EQ(ReadFile(dir / "data.xml"), "a\r\nb\r\n");
    int files = 0;
    for (auto &e : std::filesystem::directory_iterator(dir.path()))
        files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 1);

    // A folder that does not exist: nothing written, no error escapes.
    EXPECT_FALSE(WriteMarkerFile(dir / "no/such/folder", 1.0, 2.0, 1, MarkerForm::Update));
    EXPECT_EQ(ReadFile(dir / "data.xml"), "a\r\nb\r\n");
}

TEST(MapFiles, FilesArePrivateAndNeverWrittenThroughALink)
{
    TempDir dir;
    const mode_t oldMask = ::umask(0);
    const std::string target = dir / "elsewhere";
    WriteFile(target, "precious");
    ASSERT_EQ(::symlink(target.c_str(), (dir / "GM_tmp1").c_str()), 0);
    MapSettings s;
    s.googleKey = std::string(39, 'K');
    TextColumn none;
    EXPECT_TRUE(WriteGooglePage(dir.path(), s));
    EXPECT_TRUE(WriteBaiduPage(dir.path(), s, 300, 200));
    EXPECT_TRUE(WriteOsmPage(dir.path(), s));
    EXPECT_TRUE(WriteMarkerFile(dir.path(), 1.0, 2.0, 1, MarkerForm::Start));
    EXPECT_TRUE(WriteRouteFile(dir.path(), none, none, none));
    ::umask(oldMask);
    EXPECT_EQ(ReadFile(target), "precious");
    for (const char *name :
         {kGooglePageName, kBaiduPageName, kOsmPageName, kMarkerFileName, kRouteFileName}) {
        struct stat st {};
        ASSERT_EQ(::lstat((dir / name).c_str(), &st), 0) << name;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
    }
}

TEST(MapFiles, AnEmptyFolderIsRefused)
{
    MapSettings s;
    TextColumn none;
    const char *names[] = {kGooglePageName, kBaiduPageName, kOsmPageName, kMarkerFileName, kRouteFileName};
    for (const char *name : names)
        ASSERT_FALSE(std::filesystem::exists(std::string("/") + name)) << "left over at the root: " << name;
    EXPECT_FALSE(WriteGooglePage("", s));
    EXPECT_FALSE(WriteBaiduPage("", s, 300, 200));
    EXPECT_FALSE(WriteOsmPage("", s));
    EXPECT_FALSE(WriteMarkerFile("", 1.0, 2.0, 1, MarkerForm::Update));
    EXPECT_FALSE(WriteRouteFile("", none, none, none));
    for (const char *name : names)
        EXPECT_FALSE(std::filesystem::exists(std::string("/") + name)) << name;
}

TEST(MapFiles, SettingsComeFromTheStoreWithDefaults)
{
    TempDir config;
    const ScopedEnv configHome("XDG_CONFIG_HOME", config.path().c_str());

    MapSettings s = LoadMapSettings();
    EXPECT_EQ(s.googleKey, "");
    EXPECT_EQ(s.googleApiHost, "maps.googleapis.com");

    ASSERT_TRUE(platform::SetSettingString(kMapSettingsKey, kGoogleKeyValue, std::string(39, 'G')));
    ASSERT_TRUE(platform::SetSettingString(kMapSettingsKey, kBaiduApiHostValue, "127.0.0.1:9000"));
    s = LoadMapSettings();
    EXPECT_EQ(s.googleKey, std::string(39, 'G'));
    EXPECT_EQ(s.baiduApiHost, "127.0.0.1:9000");
    EXPECT_EQ(s.baiduHomeUrl, "http://www.baidu.com/");
    EXPECT_NE(BaiduPageText(s, 1, 1).find("https://127.0.0.1:9000/api?v=1.5&ak="), std::string::npos);

    EXPECT_EQ(s.provider, "");
    EXPECT_EQ(s.tileUrl, kDefaultTileUrl);
    EXPECT_EQ(s.tileMaxZoom, 19);
    EXPECT_EQ(s.tileAttribution, kDefaultTileAttribution);
    ASSERT_TRUE(platform::SetSettingString(kMapSettingsKey, kMapProviderValue, "baidu"));
    ASSERT_TRUE(platform::SetSettingString(kMapSettingsKey, kTileUrlValue, "https://t.example/{z}/{x}/{y}"));
    ASSERT_TRUE(platform::SetSettingString(kMapSettingsKey, kTileAttributionValue, "Tiles by us"));
    s = LoadMapSettings();
    EXPECT_EQ(ChooseMapProvider(s), MapProvider::Baidu);
    EXPECT_EQ(s.tileUrl, "https://t.example/{z}/{x}/{y}");
    EXPECT_EQ(s.tileAttribution, "Tiles by us");
    struct
    {
        const char *text;
        int zoom;
    } zooms[] = {{"18", 18}, {"1", 1},    {"22", 22}, {"0", 19}, {"23", 19},
                 {"-3", 19}, {"18x", 19}, {"", 19},   {"x", 19}};
    for (const auto &z : zooms) {
        ASSERT_TRUE(platform::SetSettingString(kMapSettingsKey, kTileMaxZoomValue, z.text));
        EXPECT_EQ(LoadMapSettings().tileMaxZoom, z.zoom) << z.text;
    }
}
