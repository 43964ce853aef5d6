// "Export video": the dialog of an export of a moment, and the span marks
// drawn over the seek slider. Thin windows: the choices' rules are
// ui/ExportPlan.h, the export runs in exporter::ExportWorker.
//
// User-interface thread only. The worker's progress and end are posted to
// this dialog as queued calls; the worker is the dialog's last member, so it
// is cancelled and joined before anything it could call back into goes.
#pragma once

#include "export/ExportWorker.h"
#include "ui/ExportPlan.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace trivex {

class CNiceSliderCtrl;

class ExportDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ExportDialog(QWidget *parent = nullptr);

    // Fills the fields for a new export of `clips` (the first is the clip the
    // span counts from); ignored while an export runs.
    void Prepare(const ExportChoices &choices, const std::vector<std::string> &clips);
    ExportChoices Choices() const;
    // From the Export button until the export's end has arrived here.
    bool Running() const { return m_busy; }
    QString StatusText() const;

    // The Export button: checks the choices and starts; false (with the
    // reason in the status line) when they do not make a request.
    bool StartExport();
    // The Cancel button while an export runs.
    void CancelExport() { m_worker.Cancel(); }

signals:
    // The export ended: done with the line that tells where the files went,
    // or failed / cancelled with why.
    void exportFinished(bool done, const QString &message);

private:
    void onProgress(double fraction, double secondsLeft);
    void onFinished(const exporter::ExportOutcome &outcome);
    void setRunning(bool running);
    void browse();

    std::vector<std::string> m_clips;
    bool m_busy = false;
    QLineEdit *m_from, *m_to, *m_output;
    QComboBox *m_layout, *m_timeZone, *m_quality;
    QCheckBox *m_time, *m_speed, *m_position, *m_gforce;
    QProgressBar *m_progress;
    QLabel *m_left, *m_status;
    QPushButton *m_start, *m_cancel, *m_browse;
    exporter::ExportWorker m_worker; // last: joined first
};

// The span's start and end drawn as two small marks over a slider.
class SliderSpanMarks : public QWidget
{
public:
    explicit SliderSpanMarks(CNiceSliderCtrl *slider);
    void SetMarks(std::optional<int> in, std::optional<int> out);
    std::optional<int> In() const { return m_in; }
    std::optional<int> Out() const { return m_out; }

protected:
    void paintEvent(QPaintEvent *) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CNiceSliderCtrl *m_slider;
    std::optional<int> m_in, m_out;
};

} // namespace trivex
