// The player library on libmpv (exports in rearplayer/MfpApi.h).
//
// Threads: the exported functions run on the caller's thread; g_mutex guards
// the instance table and is held for the whole of each call, so calls never
// overlap. mpv's own threads never call into this file: no wakeup callback is
// set, and events are read with mpv_wait_event inside the calls.
#include "rearplayer/MfpApi.h"

#include <mpv/client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#define MFP_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kUnitsPerSecond = 1e7;
constexpr int kLoadWaitMs = 2000;

struct MpvDeleter
{
    void operator()(mpv_handle *h) const { mpv_terminate_destroy(h); }
};

struct NodeHolder
{
    mpv_node node{};
    bool filled = false;
    ~NodeHolder()
    {
        if (filled)
            mpv_free_node_contents(&node);
    }
};

class Instance
{
public:
    explicit Instance(mpv_handle *h) : m_mpv(h) {}
    mpv_handle *mpv() const { return m_mpv.get(); }

    // Reads what mpv has reported; waits up to waitMs for the first event.
    void readEvents(double waitSeconds = 0)
    {
        for (;;) {
            mpv_event *e = mpv_wait_event(mpv(), waitSeconds);
            waitSeconds = 0;
            if (e->event_id == MPV_EVENT_NONE)
                return;
            if (e->event_id == MPV_EVENT_START_FILE) {
                m_startedEntry = static_cast<mpv_event_start_file *>(e->data)->playlist_entry_id;
            } else if (e->event_id == MPV_EVENT_FILE_LOADED) {
                if (m_startedEntry == m_preparedEntry && m_preparedEntry != 0)
                    m_loadedEntries.insert(m_preparedEntry);
                if (m_startedEntry == m_entry && m_entry != 0) {
                    m_pending = false;
                    m_loaded = true;
                }
            } else if (e->event_id == MPV_EVENT_END_FILE) {
                if (static_cast<mpv_event_end_file *>(e->data)->playlist_entry_id == m_entry) {
                    m_pending = false;
                    m_loaded = false;
                }
            }
        }
    }

    // True once the clip is loaded; waits (bounded) while its load is pending.
    bool ready()
    {
        readEvents();
        const auto deadline = Clock::now() + std::chrono::milliseconds(kLoadWaitMs);
        while (m_pending && Clock::now() < deadline) {
            const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
            readEvents(std::max(left, 0.0));
        }
        return m_loaded;
    }

    void opened(int64_t entry)
    {
        m_entry = entry;
        m_pending = entry != 0;
        m_loaded = false;
    }
    void stopped()
    {
        m_entry = 0;
        m_pending = false;
        m_loaded = false;
        m_prepared.clear();
        m_preparedEntry = 0;
    }
    // The clip appended behind the playing one, and its playlist entry.
    void prepared(const std::string &path, int64_t entry)
    {
        m_prepared = path;
        m_preparedEntry = entry;
    }
    const std::string &preparedPath() const { return m_prepared; }
    int64_t preparedEntry() const { return m_preparedEntry; }
    // mpv went on into the prepared entry by itself (the clip before ended).
    bool inPrepared() const { return m_preparedEntry != 0 && m_startedEntry == m_preparedEntry; }
    // The prepared entry becomes the clip opened; loaded once mpv says so.
    void takePrepared()
    {
        m_entry = m_preparedEntry;
        m_pending = !m_loadedEntries.count(m_entry);
        m_loaded = !m_pending;
        m_prepared.clear();
        m_preparedEntry = 0;
    }

private:
    std::unique_ptr<mpv_handle, MpvDeleter> m_mpv;
    int64_t m_entry = 0;        // playlist entry of the clip last opened; 0 = none
    int64_t m_startedEntry = 0; // entry of the last start event
    bool m_pending = false;     // opened, neither loaded nor ended yet
    bool m_loaded = false;
    std::string m_prepared;     // path of the clip appended behind, "" none
    int64_t m_preparedEntry = 0;
    std::set<int64_t> m_loadedEntries; // prepared entries mpv has loaded already
};

std::mutex g_mutex;
std::map<MFP_KEY, std::unique_ptr<Instance>> g_instances; // by g_mutex

Instance *find(MFP_KEY key)
{
    auto it = g_instances.find(key);
    return it == g_instances.end() ? nullptr : it->second.get();
}

// A sound server or card; without one mpv's audio output would fail or block.
bool haveSoundDevice()
{
    if (const char *run = std::getenv("XDG_RUNTIME_DIR")) {
        struct stat st
        {
        };
        for (const char *sock : {"/pulse/native", "/pipewire-0"})
            if (::stat((std::string(run) + sock).c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
                return true;
    }
    struct stat st
    {
    };
    return ::stat("/dev/snd/controlC0", &st) == 0;
}

bool isRegularFile(const std::string &path)
{
    struct stat st
    {
    };
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string lowerExtension(const std::string &path)
{
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

bool writeAll(int fd, const uint8_t *data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

template <typename T> void putLe(std::vector<uint8_t> &out, T v)
{
    for (size_t i = 0; i < sizeof(T); ++i)
        out.push_back(uint8_t(uint64_t(v) >> (8 * i)));
}

// A 24-bit bottom-up bitmap of mpv's raw screenshot (bgr0 pixels).
bool writeBitmap(Instance &inst, const std::string &file)
{
    NodeHolder shot;
    const char *cmd[] = {"screenshot-raw", "video", nullptr};
    if (mpv_command_ret(inst.mpv(), cmd, &shot.node) < 0)
        return false;
    shot.filled = true;
    if (shot.node.format != MPV_FORMAT_NODE_MAP)
        return false;
    int64_t w = 0, h = 0, stride = 0;
    std::string format;
    const mpv_byte_array *data = nullptr;
    const mpv_node_list *map = shot.node.u.list;
    for (int i = 0; i < map->num; ++i) {
        const std::string k = map->keys[i];
        const mpv_node &v = map->values[i];
        if (v.format == MPV_FORMAT_INT64 && k == "w")
            w = v.u.int64;
        else if (v.format == MPV_FORMAT_INT64 && k == "h")
            h = v.u.int64;
        else if (v.format == MPV_FORMAT_INT64 && k == "stride")
            stride = v.u.int64;
        else if (k == "format" && v.format == MPV_FORMAT_STRING)
            format = v.u.string;
        else if (k == "data" && v.format == MPV_FORMAT_BYTE_ARRAY)
            data = v.u.ba;
    }
    if (format != "bgr0" || !data || w <= 0 || h <= 0 || w > 16384 || h > 16384 || stride < w * 4 ||
        data->size < size_t(stride * h))
        return false;
    const size_t rowBytes = (size_t(w) * 3 + 3) & ~size_t(3);
    const size_t imageBytes = rowBytes * size_t(h);
    std::vector<uint8_t> out;
    out.reserve(54 + imageBytes);
    out.push_back('B');
    out.push_back('M');
    putLe<uint32_t>(out, uint32_t(54 + imageBytes));
    putLe<uint32_t>(out, 0);
    putLe<uint32_t>(out, 54);
    putLe<uint32_t>(out, 40);
    putLe<int32_t>(out, int32_t(w));
    putLe<int32_t>(out, int32_t(h));
    putLe<uint16_t>(out, 1);
    putLe<uint16_t>(out, 24);
    putLe<uint32_t>(out, 0);
    putLe<uint32_t>(out, uint32_t(imageBytes));
    putLe<int32_t>(out, 2835); // 72 dpi
    putLe<int32_t>(out, 2835);
    putLe<uint32_t>(out, 0);
    putLe<uint32_t>(out, 0);
    const auto *pixels = static_cast<const uint8_t *>(data->data);
    for (int64_t y = h - 1; y >= 0; --y) {
        const uint8_t *row = pixels + y * stride;
        for (int64_t x = 0; x < w; ++x) {
            out.push_back(row[x * 4]);
            out.push_back(row[x * 4 + 1]);
            out.push_back(row[x * 4 + 2]);
        }
        out.resize(out.size() + rowBytes - size_t(w) * 3, 0);
    }
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool ok = writeAll(fd, out.data(), out.size());
    return (::close(fd) == 0) && ok;
}

// Removes the private temporary folder and what is left in it.
struct TempFolder
{
    std::string path;
    std::string file;
    ~TempFolder()
    {
        if (!file.empty())
            ::unlink(file.c_str());
        if (!path.empty())
            ::rmdir(path.c_str());
    }
};

// The calls on one instance: under g_mutex, MFP_E_HANDLE for a key that
// names none.
template <class F> MFP_STATUS withInstance(MFP_KEY key, F call)
{
    std::lock_guard lock(g_mutex);
    Instance *inst = find(key);
    return inst ? call(*inst) : MFP_E_HANDLE;
}

MFP_STATUS setFlag(MFP_KEY key, const char *name, bool value)
{
    return withInstance(key, [&](Instance &inst) {
        int flag = value ? 1 : 0;
        return mpv_set_property(inst.mpv(), name, MPV_FORMAT_FLAG, &flag) < 0 ? MFP_E_FAIL : MFP_S_OK;
    });
}

MFP_STATUS runCommand(MFP_KEY key, std::initializer_list<const char *> words, bool needsClip)
{
    return withInstance(key, [&](Instance &inst) {
        if (needsClip && !inst.ready())
            return MFP_E_FAIL;
        std::vector<const char *> args(words);
        args.push_back(nullptr);
        return mpv_command(inst.mpv(), args.data()) < 0 ? MFP_E_FAIL : MFP_S_OK;
    });
}

} // namespace

MFP_EXPORT MFP_STATUS MFP_Create(uintptr_t, MFP_KEY window, bool)
{
    if (window == 0)
        return MFP_E_INVALIDARG;
    std::lock_guard lock(g_mutex);
    if (find(window))
        return MFP_E_INVALIDARG;
    mpv_handle *raw = mpv_create();
    if (!raw)
        return MFP_E_FAIL; // also when LC_NUMERIC is not "C"
    auto inst = std::make_unique<Instance>(raw);
    int64_t wid = int64_t(window);
    mpv_set_option(raw, "wid", MPV_FORMAT_INT64, &wid);
    // Nothing of the user's mpv set-up and nothing of mpv's own interface:
    // the rear window takes its orders from the main program only.
    const std::pair<const char *, const char *> options[] = {
        {"config", "no"},
        {"load-scripts", "no"},
        {"load-stats-overlay", "no"},
        {"load-osd-console", "no"},
        {"load-auto-profiles", "no"},
        {"ytdl", "no"},
        {"osc", "no"},
        {"osd-level", "0"},
        {"terminal", "no"},
        {"input-default-bindings", "no"},
        {"input-vo-keyboard", "no"},
        {"input-cursor", "no"},
        {"cursor-autohide", "no"},
        {"vo", "x11"},
        // A clip that ended holds its last picture, also with a prepared
        // clip behind it: the rear moves on when the front does (OpenURL).
        {"keep-open", "always"},
        // A prepared clip is opened and read while the one before plays.
        {"prefetch-playlist", "yes"},
        {"idle", "yes"},
        {"hr-seek", "yes"},
        {"sub-auto", "no"},
        {"audio-file-auto", "no"},
        {"cover-art-auto", "no"},
        // Files only: no playlist of further locations read from a file.
        {"demuxer", "lavf"},
        {"screenshot-jpeg-quality", "92"},
        {"screenshot-png-compression", "3"},
    };
    for (const auto &[name, value] : options)
        mpv_set_option_string(raw, name, value);
    // For a look at what mpv did: TRIVEX_MPV_LOG=/path/to/file.
    if (const char *log = std::getenv("TRIVEX_MPV_LOG"); log && *log == '/')
        mpv_set_option_string(raw, "log-file", log);
    if (!haveSoundDevice())
        mpv_set_option_string(raw, "ao", "null");
    if (mpv_initialize(raw) < 0)
        return MFP_E_FAIL;
    for (mpv_event_id id : {MPV_EVENT_AUDIO_RECONFIG, MPV_EVENT_VIDEO_RECONFIG, MPV_EVENT_SEEK,
                            MPV_EVENT_PLAYBACK_RESTART, MPV_EVENT_IDLE})
        mpv_request_event(raw, id, 0);
    g_instances[window] = std::move(inst);
    return MFP_S_OK;
}

MFP_EXPORT MFP_STATUS MFP_OpenURL(const char *path, MFP_KEY key)
{
    if (!path)
        return MFP_E_POINTER;
    std::string file = path;
    if (file.empty() || !isRegularFile(file))
        return MFP_E_INVALIDARG;
    // Absolute, so mpv never reads a name like "av://..." as a protocol.
    if (file[0] != '/') {
        char cwd[4096];
        if (!::getcwd(cwd, sizeof cwd))
            return MFP_E_FAIL;
        file = std::string(cwd) + "/" + file;
    }
    return withInstance(key, [&](Instance &inst) {
        inst.readEvents();
        int no = 0;
        mpv_set_property(inst.mpv(), "pause", MPV_FORMAT_FLAG, &no);
        if (!inst.preparedPath().empty() && inst.preparedPath() == file) {
            // Read ahead already: go on into it (mpv may have done so itself).
            const bool there = inst.inPrepared();
            inst.takePrepared();
            if (there)
                return MFP_S_OK;
            const char *next[] = {"playlist-next", "force", nullptr};
            if (mpv_command(inst.mpv(), next) >= 0) {
                // Again: a clip held at its end pauses itself until it is left.
                mpv_set_property(inst.mpv(), "pause", MPV_FORMAT_FLAG, &no);
                return MFP_S_OK;
            }
        }
        inst.prepared({}, 0); // "replace" drops it from the playlist
        const char *cmd[] = {"loadfile", file.c_str(), "replace", nullptr};
        NodeHolder result;
        if (mpv_command_ret(inst.mpv(), cmd, &result.node) < 0)
            return MFP_E_FAIL;
        result.filled = true;
        int64_t entry = -1; // an entry we cannot match: wait for no load
        if (result.node.format == MPV_FORMAT_NODE_MAP)
            for (int i = 0; i < result.node.u.list->num; ++i)
                if (std::strcmp(result.node.u.list->keys[i], "playlist_entry_id") == 0 &&
                    result.node.u.list->values[i].format == MPV_FORMAT_INT64)
                    entry = result.node.u.list->values[i].u.int64;
        inst.opened(entry);
        return MFP_S_OK;
    });
}

MFP_EXPORT MFP_STATUS MFP_PrepareURL(const char *path, MFP_KEY key)
{
    std::string file = path ? path : "";
    if (!file.empty() && (file[0] != '/' || !isRegularFile(file)))
        return MFP_E_INVALIDARG;
    return withInstance(key, [&](Instance &inst) {
        inst.readEvents();
        if (file == inst.preparedPath())
            return MFP_S_OK;
        // Only the playing entry stays: one clip is prepared at a time.
        const char *clear[] = {"playlist-clear", nullptr};
        mpv_command(inst.mpv(), clear);
        inst.prepared({}, 0);
        if (file.empty())
            return MFP_S_OK;
        const char *cmd[] = {"loadfile", file.c_str(), "append", nullptr};
        NodeHolder result;
        if (mpv_command_ret(inst.mpv(), cmd, &result.node) < 0)
            return MFP_E_FAIL;
        result.filled = true;
        int64_t entry = 0;
        if (result.node.format == MPV_FORMAT_NODE_MAP)
            for (int i = 0; i < result.node.u.list->num; ++i)
                if (std::strcmp(result.node.u.list->keys[i], "playlist_entry_id") == 0 &&
                    result.node.u.list->values[i].format == MPV_FORMAT_INT64)
                    entry = result.node.u.list->values[i].u.int64;
        if (entry == 0)
            return MFP_E_FAIL;
        inst.prepared(file, entry);
        return MFP_S_OK;
    });
}

MFP_EXPORT MFP_STATUS MFP_OpenURLThumbnail(const char *path, MFP_KEY key)
{
    return withInstance(key, [&](Instance &) { return path ? MFP_S_OK : MFP_E_POINTER; });
}

MFP_EXPORT MFP_STATUS MFP_Play(MFP_KEY key)
{
    return setFlag(key, "pause", false);
}

MFP_EXPORT MFP_STATUS MFP_Pause(MFP_KEY key)
{
    return setFlag(key, "pause", true);
}

MFP_EXPORT MFP_STATUS MFP_Stop(MFP_KEY key)
{
    return withInstance(key, [&](Instance &inst) {
        const char *cmd[] = {"stop", nullptr};
        if (mpv_command(inst.mpv(), cmd) < 0)
            return MFP_E_FAIL;
        inst.stopped();
        return MFP_S_OK;
    });
}

MFP_EXPORT MFP_STATUS MFP_GetTotaltime(int64_t *duration, MFP_KEY key)
{
    if (!duration)
        return MFP_E_POINTER;
    *duration = 0;
    return withInstance(key, [&](Instance &inst) {
        double seconds = 0;
        if (inst.ready() && mpv_get_property(inst.mpv(), "duration", MPV_FORMAT_DOUBLE, &seconds) >= 0 &&
            std::isfinite(seconds) && seconds > 0)
            *duration = int64_t(std::llround(seconds * kUnitsPerSecond));
        return MFP_S_OK;
    });
}

MFP_EXPORT MFP_STATUS MFP_GetSeekTime(int64_t *position, MFP_KEY key)
{
    if (!position)
        return MFP_E_POINTER;
    *position = 0;
    return withInstance(key, [&](Instance &inst) {
        inst.readEvents();
        double seconds = 0;
        if (mpv_get_property(inst.mpv(), "time-pos", MPV_FORMAT_DOUBLE, &seconds) < 0 || !std::isfinite(seconds))
            return MFP_E_FAIL;
        *position = int64_t(std::llround(std::max(seconds, 0.0) * kUnitsPerSecond));
        return MFP_S_OK;
    });
}

MFP_EXPORT MFP_STATUS MFP_SetSeekTime(double target, MFP_KEY key)
{
    if (!std::isfinite(target))
        return MFP_E_INVALIDARG;
    return withInstance(key, [&](Instance &inst) {
        double duration = 0;
        if (!inst.ready() || mpv_get_property(inst.mpv(), "duration", MPV_FORMAT_DOUBLE, &duration) < 0)
            return MFP_E_FAIL;
        // mpv counts a negative absolute time from the end: never pass one.
        double seconds = std::clamp(target / kUnitsPerSecond, 0.0, std::max(duration, 0.0));
        // An exact seek shows the first frame that begins no earlier than 5 ms
        // before the time; playback at that time shows the frame that began at or
        // before it. Aim just past the previous frame's start (plus mpv's 5 ms) so
        // that the seek shows the frame playback would.
        double fps = 0;
        if (mpv_get_property(inst.mpv(), "container-fps", MPV_FORMAT_DOUBLE, &fps) >= 0 && std::isfinite(fps) &&
            fps > 1 && seconds > 0)
            seconds = std::max(0.0, seconds - 1.0 / fps + 0.006);
        const std::string text = std::to_string(seconds);
        const char *cmd[] = {"seek", text.c_str(), "absolute+exact", nullptr};
        return mpv_command(inst.mpv(), cmd) < 0 ? MFP_E_FAIL : MFP_S_OK;
    });
}

MFP_EXPORT MFP_STATUS MFP_SetVolume(int32_t percent, MFP_KEY key)
{
    return withInstance(key, [&](Instance &inst) {
        double v = std::clamp(percent, 0, 100);
        return mpv_set_property(inst.mpv(), "volume", MPV_FORMAT_DOUBLE, &v) < 0 ? MFP_E_FAIL : MFP_S_OK;
    });
}

MFP_EXPORT MFP_STATUS MFP_SetSpeed(double speed, MFP_KEY key)
{
    if (!std::isfinite(speed))
        return MFP_E_INVALIDARG;
    return withInstance(key, [&](Instance &inst) {
        double v = std::clamp(speed, 0.01, 100.0);
        return mpv_set_property(inst.mpv(), "speed", MPV_FORMAT_DOUBLE, &v) < 0 ? MFP_E_FAIL : MFP_S_OK;
    });
}

MFP_EXPORT MFP_STATUS MFP_GetVolume(int32_t *percent, MFP_KEY key)
{
    if (!percent)
        return MFP_E_POINTER;
    return withInstance(key, [&](Instance &inst) {
        double v = 0;
        if (mpv_get_property(inst.mpv(), "volume", MPV_FORMAT_DOUBLE, &v) < 0)
            return MFP_E_FAIL;
        *percent = int32_t(std::lround(v));
        return MFP_S_OK;
    });
}

MFP_EXPORT MFP_STATUS MFP_SetMute(bool mute, MFP_KEY key)
{
    return setFlag(key, "mute", mute);
}

MFP_EXPORT MFP_STATUS MFP_GetMute(bool *mute, MFP_KEY key)
{
    if (!mute)
        return MFP_E_POINTER;
    return withInstance(key, [&](Instance &inst) {
        int flag = 0;
        if (mpv_get_property(inst.mpv(), "mute", MPV_FORMAT_FLAG, &flag) < 0)
            return MFP_E_FAIL;
        *mute = flag != 0;
        return MFP_S_OK;
    });
}

MFP_EXPORT MFP_STATUS MFP_CanSeek(bool *canSeek, MFP_KEY key)
{
    if (!canSeek)
        return MFP_E_POINTER;
    *canSeek = false;
    return withInstance(key, [&](Instance &inst) {
        int flag = 0;
        if (inst.ready() && mpv_get_property(inst.mpv(), "seekable", MPV_FORMAT_FLAG, &flag) >= 0)
            *canSeek = flag != 0;
        return MFP_S_OK;
    });
}

MFP_EXPORT MFP_STATUS MFP_GenThumbnailEx(const char *path, MFP_KEY key)
{
    if (!path)
        return MFP_E_POINTER;
    const std::string target = path;
    const size_t slash = target.rfind('/');
    if (target.empty() || target[0] != '/' || slash + 1 == target.size())
        return MFP_E_INVALIDARG;
    const std::string folder = slash == 0 ? "/" : target.substr(0, slash);
    struct stat st
    {
    };
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return MFP_E_INVALIDARG;
    if (::lstat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return MFP_E_INVALIDARG;

    return withInstance(key, [&](Instance &inst) {
        if (!inst.ready())
            return MFP_E_FAIL;

        // mpv writes by name and would follow a planted link; in a folder only we
        // can enter it cannot, and a rename over the target never follows one.
        std::string tmpl = (slash == 0 ? std::string() : folder) + "/.rear-snapshot-XXXXXX";
        TempFolder temp;
        if (!::mkdtemp(tmpl.data()))
            return MFP_E_FAIL;
        temp.path = tmpl;
        const std::string ext = lowerExtension(target);
        bool written = false;
        if (ext == ".bmp") {
            temp.file = temp.path + "/shot.bmp";
            written = writeBitmap(inst, temp.file);
        } else {
            temp.file = temp.path + (ext == ".png" ? "/shot.png" : "/shot.jpg");
            const char *cmd[] = {"screenshot-to-file", temp.file.c_str(), "video", nullptr};
            written = mpv_command(inst.mpv(), cmd) >= 0 && ::lstat(temp.file.c_str(), &st) == 0 &&
                      S_ISREG(st.st_mode) && st.st_size > 0;
        }
        if (!written || ::rename(temp.file.c_str(), target.c_str()) != 0)
            return MFP_E_FAIL;
        temp.file.clear();
        return MFP_S_OK;
    });
}

MFP_EXPORT MFP_STATUS MFP_Destroy(MFP_KEY key)
{
    std::unique_ptr<Instance> gone;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_instances.find(key);
        if (it == g_instances.end())
            return MFP_E_HANDLE;
        gone = std::move(it->second);
        g_instances.erase(it);
    }
    return MFP_S_OK; // mpv ends outside the lock
}

MFP_EXPORT MFP_STATUS MFP_UpdateWindowSize(const int32_t *rect, MFP_KEY key)
{
    if (!rect)
        return MFP_E_POINTER;
    if (rect[2] < 0 || rect[3] < 0)
        return MFP_E_INVALIDARG;
    // mpv's x11 output follows its parent window's size by itself.
    return withInstance(key, [](Instance &) { return MFP_S_OK; });
}

MFP_EXPORT MFP_STATUS MFP_FrameStep(MFP_KEY key)
{
    return runCommand(key, {"frame-step"}, true);
}
