#include "upload/UploadWorker.h"

#include "platform/KnownFolders.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "platform/SafeFile.h"
#include "upload/HttpsPost.h"
#include "upload/UploadRequest.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace upload {
namespace {

// The per-upload folder: made by mkdtemp (mode 0700, ours), removed with
// everything in it when the upload ends.
class PrivateFolder
{
public:
    explicit PrivateFolder(std::string parent)
    {
        if (parent.empty())
            parent = platform::TempFolder();
        if (parent.back() != '/')
            parent += '/';
        std::string tmpl = parent + "trivex-upload.XXXXXX";
        if (::mkdtemp(tmpl.data()))
            m_path = tmpl;
    }
    ~PrivateFolder()
    {
        if (!m_path.empty()) {
            std::error_code ec;
            std::filesystem::remove_all(m_path, ec);
        }
    }
    PrivateFolder(const PrivateFolder &) = delete;
    PrivateFolder &operator=(const PrivateFolder &) = delete;
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

// One upload per user at a time: the clip goes to the preparation program
// through the user's one "setting.ini", so a second upload would swap it. An
// flock on a file beside it, held for the whole upload, ends with the process.
class UserUploadLock
{
public:
    explicit UserUploadLock(const std::string &iniFile)
        : m_fd([&] {
              const std::string path = platform::ProfilePath(iniFile) + ".upload-lock";
              std::error_code ec;
              std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
              return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
          }())
    {
        m_held = m_fd.get() >= 0 && ::flock(m_fd.get(), LOCK_EX | LOCK_NB) == 0;
    }
    bool held() const { return m_held; }

private:
    platform::UniqueFd m_fd;
    bool m_held = false;
};

uint64_t regularFileSize(const std::string &path)
{
    struct stat st
    {
    };
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return 0;
    return uint64_t(st.st_size);
}

} // namespace

UploadWorker::~UploadWorker()
{
    cancel();
    join();
}

void UploadWorker::join()
{
    if (m_thread.joinable())
        m_thread.join();
}

bool UploadWorker::start(UploadJob job)
{
    if (m_busy)
        return false;
    join(); // the previous worker has ended: this returns at once
    m_cancel = false;
    m_transferring = false;
    m_progress = 0.0;
    m_workingFolderUnreadable = false;
    m_status = 0;
    m_outcome = UploadOutcome::Running;
    m_busy = true;
    m_thread = std::thread(&UploadWorker::run, this, std::move(job));
    return true;
}

void UploadWorker::run(UploadJob job)
{
    char cwd[4096];
    m_workingFolderUnreadable = ::getcwd(cwd, sizeof cwd) == nullptr;
    UploadOutcome outcome;
    if (!job.settings.uploadConfigured() || !ClipKindOf(job.clipPath)) {
        outcome = UploadOutcome::NotConfigured;
    } else if (UserUploadLock lock(job.iniFile); !lock.held()) {
        outcome = UploadOutcome::OtherUploadRunning;
    } else {
        PrivateFolder folder(job.tempParent);
        outcome = folder.path().empty() ? UploadOutcome::NoFolder : prepareAndSend(job, folder.path());
    }
    if (m_cancel && outcome != UploadOutcome::Answered)
        outcome = UploadOutcome::Cancelled;
    m_transferring = false;
    m_outcome = outcome;
    m_busy = false; // last: the owner reads the results after seeing this
}

UploadOutcome UploadWorker::prepareAndSend(const UploadJob &job, const std::string &folder)
{
    const ClipKind kind = *ClipKindOf(job.clipPath);
    const std::string copyPath = folder + "/" + PreparedCopyName(kind);

    // The preparation program reports through the same file: clear its last
    // verdict first, so an earlier success can never stand for this clip.
    if (!platform::WritePrivateProfileString("VIDEO", "ProcessPathError", "0", job.iniFile) ||
        !platform::WritePrivateProfileString("VIDEO", "Path", job.clipPath.c_str(), job.iniFile))
        return UploadOutcome::PrepareFailed;
    if (m_cancel)
        return UploadOutcome::Cancelled;

    platform::PipedProcess preparer;
    if (!preparer.start(job.preparerPath, {}, folder))
        return UploadOutcome::StartFailed;
    std::string sink;
    while (preparer.read(sink, 200)) {
        sink.clear();
        if (m_cancel) {
            preparer.kill();
            break;
        }
    }
    if (m_cancel)
        preparer.kill();
    const int exitStatus = preparer.wait();
    if (m_cancel)
        return UploadOutcome::Cancelled;
    if (exitStatus != 0 || platform::GetPrivateProfileInt("VIDEO", "ProcessPathError", 0, job.iniFile) == 0 ||
        regularFileSize(copyPath) == 0)
        return UploadOutcome::PrepareFailed;

    // A boundary that occurs in the clip would end its part early.
    std::string boundary;
    for (int attempt = 0; attempt < 4 && boundary.empty(); ++attempt) {
        std::string candidate = NewBoundary();
        switch (BoundaryAbsentFrom(copyPath, candidate, m_cancel)) {
        case BoundaryCheck::Absent: boundary = std::move(candidate); break;
        case BoundaryCheck::Present: break;
        case BoundaryCheck::Unreadable: return UploadOutcome::PrepareFailed;
        case BoundaryCheck::Cancelled: return UploadOutcome::Cancelled;
        }
    }
    if (boundary.empty())
        return UploadOutcome::BodyFailed;
    auto headers = UploadHeaders(job.token, job.settings.clientId, job.settings.developerKey, job.title, boundary);
    if (!headers)
        return UploadOutcome::NotConfigured;

    HttpsRequest req;
    req.url = job.settings.uploadUrl;
    req.headers = std::move(*headers);
    // The body is streamed as head, prepared copy, tail: the clip is never
    // written out a second time.
    req.body = BodyHead(kind, job.title, boundary);
    req.bodyFile = copyPath;
    req.bodyFileSize = regularFileSize(copyPath);
    req.bodyTail = BodyTail(boundary);
    req.caFile = job.settings.caFile;
    req.totalTimeoutMs = 0;    // a long clip on a slow line may take hours
    req.lowSpeedSeconds = 60;  // but a dead line ends
    req.progress = [this](uint64_t sent, uint64_t total) {
        m_progress = total ? double(sent) / double(total) : 0.0;
        return !m_cancel.load();
    };
    m_transferring = true;
    HttpsResult answer = HttpsPost(req);
    m_transferring = false;
    if (answer.aborted)
        return UploadOutcome::Cancelled;
    m_status = answer.status;
    return UploadOutcome::Answered;
}

} // namespace upload
