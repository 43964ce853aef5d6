// The main window's upload: the upload button (sign in, start, cancel), the
// connection picture, the red list entry, the percentage and progress bar,
// and the one-second timer that watches the worker and shows its result.
//
// Runs on the user-interface thread only; the window hands it a view (the
// controls) and calls onButton() and onTick(). The worker (UploadWorker.h)
// is the only other thread, reached through its atomics.
#pragma once

#include "upload/PercentDisplay.h"
#include "upload/ServiceSettings.h"
#include "upload/UploadWorker.h"

#include <functional>
#include <optional>
#include <string>

namespace upload {

// What the controller asks of the window.
class UploadView
{
public:
    enum class Button {
        SignIn, // bitmaps 161/162, "Youtube Login"
        Upload, // bitmaps 161/162, "Upload Video"
        Cancel, // bitmaps 162/172, "Upload Cancel"
    };
    struct Clip
    {
        int index = -1;
        std::string title;
        std::string path;
    };

    virtual ~UploadView() = default;
    virtual void setUploadButton(Button button) = 0;
    virtual void setConnectionPicture(bool online) = 0; // 174 or 175, made visible
    virtual void markEntry(int index) = 0;              // red
    virtual void clearEntryMarks() = 0;
    virtual void setPercentImage(int controlId, int bitmap) = 0;
    virtual void showPercentControls() = 0;
    virtual void setProgressBar(int percent) = 0;
    virtual void startTimer() = 0; // one tick a second
    virtual void stopTimer() = 0;
    // Runs the account dialog modally and returns its token.
    virtual std::string runSignIn() = 0;
    virtual void showMessage(const std::string &text) = 0;
    virtual std::optional<Clip> selectedClip() = 0;
};

// Texts the upload shows.
inline constexpr const char *kPrepareFailedText = "Error(0x02)";
inline constexpr const char *kStartFailedText = "Process Error(0x03)";
// The folder the program runs in cannot be read; the upload goes on.
inline constexpr const char *kWorkingFolderText = "Your video_p is error!";
inline constexpr const char *kNoFolderText = "No private folder for the upload could be made in the temporary-files folder.";
inline constexpr const char *kBodyFailedText = "The clip could not be sent: no multipart boundary apart from its bytes was found.";
inline constexpr const char *kOtherUploadText = "Another upload is running; try again when it has ended.";
inline constexpr const char *kNotConfiguredText = "No upload address is configured for this installation.";
inline constexpr const char *kWrongKindText = "Only MOV, MP4 and AVI clips can be uploaded.";
// "respones:%d" with the HTTP status.
std::string ResponseText(long status);

class UploadController
{
public:
    struct Environment
    {
        std::function<ServiceSettings()> settings = LoadServiceSettings;
        // Whether the service answers at this address (the connection check).
        std::function<bool(const std::string &url)> reachable;
        std::string preparerPath; // empty: "clipsender" next to the program
        std::string iniFile = "setting.ini";
        std::string tempParent;
    };

    UploadController(UploadView &view, Environment env);
    ~UploadController(); // cancels a running upload and waits for its worker

    void onButton();
    void onTick();

    const std::string &token() const { return m_token; }
    void setToken(const std::string &token) { m_token = token; }
    bool uploading() const { return m_uploading; }
    bool workerBusy() const { return m_worker.busy(); }
    int percentShown() const { return m_percent; }
    UploadWorker &worker() { return m_worker; }

private:
    void resetDisplay(); // signs out
    void cancelUpload();
    void startUpload(const UploadView::Clip &clip);
    void endUpload();
    void showPercent(int percent);
    void blankPercent();
    void tellOfUnreadableWorkingFolder();

    UploadView &m_view;
    Environment m_env;
    UploadWorker m_worker;
    PercentDisplay m_digits;
    std::string m_token;
    std::string m_title;
    std::string m_clipPath;
    int m_entry = -1;
    bool m_uploading = false;
    bool m_timerRunning = false;
    double m_previousProgress = -1.0;
    int m_stallCount = 0;
    int m_percent = 0;
    bool m_workingFolderToldOf = false; // this upload's unreadable working folder was reported
};

} // namespace upload
