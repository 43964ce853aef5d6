// How long opening a card of many clips takes until the list shows them:
// the folder scan (library::ScanClipFolder, warm cache), putting the clips in
// order with their row texts (ClipList::SetScan), and filling the window's
// list control as the window does. Two cards: the other cameras' layout
// (Front/ and Rear/ folders with date-time names, a locked folder) and the
// first camera's flat folder (REC_NNNNN.MOV with rear twins). Medians of
// PASSES runs each. The list control is measured as a QListWidget doing
// what CColorListBox::addString and setItemReference do for each row (an
// item with two data roles and the row's column texts: the name and the
// recording time, the rest still being read; uniform row heights, updates
// held during the fill as the window does), without the skin that the control's library
// would bring into this build; the list's layout and first paint count.
#include "library/ClipList.h"
#include "library/FolderScan.h"
#include "telemetry/ClipDetails.h"

#include <QApplication>
#include <QListWidget>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void touch(const fs::path &path)
{
    std::ofstream(path).put('x');
}

// The other cameras' card: half fronts, half rear clips, one in 20 locked.
void writeCard(const fs::path &root, int clips)
{
    const fs::path movie = root / "DCIM" / "Movie";
    for (const char *sub : {"Front", "Rear", "RO"})
        fs::create_directories(movie / sub);
    for (int k = 0; k < clips / 2; ++k) {
        const int t = 8 * 3600 + k * 60; // one-minute clips over days
        char name[64];
        std::snprintf(name, sizeof name, "2024_%02d%02d_%02d%02d%02d_%04d", 6, 1 + t / 86400 % 28,
                      t / 3600 % 24, t / 60 % 60, t % 60, k % 10000);
        const bool locked = k % 20 == 19;
        touch(movie / (locked ? "RO" : "Front") / (std::string(name) + "F.MP4"));
        touch(movie / (locked ? "RO" : "Rear") / (std::string(name) + "R.MP4"));
    }
}

void writeFlat(const fs::path &root, int clips)
{
    fs::create_directories(root);
    for (int k = 0; k < clips / 2; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "REC_%05d", k);
        touch(root / (std::string(name) + ".MOV"));
        touch(root / (std::string(name) + "R.MOV"));
    }
}

void measure(const char *what, const std::string &root, int passes, QListWidget &box)
{
    std::vector<double> scanMs, orderMs, fillMs, totalMs;
    size_t found = 0;
    for (int pass = 0; pass < passes; ++pass) {
        const auto start = std::chrono::steady_clock::now();
        const library::FolderScan scan = library::ScanClipFolder(root);
        scanMs.push_back(msSince(start));
        found = scan.clips.size();

        auto at = std::chrono::steady_clock::now();
        library::ClipList list;
        list.SetScan(scan);
        orderMs.push_back(msSince(at));

        at = std::chrono::steady_clock::now();
        box.setUpdatesEnabled(false);
        box.clear();
        const auto &rows = list.Rows();
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            auto *item = new QListWidgetItem(QString::fromStdString(rows[i].text));
            item->setData(Qt::UserRole + 1, qint64(0));
            item->setData(Qt::UserRole + 2, 0u);
            const std::string path = list.PathOfIndex(rows[i].pathIndex).value_or(std::string());
            item->setData(Qt::UserRole + 3,
                          QStringList{QString::fromStdString(std::string(library::FileNameOf(path))),
                                      QString::fromStdString(telemetry::RecordedText(
                                          path, rows[i].lastWrite, telemetry::RecordedForm::Column)),
                                      QString(), QString(), QString()});
            box.addItem(item);
            box.item(i)->setData(Qt::UserRole + 1, qint64(rows[i].pathIndex));
        }
        box.setCurrentRow(0);
        box.setUpdatesEnabled(true);
        QCoreApplication::processEvents(); // the layout and the first paint
        fillMs.push_back(msSince(at));
        totalMs.push_back(msSince(start));
    }
    std::printf("%-34s %6zu clips  scan %7.1f ms  order+texts %6.1f ms  list control %6.1f ms  total %7.1f ms\n",
                what, found, median(scanMs), median(orderMs), median(fillMs), median(totalMs));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int clips = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int passes = argc > 2 ? std::atoi(argv[2]) : 7;
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/trivex-bench-library.XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    writeCard(dir / "card", clips);
    writeFlat(dir / "flat", clips);
    QListWidget box;
    box.setUniformItemSizes(true); // as the window's list control
    box.setSelectionMode(QAbstractItemView::SingleSelection);
    box.resize(304, 200);
    box.show();
    std::printf("bench-library: %d clips, median of %d passes (warm file cache)\n", clips, passes);
    measure("card root (Front/Rear/RO, date-time)", (dir / "card").string(), passes, box);
    measure("flat folder (REC_NNNNN[R].MOV)", (dir / "flat").string(), passes, box);
    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
