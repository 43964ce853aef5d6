// The main window's side of adding clips: Browse Folder, Add File, paths
// given on the command line or handed over, and drops. The scan of a folder
// and its subfolders runs on library::FolderScanWorker's thread; its progress
// and its result come back to this window as queued calls, and only the
// latest scan's are used. User-interface thread only.
#include "ui/VireoDlg.h"

#include "library/FolderScan.h"
#include "platform/FileDialogs.h"
#include "platform/MessageBox.h"
#include "platform/Settings.h"
#include "platform/Trace.h"
#include "ui/ClipPaths.h"
#include "ui/PlacementStore.h"
#include "ui/SkinGeometry.h"
#include "widgets/CColorListBox.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMetaObject>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <memory>

using namespace trivex;

namespace {

const char kLastFolderValue[] = "LastClipFolder";

std::string folderOf(const std::string &path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

void CVireoDlg::connectFolderScan()
{
    // Calls queued to this window die with it, and the worker is joined
    // before the window's other members go.
    m_folderScan = std::make_unique<library::FolderScanWorker>(
        [this](std::uint64_t scan, library::ScanProgress progress) {
            QMetaObject::invokeMethod(
                this, [this, scan, progress] { onFolderScanProgress(scan, progress); }, Qt::QueuedConnection);
        },
        [this](std::uint64_t scan, library::FolderScan result) {
            auto shared = std::make_shared<library::FolderScan>(std::move(result));
            QMetaObject::invokeMethod(
                this, [this, scan, shared] { onFolderScanDone(scan, *shared); }, Qt::QueuedConnection);
        });
}

void CVireoDlg::OpenFolder(const std::string &folder, const std::vector<std::string> &thenFiles)
{
    resetPlaybackSpeed(); // another drive starts at 1x
    if (!m_folderScan) { // before the start-up steps: list it at once
        std::vector<std::string> paths{folder};
        paths.insert(paths.end(), thenFiles.begin(), thenFiles.end());
        AddPaths(paths);
        return;
    }
    m_scanRoot = folder;
    m_scanThenFiles = thenFiles;
    m_scanNumber = m_folderScan->Start(folder);
    showScanProgress(QString::fromStdString(library::ScanProgressText(folder, {})));
}

void CVireoDlg::cancelFolderScan()
{
    if (!m_scanNumber)
        return;
    m_folderScan->Cancel();
    m_scanNumber = 0;
    showScanProgress({});
}

void CVireoDlg::onFolderScanProgress(std::uint64_t scan, const library::ScanProgress &progress)
{
    if (scan == m_scanNumber)
        showScanProgress(QString::fromStdString(library::ScanProgressText(m_scanRoot, progress)));
}

void CVireoDlg::onFolderScanDone(std::uint64_t scan, const library::FolderScan &result)
{
    if (scan != m_scanNumber)
        return; // replaced or cancelled after it was posted
    m_scanNumber = 0;
    showScanProgress({});
    if (!result.ok) {
        // An unreadable folder empties the list and says why.
        platform::OutputDebugString("===> Browse folder: " + result.error);
        m_clipList.ClearRows();
        const std::string text = "The folder cannot be read: " + result.error;
        QTimer::singleShot(0, this, [text] { platform::MessageBox(text, {}, platform::MB_ICONWARNING); });
    } else {
        m_clipList.SetScan(result);
        platform::OutputDebugString("===> Browse folder: " + std::to_string(result.clips.size()) + " clips in "
                                    + std::to_string(result.folders) + " folders of " + result.root);
    }
    for (const std::string &file : m_scanThenFiles)
        if (m_clipList.AddFile(file) < 0)
            platform::OutputDebugString("===> Not a clip: " + file);
    m_scanThenFiles.clear();
    refreshClipList(-1);
    if (clipListBox()->count() > 0 && SelectedRow() < 0)
        SelectRow(0);
    if (result.ok && result.clips.empty()) {
        const std::string text = library::NoClipsFoundText(result.root);
        QTimer::singleShot(0, this, [text] { platform::MessageBox(text, {}, platform::MB_ICONINFORMATION); });
    }
}

void CVireoDlg::showScanProgress(const QString &text)
{
    if (text == m_strScanProgress)
        return;
    m_strScanProgress = text;
    update(trivex::tripSummaryRect(g_windowWidth, g_windowHeight));
}

void CVireoDlg::OnBrowseFolder()
{
    // The dialog opens where the user last found clips, also after a restart.
    const std::string last = platform::GetSettingString(kViewerSettingsKey, kLastFolderValue, "");
    const std::optional<std::string> folder = platform::CurrentFileDialogs().BrowseFolder(
        this, captionText("IDS_SELECT_DIRECTORY").toStdString(), last);
    if (folder) {
        platform::SetSettingString(kViewerSettingsKey, kLastFolderValue, *folder);
        OpenFolder(*folder); // the list follows when the scan is done
    }
    if (clipListBox()->count() > 0 && SelectedRow() < 0)
        SelectRow(0);
}

void CVireoDlg::OnAddFile()
{
    const std::optional<std::string> path =
        platform::CurrentFileDialogs().OpenFile(this, {}, m_lastClipFolder, kVideoFileFilters);
    if (path && m_clipList.AddFile(*path) >= 0) {
        m_lastClipFolder = folderOf(*path);
        refreshClipList(-1);
    }
    if (clipListBox()->count() == 1)
        SelectRow(0);
}

int CVireoDlg::AddPaths(const std::vector<std::string> &paths, std::vector<std::string> *problems)
{
    int added = 0;
    const auto problem = [problems](const std::string &path, const std::string &why) {
        if (problems)
            problems->push_back(path + ": " + why);
    };
    for (const std::string &path : paths) {
        const PathTriage triage = TriagePath(path);
        if (triage.kind == PathKind::Folder) {
            cancelFolderScan(); // this folder replaces the list first
            resetPlaybackSpeed();
            std::string error;
            const int n = m_clipList.AddFolder(path, &error);
            if (n < 0)
                problem(path, error.empty() ? "cannot read the folder" : error);
            else if (n == 0 && problems)
                problems->push_back(library::NoClipsFoundText(path));
            else
                added += n;
        } else if (triage.kind == PathKind::Unusable) {
            problem(path, triage.problem);
        } else if (m_clipList.AddFile(path) < 0) {
            problem(path, kNotAClipProblem);
        } else {
            m_lastClipFolder = folderOf(path);
            ++added;
        }
    }
    refreshClipList(-1);
    if (clipListBox()->count() > 0 && SelectedRow() < 0)
        SelectRow(0);
    return added;
}

void CVireoDlg::dragEnterEvent(QDragEnterEvent *e)
{
    if (e->mimeData()->hasUrls())
        e->acceptProposedAction();
}

void CVireoDlg::dropEvent(QDropEvent *e)
{
    std::vector<std::string> paths;
    for (const QUrl &url : e->mimeData()->urls())
        if (url.isLocalFile())
            paths.push_back(QFile::encodeName(url.toLocalFile()).toStdString());
    if (const std::optional<size_t> lastFolder = LastFolder(paths)) {
        OpenFolder(paths[*lastFolder], std::vector<std::string>(paths.begin() + *lastFolder + 1, paths.end()));
    } else {
        std::vector<std::string> problems;
        AddPaths(paths, &problems);
        for (const std::string &p : problems)
            platform::OutputDebugString("===> Dropped " + p);
    }
    e->acceptProposedAction();
}
