// Settings store in place of the system registry.
//
// A key path such as "SOFTWARE\TrivexApp\Settings" names one folder under
// $XDG_CONFIG_HOME/trivex/registry/<hive>/ (segments lower-cased, so key names
// match without regard to case, as registry keys do); its values live in the
// file "values" inside that folder. Values are 32-bit numbers (DWORD) or byte
// strings; value names match without regard to case. Every write replaces the
// file atomically (temporary file, fsync, rename) before it returns, so a
// reader never sees half a file. A damaged file reads as the lines of it that
// parse; the first write after that keeps the damaged file beside the new one
// as "values.damaged" (".damaged.1", ... when taken).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class RegHive {
    CurrentUser,  // HKEY_CURRENT_USER
    LocalMachine, // HKEY_LOCAL_MACHINE; kept per user too, as nothing here is system-wide
};

// Registry access with one open key at a time; the key is closed when the
// object is destroyed. Reads on a closed key fail.
class CRegInfo
{
public:
    CRegInfo() = default;
    ~CRegInfo();
    CRegInfo(const CRegInfo &) = delete;
    CRegInfo &operator=(const CRegInfo &) = delete;

    // Opens an existing key for reading values; false (and closed) when it does not exist.
    bool OpenKey(const std::string &key, RegHive hive = RegHive::CurrentUser);
    // Creates the key (and its parents) when missing and opens it for reading and writing.
    bool CreateKey(const std::string &key, RegHive hive = RegHive::CurrentUser);
    void Close();
    bool IsOpen() const { return !m_folder.empty(); }

    // DWORD values. The output is set to 0 first, so a missing value, a value of
    // another type or a closed key all yield 0 (and false).
    bool ReadDword(const std::string &name, uint32_t &value) const;
    bool ReadDword(const std::string &name, int32_t &value) const;
    // Writes and flushes; false when the key is not open for writing or the write failed.
    bool WriteDword(const std::string &name, uint32_t value);
    bool WriteDword(const std::string &name, int32_t value) { return WriteDword(name, uint32_t(value)); }

    // String values, read as into a 256-byte buffer: a value of 256 bytes or
    // more does not fit and fails like a missing one. On failure the output is emptied.
    bool ReadString(const std::string &name, std::string &value) const;
    bool WriteString(const std::string &name, const std::string &value);

    bool DeleteValue(const std::string &name);

private:
    std::string m_folder; // folder of the open key, empty when closed
    bool m_writable = false;
};

namespace platform {

// Configuration strings of the installation (service hosts, map keys, probe
// URLs) live in the same store. Missing values give the default.
std::string GetSettingString(const std::string &key, const std::string &name, const std::string &def = {},
                             RegHive hive = RegHive::CurrentUser);
bool SetSettingString(const std::string &key, const std::string &name, const std::string &value,
                      RegHive hive = RegHive::CurrentUser);

// Writes `data` to `path` through a temporary file in the same folder (an
// unguessable name, created exclusively, never through a link: SafeFile.h),
// fsync and rename, so that the file is either the old or the new content.
// The file gets exactly `mode`.
bool WriteFileAtomically(const std::string &path, const std::string &data, unsigned mode = 0600);
// Whole file content, or nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const std::string &path);

// $XDG_CONFIG_HOME/trivex (or ~/.config/trivex, the home from HomeFolder()),
// without a trailing separator.
std::string ConfigFolder();

} // namespace platform
