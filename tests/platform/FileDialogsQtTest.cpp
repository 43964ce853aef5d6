// The windowed dialogs: the camera's upper-case ".MOV" shows under the
// lower-case filter, and the chosen or proposed path comes back.
#include "platform/FileDialogsQt.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace {

// QFileDialog makes accept() protected; QDialog's is public.
void acceptDialog(QFileDialog *dialog)
{
    // QDialog::accept is virtual, so calling it through the base still runs QFileDialog's
    // override, which commits the selection.
    static_cast<QDialog *>(dialog)->accept();
}

// Runs act on the dialog once it is up and its view lists at least
// wantRows entries; gives up (rejects) after ten seconds.
void whenListed(int wantRows, std::function<void(QFileDialog *, QStringList)> act)
{
    // The timer has no parent and lives on the heap, because whenListed returns before the dialog
    // opens. The timer ends itself with deleteLater.
    auto *timer = new QTimer;
    // Held in a shared_ptr so every copy of the lambda measures from the same start.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, [=] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (dialog) {
            QStringList shown;
            // Without a child named listView, shown stays empty, and only a wantRows of 0 can
            // succeed.
            if (auto *view = dialog->findChild<QAbstractItemView *>("listView")) {
                QModelIndex root = view->rootIndex();
                for (int row = 0; row < view->model()->rowCount(root); ++row)
                    shown << view->model()->index(row, 0, root).data().toString();
            }
            // With wantRows 0, act runs on the first tick after the dialog becomes the active
            // modal widget.
            if (shown.size() >= wantRows) {
                timer->stop();
                timer->deleteLater();
                act(dialog, shown);
                return;
            }
        }
        // Rejecting on timeout makes the blocking dialog call return, so the test fails on its
        // checks instead of hanging.
        if (started->elapsed() > 10000) {
            timer->stop();
            timer->deleteLater();
            if (dialog)
                dialog->reject();
        }
    });
    // The ticks run inside the dialog's own event loop while the dialog call below blocks.
    timer->start(50);
}

} // namespace

class FileDialogsQtTest : public QObject
{
    Q_OBJECT

private slots:
    void openListsBothCasesAndReturnsTheChoice()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Four files: a .mov pair in both cases, an upper-case .MP4 and a .txt. Under the first
        // filter only the .mov pair should be listed.
        for (const char *name : {"REC_00001.MOV", "rec_00002.mov", "REC_00003.MP4", "notes.txt"})
            QVERIFY(QFile(dir.filePath(name)).open(QIODevice::WriteOnly));

        QStringList seen;
        QString filter;
        // Waiting for two rows ensures both .mov files are listed before the view is captured.
        whenListed(2, [&](QFileDialog *dialog, QStringList shown) {
            seen = shown;
            filter = dialog->selectedNameFilter();
            dialog->selectFile(dir.filePath("REC_00001.MOV"));
            acceptDialog(dialog);
        });
        platform::QtFileDialogs dialogs;
        // OpenFile blocks in the dialog's loop, and only the timer's callback above ends it.
        std::optional<std::string> chosen = dialogs.OpenFile(
            nullptr, "Open", QFile::encodeName(dir.path()).toStdString(),
            "Open Video File(*.mov)|*.mov|Open Video File(*.avi)|*.avi|Open Video File(*.mp4)|*.mp4|");
        // Sorting makes the comparison independent of the view's order.
        seen.sort();
        QCOMPARE(seen, (QStringList{"REC_00001.MOV", "rec_00002.mov"}));
        // The label is re-spaced before its parenthesis, and the upper-case pattern is added to
        // the first filter.
        QCOMPARE(filter, QString("Open Video File (*.mov *.MOV)"));
        QVERIFY(chosen.has_value());
        QCOMPARE(QString::fromStdString(*chosen), dir.filePath("REC_00001.MOV"));
    }

    void saveProposesTheDefaultNameAndCancelGivesNothing()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QVERIFY(QFile(dir.filePath("old.jpg")).open(QIODevice::WriteOnly));

        // The dialog is accepted with nothing typed, so the proposed "Snap.jpg" in the start
        // folder is what comes back.
        whenListed(1, [](QFileDialog *dialog, QStringList) { acceptDialog(dialog); });
        platform::QtFileDialogs dialogs;
        std::optional<std::string> chosen = dialogs.SaveFile(
            nullptr, "Save", QFile::encodeName(dir.path()).toStdString(), "Snap.jpg",
            "JPEG Files (*.jpg)|*.jpg||");
        QVERIFY(chosen.has_value());
        QCOMPARE(QString::fromStdString(*chosen), dir.filePath("Snap.jpg"));

        // Requiring zero rows rejects the folder dialog as soon as it is modal, whatever it lists.
        whenListed(0, [](QFileDialog *dialog, QStringList) { dialog->reject(); });
        QCOMPARE(dialogs.BrowseFolder(nullptr, "Select a Directory"), std::nullopt);
    }

    // The snapshot's dialog takes an existing name at once; the others ask.
    void replacingDialogDoesNotAsk()
    {
        QTemporaryDir dir;
        QVERIFY(QFile(dir.filePath("old.jpg")).open(QIODevice::WriteOnly));
        const std::string folder = QFile::encodeName(dir.path()).toStdString();
        platform::QtFileDialogs dialogs;
        // Both calls propose the existing "old.jpg"; only SaveFile is expected to raise a
        // question.
        for (const bool replacing : {true, false}) {
            bool asked = false;
            // A question that comes up is counted and answered No; the dialog is then left.
            QTimer watcher;
            QObject::connect(&watcher, &QTimer::timeout, [&] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    asked = true;
                    box->reject();
                    // The delay lets the question box close first, so the file dialog is again the
                    // active modal widget to reject.
                    QTimer::singleShot(100, [] {
                        if (auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget()))
                            d->reject();
                    });
                }
            });
            watcher.start(50);
            whenListed(1, [](QFileDialog *dialog, QStringList) { acceptDialog(dialog); });
            const std::optional<std::string> chosen =
                replacing ? dialogs.SaveFileReplacing(nullptr, "Save", folder, "old.jpg", "JPEG Files (*.jpg)|*.jpg||")
                          : dialogs.SaveFile(nullptr, "Save", folder, "old.jpg", "JPEG Files (*.jpg)|*.jpg||");
            watcher.stop();
            QCOMPARE(asked, !replacing);
            // Only the replacing call's result is checked; the other ends with a rejected dialog.
            if (replacing) {
                QVERIFY(chosen.has_value());
                QCOMPARE(QString::fromStdString(*chosen), dir.filePath("old.jpg"));
            }
        }
    }
};

QTEST_MAIN(FileDialogsQtTest)
#include "FileDialogsQtTest.moc"
