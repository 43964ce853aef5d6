/*
 * A non-modal dialog that collects export choices, turns them into an exporter::ExportRequest
 * through RequestFor and runs it on an exporter::ExportWorker. The worker's progress and outcome
 * are posted back to the dialog's thread. Prepare loads choices and clips while idle, StartExport
 * checks them and starts the run, and onProgress and onFinished drive the bar and the status text.
 * setRunning locks the inputs during a run. SliderSpanMarks is a separate overlay on the seek
 * slider that draws the export span's marks.
 */
#include "ui/ExportDialog.h"

#include "platform/FileDialogs.h"
#include "widgets/CNiceSliderCtrl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace trivex {

namespace {

// copy selects stream copy; a width and height of 0 stand for the front camera's size, as the
// first choice's text says.
struct QualityChoice
{
    const char *text;
    bool copy;
    int width, height;
};
// Prepare and Choices both map between these entries and the quality box by index, so the box
// lists them in this order.
const QualityChoice kQualities[] = {
    {"H.264/AAC, size of the front camera", false, 0, 0},
    {"H.264/AAC 1920 x 540 (side by side)", false, 1920, 540},
    {"H.264/AAC 1920 x 1080", false, 1920, 1080},
    {"H.264/AAC 1280 x 720", false, 1280, 720},
    {"H.264/AAC 640 x 360", false, 640, 360},
    {"Original (stream copy: front only, no overlays, cut at key frames)", true, 0, 0},
};

} // namespace

ExportDialog::ExportDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("exportDialog"));
    setWindowTitle(QStringLiteral("Export video"));
    setModal(false);
    auto *form = new QFormLayout;
    m_from = new QLineEdit;
    m_from->setObjectName(QStringLiteral("exportFrom"));
    m_to = new QLineEdit;
    m_to->setObjectName(QStringLiteral("exportTo"));
    auto *span = new QHBoxLayout;
    span->addWidget(m_from);
    span->addWidget(new QLabel(QStringLiteral("to")));
    span->addWidget(m_to);
    form->addRow(QStringLiteral("Span (MM:SS from the clip's start):"), span);

    m_layout = new QComboBox;
    m_layout->setObjectName(QStringLiteral("exportLayout"));
    // Each item carries its layout as data, so Prepare and Choices map by value and not by
    // position.
    m_layout->addItem(QStringLiteral("Front only"), int(exporter::Layout::Front));
    m_layout->addItem(QStringLiteral("Front and rear side by side"), int(exporter::Layout::SideBySide));
    m_layout->addItem(QStringLiteral("Rear inset in the front"), int(exporter::Layout::Inset));
    form->addRow(QStringLiteral("Layout:"), m_layout);

    m_time = new QCheckBox(QStringLiteral("Date and time"));
    m_speed = new QCheckBox(QStringLiteral("Speed"));
    m_position = new QCheckBox(QStringLiteral("Latitude/longitude"));
    m_gforce = new QCheckBox(QStringLiteral("G-force"));
    m_timeZone = new QComboBox;
    // Index 0 is UTC and index 1 local time, matching localTime in Prepare and Choices.
    m_timeZone->addItem(QStringLiteral("UTC"));
    m_timeZone->addItem(QStringLiteral("Local time"));
    auto *overlays = new QHBoxLayout;
    for (QWidget *w : std::initializer_list<QWidget *>{m_time, m_timeZone, m_speed, m_position, m_gforce})
        overlays->addWidget(w);
    form->addRow(QStringLiteral("Overlays:"), overlays);

    m_quality = new QComboBox;
    m_quality->setObjectName(QStringLiteral("exportQuality"));
    for (const QualityChoice &q : kQualities)
        m_quality->addItem(QString::fromLatin1(q.text));
    form->addRow(QStringLiteral("Quality:"), m_quality);

    m_output = new QLineEdit;
    m_output->setObjectName(QStringLiteral("exportOutput"));
    m_browse = new QPushButton(QStringLiteral("Browse..."));
    auto *output = new QHBoxLayout;
    output->addWidget(m_output, 1);
    output->addWidget(m_browse);
    form->addRow(QStringLiteral("Output file:"), output);

    m_progress = new QProgressBar;
    // The range counts thousandths, so onProgress scales the fraction by 1000.
    m_progress->setRange(0, 1000);
    m_progress->setValue(0);
    m_left = new QLabel;
    m_status = new QLabel;
    m_status->setObjectName(QStringLiteral("exportStatus"));
    m_status->setWordWrap(true);
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_start = new QPushButton(QStringLiteral("Export"));
    m_start->setObjectName(QStringLiteral("exportStart"));
    m_start->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"));
    m_cancel->setObjectName(QStringLiteral("exportCancel"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_progress, 1);
    buttons->addWidget(m_left);
    buttons->addWidget(m_start);
    buttons->addWidget(m_cancel);

    auto *all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addLayout(buttons);
    all->addWidget(m_status);

    connect(m_start, &QPushButton::clicked, this, [this] { StartExport(); });
    // One button serves as Cancel during a run and Close otherwise; setRunning sets its label.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (Running())
            CancelExport();
        else
            close();
    });
    connect(m_browse, &QPushButton::clicked, this, &ExportDialog::browse);
    // Starts idle: inputs enabled, the button labelled Close.
    setRunning(false);
}

void ExportDialog::Prepare(const ExportChoices &c, const std::vector<std::string> &clips)
{
    // Ignored during a run, so the running export's choices and clips stay on screen.
    if (Running())
        return;
    m_clips = clips;
    m_from->setText(QString::fromStdString(c.from));
    m_to->setText(QString::fromStdString(c.to));
    m_layout->setCurrentIndex(m_layout->findData(int(c.layout)));
    m_time->setChecked(c.overlays.time);
    m_speed->setChecked(c.overlays.speed);
    m_position->setChecked(c.overlays.position);
    m_gforce->setChecked(c.overlays.gforce);
    m_timeZone->setCurrentIndex(c.overlays.localTime ? 1 : 0);
    // The first quality is the default; the loop then selects the entry matching copy, width and
    // height, for example no copy at 1280 x 720 selects index 3.
    m_quality->setCurrentIndex(0);
    for (int i = 0; i < int(std::size(kQualities)); ++i)
        if (kQualities[i].copy == c.streamCopy && kQualities[i].width == c.width && kQualities[i].height == c.height)
            m_quality->setCurrentIndex(i);
    m_output->setText(QString::fromStdString(c.output));
    m_progress->setValue(0);
    m_left->clear();
    m_status->clear();
}

ExportChoices ExportDialog::Choices() const
{
    ExportChoices c;
    c.from = m_from->text().trimmed().toStdString();
    c.to = m_to->text().trimmed().toStdString();
    c.layout = static_cast<exporter::Layout>(m_layout->currentData().toInt());
    c.overlays.time = m_time->isChecked();
    c.overlays.speed = m_speed->isChecked();
    c.overlays.position = m_position->isChecked();
    c.overlays.gforce = m_gforce->isChecked();
    c.overlays.localTime = m_timeZone->currentIndex() == 1;
    // max turns an index of -1 (no selection) into the first entry.
    const QualityChoice &q = kQualities[std::max(0, m_quality->currentIndex())];
    c.streamCopy = q.copy;
    c.width = q.width;
    c.height = q.height;
    c.output = m_output->text().trimmed().toStdString();
    return c;
}

QString ExportDialog::StatusText() const
{
    return m_status->text();
}

bool ExportDialog::StartExport()
{
    if (Running())
        return false;
    std::string error;
    // RequestFor checks the choices; on failure its error goes to the status line and nothing
    // starts.
    const std::optional<exporter::ExportRequest> request = RequestFor(Choices(), m_clips, &error);
    if (!request) {
        m_status->setText(QString::fromStdString(error));
        return false;
    }
    exporter::ExportWorker::Callbacks callbacks;
    // Both arrive on the worker's thread and are handed to this dialog.
    callbacks.progress = [this](double fraction, double left) {
        QMetaObject::invokeMethod(this, [this, fraction, left] { onProgress(fraction, left); }, Qt::QueuedConnection);
    };
    callbacks.finished = [this](const exporter::ExportOutcome &outcome) {
        QMetaObject::invokeMethod(this, [this, outcome] { onFinished(outcome); }, Qt::QueuedConnection);
    };
    m_status->setText(request->streamCopy ? QStringLiteral("Exporting (stream copy: the video starts at the key "
                                                           "frame at or before the start)...")
                                          : QStringLiteral("Exporting..."));
    m_progress->setValue(0);
    // m_busy keeps Start's result, and the inputs are locked only when the worker started.
    m_busy = m_worker.Start(*request, std::move(callbacks));
    setRunning(m_busy);
    return true;
}

void ExportDialog::onProgress(double fraction, double secondsLeft)
{
    // Progress that arrives after the run ended is dropped.
    if (!Running())
        return;
    // A fraction of 0.4567 becomes 457 of 1000.
    m_progress->setValue(static_cast<int>(std::lround(fraction * 1000)));
    // A negative estimate means none is known, and the label is cleared.
    m_left->setText(secondsLeft < 0 ? QString() : QStringLiteral("%1 s left").arg(std::lround(secondsLeft)));
}

void ExportDialog::onFinished(const exporter::ExportOutcome &outcome)
{
    m_busy = false;
    setRunning(false);
    m_left->clear();
    QString text;
    const bool done = outcome.status == exporter::ExportStatus::Done;
    if (done) {
        m_progress->setValue(1000);
        text = QStringLiteral("Exported to ") + QString::fromStdString(outcome.message.substr(outcome.message.find(' ') + 4));
        for (const std::string &note : outcome.notes)
            text += QStringLiteral("\nNote: ") + QString::fromStdString(note);
    } else if (outcome.status == exporter::ExportStatus::Cancelled) {
        m_progress->setValue(0);
        text = QStringLiteral("Cancelled; nothing was written.");
    } else {
        m_progress->setValue(0);
        text = QStringLiteral("Export failed: ") + QString::fromStdString(outcome.message);
    }
    m_status->setText(text);
    // Listeners get the same text the status line shows, and whether the export finished.
    emit exportFinished(done, text);
}

void ExportDialog::setRunning(bool running)
{
    // Cancel is left out so it stays usable during a run.
    for (QWidget *w : std::initializer_list<QWidget *>{m_from, m_to, m_layout, m_time, m_timeZone, m_speed,
                                                       m_position, m_gforce, m_quality, m_output, m_browse, m_start})
        w->setEnabled(!running);
    m_cancel->setText(running ? QStringLiteral("Cancel") : QStringLiteral("Close"));
}

void ExportDialog::browse()
{
    const std::string current = m_output->text().toStdString();
    // The current output is split at the last slash into folder and file name for the save dialog;
    // with no slash, the whole text is the name.
    const size_t slash = current.rfind('/');
    const std::optional<std::string> chosen = platform::CurrentFileDialogs().SaveFile(
        this, "Export video", slash == std::string::npos ? std::string() : current.substr(0, slash),
        slash == std::string::npos ? current : current.substr(slash + 1), "MP4 video (*.mp4)|*.mp4|");
    // A cancelled save dialog leaves the field as it was.
    if (chosen)
        m_output->setText(QString::fromStdString(*chosen));
}

// A child of the slider that ignores the mouse, so clicks still reach the slider beneath.
SliderSpanMarks::SliderSpanMarks(CNiceSliderCtrl *slider) : QWidget(slider), m_slider(slider)
{
    setObjectName(QStringLiteral("sliderSpanMarks"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    // The filter follows the slider's resizes, and a range change repaints the marks.
    slider->installEventFilter(this);
    setGeometry(slider->rect());
    connect(slider, &QAbstractSlider::rangeChanged, this, [this] { update(); });
    hide();
}

void SliderSpanMarks::SetMarks(std::optional<int> in, std::optional<int> out)
{
    m_in = in;
    m_out = out;
    // Shown while either mark is set; raise keeps it above the slider's other children.
    setVisible(in || out);
    raise();
    update();
}

bool SliderSpanMarks::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_slider && event->type() == QEvent::Resize)
        setGeometry(m_slider->rect());
    return QWidget::eventFilter(watched, event);
}

void SliderSpanMarks::paintEvent(QPaintEvent *)
{
    const int lo = m_slider->minimum(), hi = m_slider->maximum();
    // An empty range draws nothing and keeps the mapping below from dividing by zero.
    if (hi <= lo)
        return;
    const QRect channel = m_slider->channelRect();
    // Maps a value linearly onto the channel after clamping; with range 0 to 100, a channel at x
    // 10 and 200 wide, value 50 lands at 10 + 50 * 200 / 100 = 110.
    auto xOf = [&](int v) { return channel.left() + (std::clamp(v, lo, hi) - lo) * channel.width() / (hi - lo); };
    QPainter p(this);
    const QColor mark(0xff, 0xc8, 0x20);
    // The bar along the bottom between the two marks is drawn only when both are set.
    if (m_in && m_out)
        p.fillRect(QRect(QPoint(xOf(*m_in), height() - 3), QPoint(xOf(*m_out), height() - 1)), mark);
    for (const std::optional<int> &v : {m_in, m_out}) {
        if (!v)
            continue;
        // Each mark is a 3-pixel column centred on its value.
        p.fillRect(QRect(xOf(*v) - 1, 0, 3, height()), mark);
    }
}

} // namespace trivex
