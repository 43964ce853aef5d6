/*
 * Builds the lists of button faces that the window applies. Each face pairs a control id with a
 * bitmap and either a caption-file tooltip key or a fixed text. Small group lists (caption, list,
 * transport, map) are joined in a fixed order by the two layout functions. The first layout starts
 * with the logo and ends with the play face. The normal layout starts with the caption buttons and
 * adds the other groups only outside full screen.
 */
#include "ui/ButtonFaces.h"

namespace trivex {

namespace {

// These are keys into the caption files, not shown text; ButtonTipKeys lists all fifteen of them.
const char kTipPlay[] = "IDS_TOOLTIP_PLAY";
const char kTipPause[] = "IDS_TOOLTIP_PAUSE";
const char kTipStop[] = "IDS_TOOLTIP_STOP";
const char kTipOpenVideo[] = "IDS_TOOLTIP_OPEN_VIDEO";
const char kTipFullScreen[] = "IDS_TOOLTIP_FULL_SCREEN";
const char kTipCaptureImage[] = "IDS_TOOLTIP_CAPTURE_IMAGE";
const char kTipOneFramePlay[] = "IDS_TOOLTIP_ONE_FRAME_PLAY";
const char kTipNormalScreen[] = "IDS_TOOLTIP_NORMAL_SCREEN";
const char kTipClose[] = "IDS_TOOLTIP_CLOSE";
const char kTipMinimize[] = "IDS_TOOLTIP_MINIMIZE";
const char kTipMaximize[] = "IDS_TOOLTIP_MAXMIZE"; // the caption files' spelling
const char kTipRestore[] = "IDS_TOOLTIP_RESTORE";
const char kTipBrowseFolder[] = "IDS_TOOLTIP_BROSWER_FOLDER";
const char kTipAddFile[] = "IDS_TOOLTIP_ADD_FILE";
const char kTipDeleteFile[] = "IDS_TOOLTIP_DELETE_FILE";

} // namespace

const std::vector<const char *> &ButtonTipKeys()
{
    // The vector is built on the first call. Its pointers refer to the static arrays above.
    static const std::vector<const char *> keys{
        kTipPlay,         kTipPause,    kTipStop,    kTipOpenVideo,    kTipFullScreen,
        kTipCaptureImage, kTipOneFramePlay, kTipNormalScreen, kTipClose, kTipMinimize,
        kTipMaximize,     kTipRestore,  kTipBrowseFolder, kTipAddFile, kTipDeleteFile};
    return keys;
}

ButtonFace PlayButtonFace(bool pauseFace, bool fullScreen)
{
    // Full screen changes only the bitmap; the id and the tooltip key stay the same.
    if (pauseFace)
        return {IDC_PLAY_PAUSE, fullScreen ? kBmpFsPause : kBmpPause, kTipPause};
    return {IDC_PLAY_PAUSE, fullScreen ? kBmpFsPlay : kBmpPlay, kTipPlay};
}

ButtonFace MaximizeFace(bool maximized)
{
    return maximized ? ButtonFace{IDC_MAXIMIZE, kBmpRestore, kTipRestore}
                     : ButtonFace{IDC_MAXIMIZE, kBmpMaximize, kTipMaximize};
}

std::vector<ButtonFace> TransportFaces(bool fullScreen)
{
    // Both lists hold the same five ids in the same order. In full screen the last button turns
    // into normal screen, with its own tooltip.
    if (fullScreen)
        return {{IDC_OPEN_VIDEO, kBmpFsOpen, kTipOpenVideo},
                {IDC_STOP, kBmpFsStop, kTipStop},
                {IDC_SNAPSHOT, kBmpFsSnapshot, kTipCaptureImage},
                {IDC_FRAME_STEP, kBmpFsFrameStep, kTipOneFramePlay},
                {IDC_FULL_SCREEN, kBmpFsNormalScreen, kTipNormalScreen}};
    return {{IDC_OPEN_VIDEO, kBmpOpen, kTipOpenVideo},
            {IDC_STOP, kBmpStop, kTipStop},
            {IDC_SNAPSHOT, kBmpSnapshot, kTipCaptureImage},
            {IDC_FRAME_STEP, kBmpFrameStep, kTipOneFramePlay},
            {IDC_FULL_SCREEN, kBmpFullScreen, kTipFullScreen}};
}

std::vector<ButtonFace> MapButtonFaces(telemetry::MapProvider provider)
{
    const bool google = provider == telemetry::MapProvider::Google;
    const bool baidu = provider == telemetry::MapProvider::Baidu;
    // The map buttons carry fixed text instead of a tooltip key. The chosen provider's button gets
    // the active bitmap and the "Working!" text; any other provider leaves both buttons inactive.
    return {google ? ButtonFace{IDC_GOOGLE_MAP, kBmpGoogleActive, nullptr, "Google Map Working!"}
                   : ButtonFace{IDC_GOOGLE_MAP, kBmpGoogle, nullptr, "Google Map"},
            baidu ? ButtonFace{IDC_BAIDU_MAP, kBmpBaiduActive, nullptr, "Baidu Map Working!"}
                  : ButtonFace{IDC_BAIDU_MAP, kBmpBaidu, nullptr, "Baidu Map"}};
}

namespace {

std::vector<ButtonFace> captionFaces(bool maximized)
{
    return {{IDC_CLOSE, kBmpClose, kTipClose}, {IDC_MINIMIZE, kBmpMinimize, kTipMinimize}, MaximizeFace(maximized)};
}

std::vector<ButtonFace> listFaces()
{
    return {{IDC_ADD_FOLDER, kBmpAddFolder, kTipBrowseFolder},
            {IDC_ADD_FILE, kBmpAddFile, kTipAddFile},
            {IDC_DELETE_FILE, kBmpDeleteFile, kTipDeleteFile}};
}

void append(std::vector<ButtonFace> &to, const std::vector<ButtonFace> &faces)
{
    to.insert(to.end(), faces.begin(), faces.end());
}

} // namespace

std::vector<ButtonFace> FirstLayoutFaces(bool maximized)
{
    // The logo face is given only an id and a bitmap.
    std::vector<ButtonFace> faces{{IDC_LOGO, kBmpLogo}};
    append(faces, captionFaces(maximized));
    append(faces, listFaces());
    append(faces, TransportFaces(false));
    // The first layout always ends with the play face, not paused and not full screen.
    faces.push_back(PlayButtonFace(false, false));
    return faces;
}

std::vector<ButtonFace> NormalLayoutFaces(const LayoutFaceState &state)
{
    std::vector<ButtonFace> faces = captionFaces(state.maximized);
    // In full screen only the three caption faces are returned.
    if (state.fullScreen)
        return faces;
    append(faces, listFaces());
    faces.push_back({IDC_UPLOAD, kBmpUpload, nullptr, "Youtube Login"});
    faces.push_back({IDC_LOGO, kBmpLogo});
    append(faces, TransportFaces(false));
    // Playing adds the pause face and idle adds the play face. A state that is neither adds no
    // play button face.
    if (state.playing)
        faces.push_back(PlayButtonFace(true, false));
    else if (state.idle)
        faces.push_back(PlayButtonFace(false, false));
    // The map faces always come last, Google first and then Baidu.
    append(faces, MapButtonFaces(state.mapProvider));
    return faces;
}

} // namespace trivex
