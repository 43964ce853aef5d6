#include "platform/FileDialogs.h"

namespace platform {
namespace {
class CancellingDialogs : public FileDialogs
{
public:
    std::optional<std::string> OpenFile(QWidget *, const std::string &, const std::string &,
                                        const std::string &) override { return std::nullopt; }
    std::optional<std::string> SaveFile(QWidget *, const std::string &, const std::string &,
                                        const std::string &, const std::string &) override { return std::nullopt; }
    std::optional<std::string> BrowseFolder(QWidget *, const std::string &) override { return std::nullopt; }
};
CancellingDialogs g_cancelling;
FileDialogs *g_current = nullptr;
} // namespace

FileDialogs &CurrentFileDialogs() { return g_current ? *g_current : g_cancelling; }
FileDialogs *SetFileDialogs(FileDialogs *d) { FileDialogs *p = g_current; g_current = d; return p; }
std::vector<FileFilter> ParseFileFilters(std::string_view) { return {}; }
std::string QtFileFilters(std::string_view) { return {}; }

ScriptedFileDialogs::ScriptedFileDialogs() { m_previous = SetFileDialogs(this); }
ScriptedFileDialogs::~ScriptedFileDialogs() { SetFileDialogs(m_previous); }
void ScriptedFileDialogs::push(std::optional<std::string> a) { std::lock_guard l(m_mutex); m_answers.push_back(std::move(a)); }
std::vector<ScriptedFileDialogs::Asked> ScriptedFileDialogs::asked() const { std::lock_guard l(m_mutex); return m_asked; }
int ScriptedFileDialogs::pending() const { std::lock_guard l(m_mutex); return static_cast<int>(m_answers.size()); }
std::optional<std::string> ScriptedFileDialogs::OpenFile(QWidget *, const std::string &, const std::string &, const std::string &) { return std::nullopt; }
std::optional<std::string> ScriptedFileDialogs::SaveFile(QWidget *, const std::string &, const std::string &, const std::string &, const std::string &) { return std::nullopt; }
std::optional<std::string> ScriptedFileDialogs::BrowseFolder(QWidget *, const std::string &) { return std::nullopt; }
std::optional<std::string> ScriptedFileDialogs::answer(Asked) { return std::nullopt; }

} // namespace platform
