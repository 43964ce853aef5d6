/*
 * Shows the dialogs as modal QFileDialog windows. Each call builds its dialog inside a lambda that
 * onAppThread runs directly on the application's thread, or from another thread through a blocking
 * queued call, so the caller waits for the user. chosen runs the dialog and turns the first
 * selected file back into bytes. The save variants share saveDialog, which differs only in
 * confirming overwrites and reporting the filter index.
 */
#include "platform/FileDialogsQt.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QThread>

#include <algorithm>
#include <functional>

namespace platform {
namespace {

QString fromUtf8(const std::string &text)
{
    // fromStdString reads the bytes as UTF-8, matching the interface's UTF-8 titles and filters.
    return QString::fromStdString(text);
}

// Local file names are bytes; QFile::encodeName gives them back unchanged.
std::optional<std::string> chosen(QFileDialog &dialog)
{
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    // An accepted dialog with no selection, or an empty one, counts as cancelled.
    if (files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return QFile::encodeName(files.first()).toStdString();
}

std::optional<std::string> onAppThread(const std::function<std::optional<std::string>()> &show)
{
    QCoreApplication *app = QCoreApplication::instance();
    // Without an application object no window can be shown, so the answer is a cancel.
    if (!app)
        return std::nullopt;
    if (QThread::currentThread() == app->thread())
        return show();
    std::optional<std::string> answer;
    // BlockingQueuedConnection returns only after the lambda has run on the application's thread,
    // which keeps the by-reference captures of answer and show valid. The check above ensures the
    // caller is not that thread.
    QMetaObject::invokeMethod(
        app, [&] { answer = show(); }, Qt::BlockingQueuedConnection);
    return answer;
}

} // namespace

std::optional<std::string> QtFileDialogs::OpenFile(QWidget *owner, const std::string &title,
                                                   const std::string &startFolder,
                                                   const std::string &filters)
{
    return onAppThread([&]() -> std::optional<std::string> {
        // The start folder is a local path, so it goes through decodeName like the returned name,
        // while title and filters are UTF-8 text.
        QFileDialog dialog(owner, fromUtf8(title), QFile::decodeName(startFolder.c_str()),
                           fromUtf8(QtFileFilters(filters)));
        dialog.setObjectName("trivexOpenFileDialog");
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        return chosen(dialog);
    });
}

std::optional<std::string> QtFileDialogs::SaveFile(QWidget *owner, const std::string &title,
                                                   const std::string &startFolder,
                                                   const std::string &defaultName,
                                                   const std::string &filters)
{
    // Plain SaveFile is SaveFileWithFilter without the index, so its dialog still asks before
    // overwriting.
    return SaveFileWithFilter(owner, title, startFolder, defaultName, filters, nullptr);
}

std::optional<std::string> QtFileDialogs::SaveFileWithFilter(QWidget *owner, const std::string &title,
                                                             const std::string &startFolder,
                                                             const std::string &defaultName,
                                                             const std::string &filters, int *chosenFilter)
{
    return saveDialog(owner, title, startFolder, defaultName, filters, chosenFilter, true);
}

std::optional<std::string> QtFileDialogs::SaveFileReplacing(QWidget *owner, const std::string &title,
                                                            const std::string &startFolder,
                                                            const std::string &defaultName,
                                                            const std::string &filters)
{
    return saveDialog(owner, title, startFolder, defaultName, filters, nullptr, false);
}

std::optional<std::string> QtFileDialogs::saveDialog(QWidget *owner, const std::string &title,
                                                     const std::string &startFolder, const std::string &defaultName,
                                                     const std::string &filters, int *chosenFilter,
                                                     bool askBeforeReplacing)
{
    // Reset first, so a cancelled dialog or a missing application object leaves 0.
    if (chosenFilter)
        *chosenFilter = 0;
    return onAppThread([&]() -> std::optional<std::string> {
        QFileDialog dialog(owner, fromUtf8(title), QFile::decodeName(startFolder.c_str()),
                           fromUtf8(QtFileFilters(filters)));
        dialog.setObjectName("trivexSaveFileDialog");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // SaveFileReplacing passes false here, so Qt accepts an existing name without asking.
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !askBeforeReplacing);
        if (!defaultName.empty())
            dialog.selectFile(QFile::decodeName(defaultName.c_str()));
        std::optional<std::string> path = chosen(dialog);
        if (path && chosenFilter)
            *chosenFilter = std::max<int>(0, dialog.nameFilters().indexOf(dialog.selectedNameFilter()));
        return path;
    });
}

std::optional<std::string> QtFileDialogs::BrowseFolder(QWidget *owner, const std::string &title,
                                                       const std::string &startFolder)
{
    return onAppThread([&]() -> std::optional<std::string> {
        QFileDialog dialog(owner, fromUtf8(title), QFile::decodeName(QByteArray::fromStdString(startFolder)));
        dialog.setObjectName("trivexFolderDialog");
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        return chosen(dialog);
    });
}

void InstallQtFileDialogs()
{
    // A function-local static lives until exit, so the registered pointer stays valid; repeated
    // calls register the same object again.
    static QtFileDialogs dialogs;
    SetFileDialogs(&dialogs);
}

} // namespace platform
