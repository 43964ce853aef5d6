// The rear player's one window, "Rear Video": a 480 x 270 video panel that
// plays the rear clip muted, driven by the main program's messages.
//
// Message contract (messages to the window found by the caption "Rear Video"
// through platform/WindowLink.h; numbers in platform/RearProtocol.h). Send them
// with SendMessage: each is handled completely before the call returns, and
// every handled message answers 0.
//
//   RVM_PLAY        1025  resume; only while visible (dropped while hidden)
//   RVM_PAUSE       1026  hold the picture; also cancels a pending show
//   RVM_STOP        1027  unload the clip; playing/paused state unchanged
//   RVM_SEEK        1028  lParam = position in thousandths of the duration,
//                         clamped to 0..1000; only while visible. Shows the
//                         frame that playback shows at that time (the one that
//                         began at or before it), also while paused: no frame
//                         step follows. Right after an open the duration is
//                         waited for (up to 2 s); still unknown: no seek.
//   RVM_FRAME_STEP  1029  next frame, then paused; only while visible. Send
//                         RVM_PAUSE first to keep the play state in step.
//   RVM_SYNC        1034  lParam = the front picture's time in milliseconds
//                         (while the front plays: its running clock); only
//                         while visible. Seeks (exactly) to it when the rear
//                         picture is out of step (rear::SyncTarget): the main
//                         program sends it every second and after each
//                         picture shown while paused.
//   RVM_SPEED       1036  lParam = playback speed in hundredths (100 = 1x),
//                         clamped to 25..1600; also while hidden. Holds for
//                         the clips opened later too.
//   RVM_HIDE        1031  hide; a hidden window is not shown again until the
//                         next RVCD_OPEN or RVM_SHOW
//   RVM_SHOW        1033  show (also after the user closed the window)
//   WM_COPYDATA     74    dwData = kind, lpData = path bytes (the file system's
//                         own bytes, UTF-8 normally; up to the first NUL):
//     RVCD_OPEN     1032  open and play the clip, muted; accepted only for an
//                         existing regular file (otherwise ignored, nothing
//                         changes). Handled while hidden too: a hidden window
//                         shows itself within about 1.2 s. The clip starts at
//                         its beginning once loaded (0.2 to 0.5 s after the
//                         send; measured 13 to 28 frames behind a clock started
//                         at the send): a seek aligns it with the front.
//                         After the user closed the window the clip is
//                         loaded paused and the window stays hidden.
//     RVCD_PREPARE  1037  the clip that the next RVCD_OPEN will name (the rear
//                         clip of the drive's next recording): opened and read
//                         ahead behind the playing clip, so that the open, or
//                         the playing clip's end, goes on into it without a
//                         black picture; an empty path (or one that is not an
//                         existing regular file) drops a prepared clip.
//     RVCD_PLACE    1035  where the main window and its front picture are
//                         (platform/RearPlace.h): until the user moves or
//                         resizes the rear window, it sits beside the main
//                         window where the screen has room, else over the
//                         picture's lower-right corner (rear::DefaultRearPlace);
//                         it is kept above the main window (transient for it).
//     RVCD_SNAPSHOT 1030  write the current rear picture; only while visible,
//                         only for an absolute path in an existing folder and
//                         not onto a folder. The format follows the extension
//                         (case-insensitive): .png PNG, .bmp 24-bit bitmap,
//                         .jpg/.jpeg and anything else JPEG, without EXIF.
//                         The picture is written in a private temporary folder
//                         beside the target and renamed over it: when the send
//                         returns, the file at the path is complete; on failure
//                         an older file there is left as it was.
//   WM_CLOSE        16    as the close box and Esc: the rear view is closed
//                         for the session (hidden, its clip paused) until
//                         RVM_SHOW; the viewer goes on.
//
// Place: a window the user moved or resized is remembered (settings key
// kPlaceKey) and opens there at the next start. The window is shown without
// taking the keyboard from the main window.
//
// The program ends when its main window ("Trivex Orla Mk7 ") no longer exists:
// that of its owner process when started with --owner PID, else any; a main
// window that is busy (alive, not answering) is left alone.
// Started with a clip path: visible at once and playing. Without: hidden, and
// published (findable) from the start. A second tailcam that finds one running
// hands its path over as RVCD_OPEN and exits; the first one to start wins.
//
// Threads: everything runs on the UI thread; the player library makes no
// callbacks.
#pragma once

#include "platform/Messages.h"
#include "platform/RearProtocol.h"
#include "rearplayer/CMFPlayer.h"
#include "rearplayer/RearRules.h"

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>

class TMainForm : public QWidget, private QAbstractNativeEventFilter
{
public:
    static constexpr const char *kCaption = platform::kRearWindowCaption;
    static constexpr const char *kMainWindowCaption = platform::kMainWindowCaption;

    static constexpr const char *kPlaceKey = "SOFTWARE\\TrivexApp\\RearWindow";

    // `clip`: the path from the command line, when there was one. `owner`:
    // the viewer process whose main window this one follows (0: any).
    TMainForm(std::unique_ptr<CMFPlayer> player, const std::optional<std::string> &clip, pid_t owner = 0);
    ~TMainForm() override;

    platform::HWND hwnd() const { return m_hwnd; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    platform::LRESULT WndProc(platform::UINT msg, platform::WPARAM wParam, platform::LPARAM lParam);
    void OnCopyData(const platform::COPYDATASTRUCT *cds);
    void Open(const std::string &path);
    void Seek(platform::LPARAM perMille);
    void Sync(platform::LPARAM frontMs);
    void Timer1Timer();
    void ShowForm();
    void CloseSteps();
    void Quit();
    void Place(const std::string &text);
    void ApplyPlace();
    void KeepAboveOwner();
    void NoteGeometryChange();
    void RememberPlace();
    rear::FrameMargins Margins() const;
    // The window manager's frame as it says (_NET_FRAME_EXTENTS), when it has.
    std::optional<rear::FrameMargins> FrameExtents() const;
    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

    std::unique_ptr<CMFPlayer> FPlayer;
    int32_t FPlaying = 0;   // 1 while a clip is meant to play and the window to be seen
    double m_speed = 1;     // RVM_SPEED's factor
    int64_t FTotalTime = 0; // the clip's duration; 0 = not asked yet
    QWidget *Panel1 = nullptr;
    QTimer Timer1;       // the one-second watchdog
    QTimer m_showDelay;  // shows a pending window a moment after the watchdog
    platform::HWND m_hwnd = 0;
    bool m_closing = false;
    bool m_hiddenByUser = false; // closed by the user: hidden until RVM_SHOW
    pid_t m_owner = 0;
    std::optional<platform::OwnerPlace> m_ownerPlace;
    bool m_userPlaced = false;        // moved or resized by the user (or remembered)
    QRect m_applied;                  // the geometry we gave the window last
    QElapsedTimer m_sinceApplied;     // changes right after that are the window manager's
    QTimer m_saveTimer;               // writes the place once the user has let go
    QTimer m_settleTimer;             // places again once the frame is known
    int m_settleRounds = 0;
    rear::FrameMargins m_margins;     // last seen around the window
    uint32_t m_frameExtentsAtom = 0;  // _NET_FRAME_EXTENTS; 0 until asked
    // The front time we last brought the paused picture to; nothing has
    // moved it since (an exact seek reports its target, not the picture's
    // time, so comparing again would seek again). -1: none.
    platform::LPARAM m_pausedSyncMs = -1;
    rear::SyncCorrector m_corrector; // corrections while playing
    QElapsedTimer m_clock;
};
