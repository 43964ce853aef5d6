/*
 * Builds and runs the viewer's frameless main window. Every child control is created once and kept
 * by its id; a geometry model decides each control's rectangle and visibility per layout, and
 * applyGeometry copies that model onto the widgets. Start-up runs in a fixed order: the
 * constructor makes the controls, the playback session and the sound level; OnInitDialog then
 * prepares folders, sizes and places the window; FirstLayout creates the video host, which the
 * session reaches through VideoHostPlayer. Painting scales the skin into a cached image and draws
 * the needle, version and drive texts into a back buffer. Once after start-up, painting also runs
 * the pending normal layout.
 */
#include "ui/VireoDlg.h"

#include "ui/BrowserVersion.h"
#include "ui/ButtonFaces.h"
#include "ui/Startup.h"
#include "ui/PlacementStore.h"
#include "videohost/CMoviePlayerDlg.h"
#include "platform/KnownFolders.h"
#include "platform/Language.h"
#include "platform/MessageBox.h"
#include "platform/Resources.h"
#include "platform/SafeFile.h"
#include "platform/Settings.h"
#include "ui/upload/UploadPanel.h"
#include "platform/Trace.h"
#include "platform/WindowLink.h"
#include "telemetry/GpsLogLoader.h"
#include "telemetry/TripSummaryWorker.h"
#include "telemetry/view/CGSENSOR.h"
#include "telemetry/MapFiles.h"
#include "telemetry/view/CGoogleMaps.h"
#include "ui/SkinGeometry.h"
#include "ui/VideoHostPlayer.h"
#include "widgets/CButtonST.h"
#include "widgets/CColorListBox.h"
#include "widgets/CNiceSliderCtrl.h"
#include "widgets/CResizeWnd.h"
#include "widgets/SkinImages.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFontMetrics>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QWindow>
#include <QtWebEngineCore/qtwebenginecoreglobal.h>

#include <unistd.h>

namespace trivex::mainwindow {
// Window size shared with the layout helpers: it starts at the design size, is set by OnInitDialog
// and is then refreshed from the real size at every PaintSkin.
int32_t g_windowWidth = trivex::kDesignWidth;
int32_t g_windowHeight = trivex::kDesignHeight;
// Replaced in OnInitDialog by the provider that the stored map settings choose.
telemetry::MapProvider g_mapProvider = telemetry::MapProvider::Google;
} // namespace trivex::mainwindow

using namespace trivex;

namespace {

// The version line drawn over the skin.
const QString &versionText()
{
    // Built once on first use and shared by applyTexts and PaintSkin.
    static const QString text = QStringLiteral("VERSION : 1.0.2.00    ");
    return text;
}

// Buttons drawn over the skin, which take their background from the back buffer.
const int kSkinnedButtons[] = {IDC_MAXIMIZE,    IDC_CLOSE,    IDC_MINIMIZE,   IDC_ADD_FOLDER, IDC_ADD_FILE,
                               IDC_DELETE_FILE, IDC_UPLOAD,   IDC_PLAY_PAUSE, IDC_STOP,       IDC_OPEN_VIDEO,
                               IDC_FULL_SCREEN, IDC_SNAPSHOT, IDC_FRAME_STEP};

// Every id here becomes a CButtonST in createControls; kSkinnedButtons is the subset drawn over
// the skin.
const int kButtonIds[] = {
    IDC_PLAY_PAUSE,  IDC_STOP,   IDC_OPEN_VIDEO, IDC_FULL_SCREEN, IDC_SNAPSHOT, IDC_ADD_FOLDER, IDC_ADD_FILE,
    IDC_DELETE_FILE, IDC_CLOSE,  IDC_MINIMIZE,   IDC_SPARE_1,     IDC_SPARE_2,  IDC_SPARE_3,    IDC_SPARE_4,
    IDC_MAXIMIZE,    IDC_UPLOAD, IDC_FRAME_STEP, IDC_GOOGLE_MAP,  IDC_INTERNET, IDC_BAIDU_MAP,  IDC_LOGO};

// Every id here becomes a plain-text label; only the version label gets a dark grey background.
const int kTextIds[] = {IDC_TIME_TEXT, IDC_TIME_TEXT_FULL, IDC_LONGITUDE, IDC_LATITUDE, IDC_ALTITUDE,
                        IDC_GFORCE_X,  IDC_GFORCE_Y,       IDC_GFORCE_Z,  IDC_SPEED,    IDC_LABEL_KPH,
                        IDC_LABEL_MPH, IDC_VERSION,        IDC_SPEED_UNIT};

// The three g-force readouts are red, green and blue for the X, Y and Z axes; every other label is
// white.
QColor textColour(int id)
{
    switch (id) {
    case IDC_GFORCE_X:
        return QColor(255, 70, 70);
    case IDC_GFORCE_Y:
        return QColor(70, 255, 70);
    case IDC_GFORCE_Z:
        return QColor(70, 70, 255);
    default:
        return Qt::white;
    }
}

// A one-pixel box with a black background and border, used for the video and g-sensor frames;
// videoFrameClientRect relies on that one-pixel line.
QFrame *blackFrame(QWidget *parent)
{
    auto *f = new QFrame(parent);
    f->setFrameShape(QFrame::Box);
    f->setLineWidth(1);
    QPalette pal = f->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::Window, Qt::black);
    f->setPalette(pal);
    f->setAutoFillBackground(true);
    return f;
}

} // namespace

CVireoDlg::CVireoDlg(QWidget *parent) : QDialog(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("CVireoDlg"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setWindowIcon(skin::windowIcon());
    // The skin's own texts are sans-serif; the list and readouts match them.
    m_controlFont.setFont(QStringLiteral("Liberation Sans"), 12);

    // Blank until the first second: only the speed and its unit show.
    m_readouts.telemetry.altitude = m_readouts.telemetry.latitude = m_readouts.telemetry.longitude = "";
    m_readouts.telemetry.gx = m_readouts.telemetry.gy = m_readouts.telemetry.gz = "";
    m_readouts.telemetry.speed = "  0   ";
    m_readouts.telemetry.unit = UnitText(m_speedUnit);

    // VideoHostPlayer holds a reference to m_pMoviePlayer, which is still null here; once
    // PlaceVideoHost(true) sets it, the player uses the new host.
    m_player = std::make_unique<VideoHostPlayer>(m_pMoviePlayer);
    // The session drives the player and reports back through this window as its SessionView.
    m_session = std::make_unique<PlaybackSession>(*m_player, static_cast<SessionView &>(*this));
    m_sound = SoundLevel::Load();
    // Volume goes to the host's static setting, so it applies although no host exists yet.
    m_player->SetVolume(m_sound.Percent(), m_sound.Muted());
    // Messages sent to the registered native handle are passed on to dispatchMessage.
    m_hwnd = platform::RegisterWindow([this](platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
        return dispatchMessage(msg, w, l);
    });
    createControls();
    setAcceptDrops(true);
    // A playing clip pauses while the window changes size.
    connect(this, &CVireoDlg::windowChangeBegins, this, [this] { m_session->WindowChangeBegins(); });
    connect(this, &CVireoDlg::windowChangeEnds, this, [this] { m_session->WindowChangeEnds(); });

    // The sizing frame follows the window from its creation on.
    m_resizeFrame = new CResizeWnd(this);
    m_resizeFrame->create(this);
    // The frame asks for the maximized flag each time it needs it, so later changes need no extra
    // call.
    m_resizeFrame->setMaximizedProbe([this] { return m_maximized != 0; });

    // Removed again in the destructor.
    qApp->installEventFilter(this);
    platform::OutputDebugString("===>Initial Finish");
}

CVireoDlg::~CVireoDlg()
{
    m_upload.reset(); // stops a running upload before the controls go
    // The engine thread must end before the native windows it draws into.
    if (m_pMoviePlayer)
        m_pMoviePlayer->Shutdown();
    // The views outlive the telemetry they read (they go with the window's children).
    m_gsensorGraph->SetTelemetry(nullptr);
    m_mapView->SetTelemetry(nullptr);
    // A map view that got a parent goes with the map frame; only one that was never placed is
    // deleted here.
    if (m_mapView && !m_mapView->parent())
        delete m_mapView; // never placed: the first layout did not run
    qApp->removeEventFilter(this);
    OnDestroy();
    // Only a handle that was registered is unregistered.
    if (m_hwnd)
        platform::UnregisterWindow(m_hwnd);
}

// Each control is stored in m_controls under its id; later code reaches the widgets through
// control() and button().
void CVireoDlg::createControls()
{
    auto *video = blackFrame(this);
    m_controls[IDC_VIDEO_FRAME] = video;

    auto *slider = new CNiceSliderCtrl(this, IDC_SEEK_SLIDER);
    slider->setOrientation(Qt::Horizontal);
    slider->setRange(0, 0);
    m_controls[IDC_SEEK_SLIDER] = slider;

    for (int id : kTextIds) {
        auto *label = new QLabel(this);
        label->setAutoFillBackground(true);
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, textColour(id));
        pal.setColor(QPalette::Window, id == IDC_VERSION ? QColor(48, 48, 48) : QColor(Qt::black));
        label->setPalette(pal);
        label->setTextFormat(Qt::PlainText);
        label->setContentsMargins(0, 0, 0, 0);
        m_controls[id] = label;
    }

    for (int id : kButtonIds) {
        auto *b = new CButtonST(this, id);
        b->drawBorder(false, true);
        b->drawTransparent(false);
        b->setFocusPolicy(Qt::NoFocus);
        m_controls[id] = b;
    }
    // The spare slots, the internet state and the logo start disabled.
    for (int id : {IDC_SPARE_1, IDC_SPARE_2, IDC_SPARE_3, IDC_SPARE_4, IDC_INTERNET, IDC_LOGO})
        m_controls[id]->setEnabled(false);
    for (int id : {IDC_SPARE_1, IDC_SPARE_2, IDC_SPARE_3, IDC_SPARE_4})
        button(id)->setBitmaps(kBmpSpare.over);

    auto *gsensor = blackFrame(this);
    m_controls[IDC_GSENSOR_FRAME] = gsensor;
    m_gsensorGraph = new CGSENSOR(gsensor);
    m_gsensorGraph->setObjectName(QStringLiteral("gsensorGraph"));
    // NormalLayout sets the same drawing size again whenever a g-sensor is present.
    m_gsensorGraph->SetDrawingSize(546, 73);

    auto *list = new CColorListBox(this, IDC_CLIP_LIST);
    m_controls[IDC_CLIP_LIST] = list;
    // Hidden at once; it still answers control(IDC_UNUSED_LIST).
    auto *unused = new QListWidget(this);
    unused->hide();
    m_controls[IDC_UNUSED_LIST] = unused;

    // Seen wherever the map view is hidden: a plain frame with one line
    // saying why there is no route to show.
    auto *map = new QLabel(this);
    map->setObjectName(QStringLiteral("mapReason"));
    map->setAlignment(Qt::AlignCenter);
    map->setWordWrap(true);
    map->setStyleSheet(QStringLiteral("QLabel { background: rgb(30,30,30); color: rgb(200,200,200); "
                                      "border: 1px solid rgb(70,70,70); }"));
    m_controls[IDC_MAP_FRAME] = map;
    // The map view becomes the frame's child in the first layout.
    m_mapView = new CGoogleMaps();
    m_mapView->setObjectName(QStringLiteral("mapView"));
    // The view reads the clip's telemetry by pointer; the destructor clears that pointer.
    m_mapView->SetTelemetry(&m_clipTelemetry);

    auto *mph = new QRadioButton(this);
    auto *kph = new QRadioButton(this);
    m_controls[IDC_RADIO_MPH] = mph;
    m_controls[IDC_RADIO_KPH] = kph;

    auto *progress = new QProgressBar(this);
    progress->setTextVisible(false);
    m_controls[IDC_UPLOAD_PROGRESS] = progress;

    // Buttons draw over the skin from the back buffer; the parent need not
    // repaint beneath them.
    for (int id : kSkinnedButtons)
        button(id)->setAttribute(Qt::WA_OpaquePaintEvent);
    // Only the window buttons are connected here; connectCommands wires the rest.
    connect(button(IDC_CLOSE), &QAbstractButton::clicked, this, &CVireoDlg::OnClose);
    connect(button(IDC_MINIMIZE), &QAbstractButton::clicked, this, &CVireoDlg::OnMinimize);
    connect(button(IDC_MAXIMIZE), &QAbstractButton::clicked, this, &CVireoDlg::OnMaximize);
    connectCommands();
}

// Returns null for an id that has no control.
QWidget *CVireoDlg::control(int id) const
{
    const auto it = m_controls.find(id);
    return it == m_controls.end() ? nullptr : it->second;
}

CButtonST *CVireoDlg::button(int id) const
{
    // Also null when the control exists but is not a CButtonST.
    return qobject_cast<CButtonST *>(control(id));
}

void CVireoDlg::setButton(int id, BitmapPair bmp, const QString &tip)
{
    // Ids without a button are ignored. The over bitmap is passed first, then the normal one, both
    // with the skin's transparent colour.
    if (CButtonST *b = button(id)) {
        b->setBitmaps(bmp.over, skin::kTransparentColor, bmp.normal, skin::kTransparentColor);
        b->setTooltipText(tip, true);
    }
}

void CVireoDlg::applyFaces(const std::vector<ButtonFace> &faces)
{
    for (const ButtonFace &face : faces) {
        QString tip;
        // A keyed tip comes from the loaded captions and is empty when the key is missing; a face
        // with neither key nor text gets an empty tip.
        if (face.tipKey) {
            const auto it = m_tips.find(face.tipKey);
            tip = it == m_tips.end() ? QString() : it->second;
        } else if (face.tipText) {
            tip = QString::fromLatin1(face.tipText);
        }
        setButton(face.id, face.bitmaps, tip);
    }
}

void CVireoDlg::applyTexts()
{
    if (auto *label = qobject_cast<QLabel *>(control(IDC_VERSION)))
        label->setText(versionText());
    // Each readout label shows the text that readoutText gives for its id, which is dereferenced
    // without a check.
    for (int id : {IDC_TIME_TEXT, IDC_TIME_TEXT_FULL, IDC_SPEED, IDC_SPEED_UNIT, IDC_LATITUDE, IDC_LONGITUDE,
                   IDC_ALTITUDE, IDC_GFORCE_X, IDC_GFORCE_Y, IDC_GFORCE_Z})
        if (auto *label = qobject_cast<QLabel *>(control(id)))
            label->setText(*readoutText(id));
    // Both ids are labels from kTextIds, so the casts hold.
    static_cast<QLabel *>(control(IDC_LABEL_KPH))->setText(QStringLiteral("KPH"));
    static_cast<QLabel *>(control(IDC_LABEL_MPH))->setText(QStringLiteral("MPH"));
}

void CVireoDlg::applyControlFont()
{
    const QFont &font = m_controlFont.font();
    static_cast<CColorListBox *>(control(IDC_CLIP_LIST))->setListFont(font);
    setFont(font);
    // Every child widget gets the same font; the clip list also gets it through its own setter.
    for (QWidget *w : findChildren<QWidget *>())
        w->setFont(font);
}

QSize CVireoDlg::measureText(int id) const
{
    // A readout's text is the one about to be shown; the label may still
    // hold the previous one.
    const QFontMetrics fm(m_controlFont.font());
    QString text;
    if (std::optional<QString> readout = readoutText(id))
        text = std::move(*readout);
    else if (auto *label = qobject_cast<QLabel *>(control(id)))
        text = label->text();
    // The width is the text's advance and the height is the font's line height; an id with neither
    // a readout nor a label gives width 0.
    return {fm.horizontalAdvance(text), fm.height()};
}

void CVireoDlg::applyGeometry()
{
    // Only values that differ from the widget are applied, so an unchanged layout moves and shows
    // nothing; an entry not yet placed keeps its current geometry.
    for (const auto &[id, state] : m_geometry.controls()) {
        QWidget *w = control(id);
        if (!w)
            continue;
        if (state.placed && w->geometry() != state.rect)
            w->setGeometry(state.rect);
        if (w->isVisibleTo(this) != state.visible)
            w->setVisible(state.visible);
    }
    // The video host then follows the video frame's new rectangle.
    PlaceVideoHost(false);
}

QRect CVireoDlg::videoFrameClientRect() const
{
    // One pixel in from each side, inside the frame's border: a 640x360 frame gives 638x358 at
    // (1,1).
    return control(IDC_VIDEO_FRAME)->rect().adjusted(1, 1, -1, -1);
}

void CVireoDlg::PlaceVideoHost(bool firstTime)
{
    // The host is created only on the first call, inside the video frame, with the registered
    // handle.
    if (firstTime && !m_pMoviePlayer) {
        m_pMoviePlayer = new CMoviePlayerDlg(control(IDC_VIDEO_FRAME), m_hwnd);
        m_pMoviePlayer->setObjectName(QStringLiteral("videoHost"));
        // The wheel over the picture turns the volume, a step a notch.
        connect(m_pMoviePlayer, &CMoviePlayerDlg::wheelTurned, this, [this](int notches) {
            // Each notch is one volume step: +2 notches send Key_0 twice, and -1 sends Key_9 once.
            for (int i = 0; i < std::abs(notches); ++i)
                changeSound(notches > 0 ? Qt::Key_0 : Qt::Key_9);
        });
        startRearPlaceFeed();
    }
    if (!m_pMoviePlayer)
        return;
    const QRect client = videoFrameClientRect();
    const bool moved = m_pMoviePlayer->geometry() != client;
    m_pMoviePlayer->setGeometry(client);
    m_pMoviePlayer->show();
    // UpdateViewSize runs only when the rectangle changed or when the host was just created.
    if (moved || firstTime)
        m_pMoviePlayer->UpdateViewSize(false);
}

void CVireoDlg::FitVideoHost(bool show)
{
    if (!m_pMoviePlayer)
        return;
    // A picture already where it fits stays (the next clip of a drive draws
    // over the last one's picture).
    if (!show || m_pMoviePlayer->geometry() != videoFrameClientRect() || !m_pMoviePlayer->VideoAreaFitted())
        m_pMoviePlayer->HideVideoArea();
    // The host always takes the frame's current client rectangle before it resizes its view.
    m_pMoviePlayer->setGeometry(videoFrameClientRect());
    m_pMoviePlayer->UpdateViewSize(show);
    m_pMoviePlayer->show();
    m_pMoviePlayer->update();
    update();
}

// ---- Start-up -------------------------------------------------------------

bool CVireoDlg::OnInitDialog(const Environment &env)
{
    // Variant 0 until ApplySkinVariant picks another from a clip's telemetry.
    m_skinVariant = 0;
    applyTexts();
    setWindowTitle(QString::fromLatin1(kMainWindowCaption));
    platform::PublishWindow(m_hwnd, kMainWindowCaption);

    // Temporary working folder with the sample clip and the caption files.
    // The temporary folder is shared with other users: work only in a folder
    // private to this user (checked at every start, replaced when it fails),
    // and only through the checked folder's descriptor, whatever its name
    // becomes later.
    const std::string tempParent = env.tempFolder.empty() ? platform::TempFolder() : env.tempFolder;
    // The parent must exist before the private folder inside it can be opened.
    ensureFolder(tempParent);
    m_tempFolderHandle = platform::PrivateFolder::Open(trivex::tempWorkingFolder(tempParent));
    // Empty when no private folder could be had, and then nothing is extracted below.
    m_tempFolder = m_tempFolderHandle.path();
    m_documentsFolder = trivex::documentsWorkingFolder(
        env.documentsFolder.empty() ? platform::DocumentsFolder() : env.documentsFolder);
    m_mapView->SetWorkFolder(m_tempFolder);
    g_mapProvider = telemetry::ChooseMapProvider(telemetry::LoadMapSettings());
    if (!m_tempFolder.empty()) {
        const std::string samplePath = m_tempFolder + "/Trivex_Test.mov";
        // The sample clip is extracted only when it is missing; both caption files are written
        // again at every start.
        if (!fileExists(samplePath))
            platform::ExtractResource("VIDEO", IDR_SAMPLE_VIDEO, samplePath);
        platform::ExtractResource("STRING", IDR_CAPTIONS_ENG, m_tempFolder + "/StringEng.ini");
        platform::ExtractResource("STRING", IDR_CAPTIONS_JAP, m_tempFolder + "/StringJap.ini");
    }

    const uint16_t languageId = platform::GetSystemDefaultLangID();
    setWindowIcon(skin::windowIcon());

    QSize screen = env.screenSize;
    // A given size wins; otherwise the primary screen's size is used, if there is a screen.
    if (screen.isEmpty() && QGuiApplication::primaryScreen())
        screen = QGuiApplication::primaryScreen()->size();
    const int cx = screen.width(), cy = screen.height();
    const StoredPlacement stored = PlacementStore().Load();
    const QPoint storedPos = storedPosition(stored);

    const QSize size = decideWindowSize(cx, cy, stored);
    // The chosen size becomes the shared window size before any layout reads it.
    g_windowWidth = size.width();
    g_windowHeight = size.height();

    ShowNormalControls();
    QPoint pos = windowPosition(cx, cy, size, storedPos);
    // With another viewer running, the position is moved beside it.
    if (m_besideAnotherViewer)
        pos = besideAnotherViewer(cx, cy, size, pos);
    FirstLayout(g_windowWidth, g_windowHeight, pos);

    setButton(IDC_INTERNET, kBmpInternetOff, QStringLiteral("Internet is not connecting!"));
    auto *progress = static_cast<QProgressBar *>(control(IDC_UPLOAD_PROGRESS));
    progress->setStyleSheet(QStringLiteral("QProgressBar { background: rgb(172,172,172); border: none; }"
                                           "QProgressBar::chunk { background: rgb(210,0,0); }"));
    progress->setRange(0, 100);
    progress->setValue(0);
    static_cast<QRadioButton *>(control(IDC_RADIO_KPH))->setChecked(true);

    // A start from a folder that is gone is said, as it always was.
    if (QDir::currentPath().isEmpty()) {
        platform::MessageBox("Your systemRoot is error!");
        platform::MessageBox("Your upload videopath is error!");
    }

    // PaintSkin runs the pending relayout only once this is set.
    m_initialized = 1;
    control(IDC_INTERNET)->hide();
    // Hidden in the geometry model too, or the next applyGeometry would show it again.
    m_geometry.hide(IDC_INTERNET);
    createUploadPanel();

    // The window cannot be sized below the design size.
    m_resizeFrame->setMinSize(kDesignWidth, kDesignHeight);

    // A stored window state of 1 reopens the window maximized.
    if (stored.window == 1)
        OnMaximize();

    showMapReason(QStringLiteral("No clip playing"));

    // Captions are chosen from the files extracted above and the system language before the tips
    // are read.
    m_captions.Choose(m_tempFolder, languageId);
    loadCaptions();
    probeBrowserVersion();
    return true;
}

void CVireoDlg::createUploadPanel()
{
    {
        CRegInfo reg;
        uint32_t show = 0;
        // The flag stays off when the settings key cannot be opened.
        if (reg.OpenKey(kViewerSettingsKey))
            reg.ReadDword("ShowHiddenControls", show);
        m_showHiddenControls = show != 0;
    }
    UploadPanel::Hooks hooks;
    hooks.control = [this](int id) { return control(id); };
    hooks.selectedClip = [this]() -> std::optional<upload::UploadView::Clip> {
        // No selection, or a row without a path, gives no clip.
        const int row = SelectedRow();
        const std::optional<std::string> path = row >= 0 ? PathAt(row) : std::nullopt;
        if (!path)
            return std::nullopt;
        return upload::UploadView::Clip{row, EntryText(row), *path};
    };
    // The upload percentage shows with every map provider except MapProvider::Baidu.
    hooks.percentVisible = [] { return g_mapProvider != telemetry::MapProvider::Baidu; };
    hooks.setVisible = [this](int id, bool visible) {
        // Both the geometry model and the widget change, so a later applyGeometry keeps the
        // panel's choice.
        m_geometry.setVisible(id, visible);
        if (QWidget *w = control(id))
            w->setVisible(visible);
    };
    m_upload = std::make_unique<UploadPanel>(this, std::move(hooks));
}

void CVireoDlg::loadCaptions()
{
    // Each tip key is mapped to its caption text; applyFaces looks tips up here.
    for (const char *key : ButtonTipKeys())
        m_tips[key] = captionText(key);
}

void CVireoDlg::probeBrowserVersion()
{
    // The embedded web engine stands for the installed browser; its version
    // text takes the place of both registry values.
    const std::string version = qWebEngineChromiumVersion();
    m_ieMajorVersion = probeMajorVersion(version, {});
    platform::OutputDebugString("\r\n ==> IE Version : " + version + " [" +
                                std::string(majorVersionText(version)) + "]");
}

// ---- Layouts ----------------------------------------------------------------

void CVireoDlg::FirstLayout(int W, int H, QPoint pos)
{
    // The model is computed first; the window then takes its size and position before fonts, faces
    // and geometry are applied.
    firstLayout(m_geometry, W, H);
    setGeometry(QRect(pos, QSize(W, H)));
    applyControlFont();
    applyFaces(FirstLayoutFaces(m_maximized != 0));
    const QSize mapSize = mapFrameRect(g_windowWidth, g_windowHeight).size();
    // The map view gets the map frame and its size here, and is hidden at once.
    m_mapView->ResizeMap(control(IDC_MAP_FRAME), mapSize.width(), mapSize.height(), true);
    m_mapView->hide();
    applyGeometry();
    // Creates the video host inside the video frame, which is now placed.
    PlaceVideoHost(true);
    // The size change of the first layout is pending until the first repaint.
    m_relayoutPending = 1;
}

void CVireoDlg::NormalLayout(int W, int H)
{
    // The layout input comes from the window's current flags and the shared map provider.
    LayoutState state;
    state.fullScreen = m_fullScreen != 0;
    state.gpsPresent = m_gpsPresent != 0;
    state.gsensorPresent = m_gsensorPresent != 0;
    state.mapProvider = g_mapProvider;
    state.showHiddenControls = m_showHiddenControls;

    applyControlFont();
    // Text sizes are measured with the control font set just above.
    normalLayout(m_geometry, W, H, state, [this](int id) { return measureText(id); });
    LayoutFaceState faces;
    faces.fullScreen = state.fullScreen;
    faces.maximized = m_maximized != 0;
    // Faces follow the play state: playing, idle, or any other state.
    faces.playing = playStatus() == PlayState::Playing;
    faces.idle = playStatus() == PlayState::Idle;
    faces.mapProvider = g_mapProvider;
    applyFaces(NormalLayoutFaces(faces));
    // The upload's own face (signed in or not) over the plain one.
    if (!state.fullScreen && m_upload)
        m_upload->reapplyButton();
    applyGeometry();
    if (!state.fullScreen) {
        // The g-sensor graph shows only when the clip has g-sensor data.
        m_gsensorGraph->setVisible(m_gsensorPresent != 0);
        if (m_gsensorPresent) {
            m_gsensorGraph->SetDrawingSize(546, 73);
            m_gsensorGraph->update();
        }
        const QSize mapSize = mapFrameRect(W, H).size();
        m_mapView->ResizeMap(control(IDC_MAP_FRAME), mapSize.width(), mapSize.height(), false);
    }
    update();
}

void CVireoDlg::FullScreenLayout()
{
    // Uses the shared window size rather than arguments.
    fullScreenLayout(m_geometry, g_windowWidth, g_windowHeight, [this](int id) { return measureText(id); });
    applyControlFont();
    // Full screen shows the logo face with no tip.
    setButton(IDC_LOGO, kBmpLogo, {});
    applyGeometry();
    update();
}

void CVireoDlg::ShowNormalControls()
{
    LayoutState state;
    state.gpsPresent = m_gpsPresent != 0;
    state.gsensorPresent = m_gsensorPresent != 0;
    state.mapProvider = g_mapProvider;
    showNormalControls(m_geometry, state);
    applyGeometry();
    // The controls now match the current variant, whatever mode set it.
    m_appliedSkinVariant = m_skinVariant;
}

void CVireoDlg::SetPlayButton()
{
    applyFaces({PlayButtonFace(playStatus() == PlayState::Playing, m_fullScreen != 0)});
}

void CVireoDlg::SetFullScreenMode(bool on)
{
    if (on) {
        m_fullScreen = 1;
        FullScreenLayout();
    } else {
        m_fullScreen = 0;
        ShowNormalControls();
        NormalLayout(g_windowWidth, g_windowHeight);
    }
    // The transport buttons take the faces for the new mode, then the play button takes its own.
    applyFaces(TransportFaces(on));
    SetPlayButton();
    applyGeometry();
    // Shown for any live run: one that is resuming (state 0 until its next
    // notice) would otherwise keep a hidden picture until its next clip.
    FitVideoHost(m_pMoviePlayer && (m_pMoviePlayer->m_playStatus != PlayState::Idle || m_session->RunActive()));
    update();
    // The screen is covered or released last, after the controls match the mode.
    coverScreen(on);
}

void CVireoDlg::ApplySkinVariant(int gpsRecords, int gsensorSamples)
{
    const SkinVariant v = skinVariantFor(gpsRecords, gsensorSamples);
    m_skinVariant = v.variant;
    m_gpsPresent = v.gpsPresent ? 1 : 0;
    m_gsensorPresent = v.gsensorPresent ? 1 : 0;
    // In full screen only the flags change. m_appliedSkinVariant keeps its old value, so the
    // normal controls are rebuilt when full screen ends.
    if (v.variant != m_appliedSkinVariant && !m_fullScreen) {
        ShowNormalControls();
        RelayoutNow();
        m_appliedSkinVariant = v.variant;
    }
    update();
}

void CVireoDlg::SetNeedleSpeed(int speed)
{
    // The needle is drawn in PaintSkin, so a repaint is requested.
    m_needleSpeed = speed;
    update();
}

// ---- Painting ---------------------------------------------------------------

void CVireoDlg::PaintSkin()
{
    const int Wn = width(), Hn = height();
    // The scaled skin only changes with the size, the variant and the mode;
    // scaling it again at every per-second repaint would cost most of it.
    const int bitmap = backgroundBitmap(m_skinVariant, m_fullScreen != 0);
    // Rebuilt only when the window size or the chosen bitmap changes; black fills any part that no
    // region covers.
    if (m_skinCache.size() != size() || m_skinCacheBitmap != bitmap) {
        m_skinCache = QImage(size(), QImage::Format_RGB32);
        m_skinCache.fill(Qt::black);
        m_skinCacheBitmap = bitmap;
        const QImage skinImg = skin::bitmap(bitmap);
        QPainter p(&m_skinCache);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        if (!skinImg.isNull()) {
            // Regions with an empty destination are skipped.
            for (const SkinRegion &r : skinRegions(Wn, Hn, skinImg.width()))
                if (r.dst.width() > 0 && r.dst.height() > 0)
                    p.drawImage(r.dst, skinImg, r.src);
        }
    }
    // A copy, so the needle and texts drawn below leave the cache untouched.
    m_backBuffer = m_skinCache.copy();

    // Buttons over the skin take the pixels beneath them from the buffer.
    for (int id : kSkinnedButtons) {
        CButtonST *b = button(id);
        if (!b || !b->isVisibleTo(this))
            continue;
        const QImage under = m_backBuffer.copy(b->geometry());
        auto &last = m_buttonBackgrounds[id];
        // A button receives the new background only when the pixels under it changed since the
        // last paint.
        if (last != under) {
            last = under;
            b->setParentBackground(m_backBuffer);
        }
    }

    QPainter p(&m_backBuffer);
    p.setRenderHint(QPainter::Antialiasing);
    // The speed needle shows only outside full screen and when GPS data is present.
    if (!m_fullScreen && m_gpsPresent == 1) {
        p.setPen(QPen(QColor(255, 70, 70), 3, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(needlePivot(g_windowWidth, g_windowHeight),
                   needleEnd(g_windowWidth, g_windowHeight, m_needleSpeed));
    }
    // The version is drawn at the version label's position, in a box sized to its text.
    if (QWidget *version = control(IDC_VERSION)) {
        p.setFont(COptmizeFont::makeFont(QStringLiteral("Times New Roman"), 12));
        p.setPen(Qt::white);
        const QFontMetrics fm(p.font());
        p.drawText(QRect(version->pos(), QSize(fm.horizontalAdvance(versionText()), fm.height())),
                   Qt::AlignLeft | Qt::AlignTop, versionText());
    }
    paintDriveTexts(p);
    p.end();

    // The shared size follows the painted size, including sizes set by the user's resizing.
    g_windowWidth = Wn;
    g_windowHeight = Hn;

    // The relayout that FirstLayout left pending runs once here, after the first paint.
    if (!m_fullScreen && m_initialized == 1 && m_relayoutPending == 1) {
        m_relayoutPending = 0;
        NormalLayout(Wn, Hn);
    }
}

void CVireoDlg::paintEvent(QPaintEvent *)
{
    // Nothing is painted while the window is minimized.
    if (isMinimized())
        return;
    PaintSkin();
    QPainter p(this);
    p.drawImage(0, 0, m_backBuffer);
}
