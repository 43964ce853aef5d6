// The main window's side of opening a folder: the scan of the folder and its
// subfolders runs on library::FolderScanWorker's thread; its progress and its
// result come back to this window as queued calls, and only the latest
// scan's are used. User-interface thread only.
#include "ui/VireoDlg.h"

#include "platform/MessageBox.h"
#include "platform/Trace.h"
#include "ui/SkinGeometry.h"
#include "widgets/CColorListBox.h"

#include <QMetaObject>
#include <QTimer>

#include <memory>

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
