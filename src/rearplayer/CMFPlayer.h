// The rear player's way to play video: loads the player library
// (libtrivex-mfplayer.so, see MfpApi.h) at run time and passes each call on
// with the instance key. The library is loaded by absolute path from this
// program's own folder only, never by a bare name or from the working folder.
//
// Every method returns the library's status unchanged, or MFP_E_FAIL
// (0x80004005) when the library or that one export is missing. One thread
// (the rear window's UI thread) makes all calls; no lock, no callbacks.
#pragma once

#include "rearplayer/MfpApi.h"

#include <string>

class CMFPlayer
{
public:
    // The library beside the running program.
    CMFPlayer();
    // The library at `libraryPath`, which must be absolute (tests, tools).
    explicit CMFPlayer(const std::string &libraryPath);
    virtual ~CMFPlayer();
    CMFPlayer(const CMFPlayer &) = delete;
    CMFPlayer &operator=(const CMFPlayer &) = delete;

    static constexpr const char *kLibraryName = "libtrivex-mfplayer.so";
    // "<folder of this program>/libtrivex-mfplayer.so"; empty when unknown.
    static std::string DefaultLibraryPath();

    bool Loaded() const { return m_module != nullptr; }
    MFP_KEY Key() const { return m_key; }

    MFP_STATUS Create(uintptr_t value, MFP_KEY window, bool flag);
    MFP_STATUS OpenURL(const std::string &path);
    MFP_STATUS PrepareURL(const std::string &path);
    MFP_STATUS OpenURLThumbnail(const std::string &path);
    MFP_STATUS Play();
    MFP_STATUS Pause();
    MFP_STATUS Stop();
    MFP_STATUS GetTotaltime(int64_t *duration);
    MFP_STATUS GetSeekTime(int64_t *position);
    MFP_STATUS SetSeekTime(double time);
    MFP_STATUS SetMute(bool mute);
    MFP_STATUS SetSpeed(double speed);
    MFP_STATUS GenThumbnailEx(const std::string &path);
    MFP_STATUS UpdateWindowSize(const int32_t rect[4]);
    // Without the export: the message box "here?" and MFP_E_FAIL.
    MFP_STATUS FrameStep();
    MFP_STATUS Destroy();

private:
    void load(const std::string &libraryPath);

    void *m_module = nullptr;
    // The entry points, in binding order; null when missing.
    decltype(&MFP_Create) m_create = nullptr;
    decltype(&MFP_OpenURL) m_openURL = nullptr;
    decltype(&MFP_Play) m_play = nullptr;
    decltype(&MFP_Pause) m_pause = nullptr;
    decltype(&MFP_Stop) m_stop = nullptr;
    void *m_setEventCallBack = nullptr; // bound only
    decltype(&MFP_GetTotaltime) m_getTotaltime = nullptr;
    decltype(&MFP_GetSeekTime) m_getSeekTime = nullptr;
    decltype(&MFP_SetSeekTime) m_setSeekTime = nullptr;
    decltype(&MFP_SetVolume) m_setVolume = nullptr;
    decltype(&MFP_GetVolume) m_getVolume = nullptr;
    decltype(&MFP_SetMute) m_setMute = nullptr;
    decltype(&MFP_GetMute) m_getMute = nullptr;
    decltype(&MFP_CanSeek) m_canSeek = nullptr;
    decltype(&MFP_OpenURLThumbnail) m_openURLThumbnail = nullptr;
    void *m_genThumbnail = nullptr; // bound only
    decltype(&MFP_GenThumbnailEx) m_genThumbnailEx = nullptr;
    decltype(&MFP_Destroy) m_destroy = nullptr;
    decltype(&MFP_UpdateWindowSize) m_updateWindowSize = nullptr;
    decltype(&MFP_FrameStep) m_frameStep = nullptr;
    decltype(&MFP_SetSpeed) m_setSpeed = nullptr;
    decltype(&MFP_PrepareURL) m_prepareURL = nullptr;
    MFP_KEY m_key = 0;
};
