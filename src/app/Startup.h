// Start-up services of the viewer: working folders, the files written into
// them from the program's resources, the system language and trace lines.
#pragma once

#include <cstdint>
#include <string>

namespace trivex {

// The user's Documents folder (XDG) and the temporary-files folder ($TMPDIR
// or /tmp), without a trailing separator.
std::string userDocumentsFolder();
std::string userTempFolder();

// "<documents>/Trivex Orla Mk7" and "<temp>/Trivex".
std::string documentsWorkingFolder(const std::string &documents);
std::string tempWorkingFolder(const std::string &temp);

// Creates the folder (and its parents) when it does not exist; errors are ignored.
void ensureFolder(const std::string &path);

// Writes the bytes of resource `type` / `number` (for example "STRING" 286)
// unchanged to `path` (create or truncate). False when the resource does not
// exist or the file cannot be written.
bool extractResource(const char *type, int number, const std::string &path);
bool fileExists(const std::string &path);

// System default language identifier (0x0409 English (US), 0x0411 Japanese
// (Japan), ...) from the locale environment (LC_ALL, LC_MESSAGES, LANG).
uint16_t systemDefaultLanguageId();
uint16_t languageIdFromLocale(const std::string &locale);

// A short progress line to the debug output (stderr when TRIVEX_TRACE is set).
void trace(const std::string &line);

} // namespace trivex
