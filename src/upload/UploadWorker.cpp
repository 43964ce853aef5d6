#include "upload/UploadWorker.h"

#include "platform/KnownFolders.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "upload/HttpsPost.h"
#include "upload/UploadRequest.h"

#include <cstdlib>
#include <filesystem>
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
    m_status = 0;
    m_outcome = UploadOutcome::Running;
    m_busy = true;
    m_thread = std::thread(&UploadWorker::run, this, std::move(job));
    return true;
}

void UploadWorker::run(UploadJob job)
{
    UploadOutcome outcome;
    if (!job.settings.uploadConfigured() || !ClipKindOf(job.clipPath)) {
        outcome = UploadOutcome::NotConfigured;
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

    auto headers = UploadHeaders(job.token, job.settings.clientId, job.settings.developerKey, job.title);
    if (!headers)
        return UploadOutcome::NotConfigured;
    const std::string bodyPath = folder + "/temp.dat";
    uint64_t bodySize = 0;
    std::string error;
    if (!WriteBodyFile(bodyPath, kind, job.title, copyPath, bodySize, error))
        return UploadOutcome::BodyFailed;
    ::unlink(copyPath.c_str()); // the body holds it now; no need for two copies on disk
    if (m_cancel)
        return UploadOutcome::Cancelled;

    HttpsRequest req;
    req.url = job.settings.uploadUrl;
    req.headers = std::move(*headers);
    req.bodyFile = bodyPath;
    req.bodySize = bodySize;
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
