/*
 * Loads the player library with dlopen, binds each MFP_* export to a typed function pointer, and
 * passes every public call on with the stored instance key. Create stores the window id that every
 * later call passes as that key. A missing library or export leaves its pointer null, and that
 * call returns MFP_E_FAIL without being made. The destructor destroys the instance before it
 * unloads the library that the pointers point into.
 */
#include "rearplayer/CMFPlayer.h"

#include "platform/MessageBox.h"
#include "platform/Trace.h"

#include <dlfcn.h>
#include <filesystem>

namespace {

// Stores dlsym's result cast to the slot's own function pointer type; a missing export gives null.
template <typename F> void bind(void *module, const char *name, F &slot)
{
    slot = reinterpret_cast<F>(::dlsym(module, name));
}

} // namespace

std::string CMFPlayer::DefaultLibraryPath()
{
    std::error_code ec;
    // /proc/self/exe links to the running program's absolute path; on failure the empty result
    // makes load refuse, so the player stays unloaded.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || self.empty())
        return {};
    return (self.parent_path() / kLibraryName).string();
}

CMFPlayer::CMFPlayer()
{
    load(DefaultLibraryPath());
}

CMFPlayer::CMFPlayer(const std::string &libraryPath)
{
    load(libraryPath);
}

// RTLD_NOW resolves the library's symbols at load, so a missing dependency fails here rather than
// in a later call; RTLD_NODELETE keeps the library mapped after dlclose.
void CMFPlayer::load(const std::string &libraryPath)
{
    // A bare name would make dlopen search the system's folders.
    if (!libraryPath.empty() && libraryPath[0] == '/')
        m_module = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    // An empty or relative path also ends here, with every entry point left null.
    if (!m_module) {
        platform::OutputDebugString(std::string("Fail to load ") + kLibraryName + "!!!");
        return;
    }
    platform::OutputDebugString(std::string("load ") + kLibraryName + " Success!!!");
    bind(m_module, "MFP_Create", m_create);
    bind(m_module, "MFP_OpenURL", m_openURL);
    bind(m_module, "MFP_Play", m_play);
    bind(m_module, "MFP_Pause", m_pause);
    bind(m_module, "MFP_Stop", m_stop);
    bind(m_module, "MFP_SetMFEventCallBack", m_setEventCallBack);
    bind(m_module, "MFP_GetTotaltime", m_getTotaltime);
    bind(m_module, "MFP_GetSeekTime", m_getSeekTime);
    bind(m_module, "MFP_SetSeekTime", m_setSeekTime);
    bind(m_module, "MFP_SetVolume", m_setVolume);
    bind(m_module, "MFP_GetVolume", m_getVolume);
    bind(m_module, "MFP_SetMute", m_setMute);
    bind(m_module, "MFP_GetMute", m_getMute);
    bind(m_module, "MFP_CanSeek", m_canSeek);
    bind(m_module, "MFP_OpenURLThumbnail", m_openURLThumbnail);
    bind(m_module, "MFP_GenThumbnail", m_genThumbnail);
    bind(m_module, "MFP_GenThumbnailEx", m_genThumbnailEx);
    bind(m_module, "MFP_Destroy", m_destroy);
    bind(m_module, "MFP_UpdateWindowSize", m_updateWindowSize);
    bind(m_module, "MFP_FrameStep", m_frameStep);
    bind(m_module, "MFP_SetSpeed", m_setSpeed);
    bind(m_module, "MFP_PrepareURL", m_prepareURL);
}

// Destroy must run while m_destroy still points into the loaded module; the key stays 0 only when
// Create was never called or was given window 0.
CMFPlayer::~CMFPlayer()
{
    if (m_key)
        Destroy();
    if (m_module)
        ::dlclose(m_module);
}

MFP_STATUS CMFPlayer::Create(uintptr_t value, MFP_KEY window, bool flag)
{
    if (!m_create)
        return MFP_E_FAIL;
    // The key is kept even when the create call fails, so the destructor still calls Destroy for
    // it.
    m_key = window;
    return m_create(value, window, flag);
}

MFP_STATUS CMFPlayer::OpenURL(const std::string &path)
{
    return m_openURL ? m_openURL(path.c_str(), m_key) : MFP_E_FAIL;
}

MFP_STATUS CMFPlayer::PrepareURL(const std::string &path)
{
    return m_prepareURL ? m_prepareURL(path.c_str(), m_key) : MFP_E_FAIL;
}

MFP_STATUS CMFPlayer::OpenURLThumbnail(const std::string &path)
{
    return m_openURLThumbnail ? m_openURLThumbnail(path.c_str(), m_key) : MFP_E_FAIL;
}

MFP_STATUS CMFPlayer::Play()
{
    return m_play ? m_play(m_key) : MFP_E_FAIL;
}

MFP_STATUS CMFPlayer::Pause()
{
    return m_pause ? m_pause(m_key) : MFP_E_FAIL;
}

MFP_STATUS CMFPlayer::Stop()
{
    return m_stop ? m_stop(m_key) : MFP_E_FAIL;
}

MFP_STATUS CMFPlayer::GetTotaltime(int64_t *duration)
{
    return m_getTotaltime ? m_getTotaltime(duration, m_key) : MFP_E_FAIL;
}

MFP_STATUS CMFPlayer::GetSeekTime(int64_t *position)
{
    return m_getSeekTime ? m_getSeekTime(position, m_key) : MFP_E_FAIL;
}

// `time` is in the player's 100-nanosecond units, as SeekTarget and SyncTarget produce it.
MFP_STATUS CMFPlayer::SetSeekTime(double time)
{
    return m_setSeekTime ? m_setSeekTime(time, m_key) : MFP_E_FAIL;
}

MFP_STATUS CMFPlayer::SetMute(bool mute)
{
    return m_setMute ? m_setMute(mute, m_key) : MFP_E_FAIL;
}

MFP_STATUS CMFPlayer::SetSpeed(double speed)
{
    return m_setSpeed ? m_setSpeed(speed, m_key) : MFP_E_FAIL;
}

MFP_STATUS CMFPlayer::GenThumbnailEx(const std::string &path)
{
    return m_genThumbnailEx ? m_genThumbnailEx(path.c_str(), m_key) : MFP_E_FAIL;
}

// rect is {left, top, width, height} of the video area.
MFP_STATUS CMFPlayer::UpdateWindowSize(const int32_t rect[4])
{
    return m_updateWindowSize ? m_updateWindowSize(rect, m_key) : MFP_E_FAIL;
}

MFP_STATUS CMFPlayer::FrameStep()
{
    if (!m_frameStep) {
        // Unlike the other forwarders, a missing export here also shows a message box before
        // returning the failure.
        platform::MessageBox("here?");
        return MFP_E_FAIL;
    }
    return m_frameStep(m_key);
}

MFP_STATUS CMFPlayer::Destroy()
{
    return m_destroy ? m_destroy(m_key) : MFP_E_FAIL;
}
