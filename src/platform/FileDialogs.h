// Open, save and folder dialogs behind one interface, as the message boxes
// are. Programs install the windowed provider (FileDialogsQt.h, library
// trivex_platform_gui); tests install a ScriptedFileDialogs that answers from
// a queue and records what was asked. Without any provider every dialog
// reports "cancelled". Paths and texts are UTF-8; an answer of nullopt means
// the user cancelled.
//
// Filters are given in the classic text form: pairs of "label|patterns|",
// patterns separated by ';', for example
//   "Open Video File(*.mov)|*.mov|Open Video File(*.avi)|*.avi|"
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace platform {

class FileDialogs
{
public:
    virtual ~FileDialogs() = default;
    // Picks an existing file. startFolder may be empty (the dialog's choice).
    virtual std::optional<std::string> OpenFile(QWidget *owner, const std::string &title,
                                                const std::string &startFolder,
                                                const std::string &filters) = 0;
    // Picks a file name to write; defaultName is proposed (a name or a path).
    // The dialog itself asks before a file is overwritten.
    virtual std::optional<std::string> SaveFile(QWidget *owner, const std::string &title,
                                                const std::string &startFolder,
                                                const std::string &defaultName,
                                                const std::string &filters) = 0;
    // Picks an existing folder, starting in startFolder (empty: the provider's choice).
    virtual std::optional<std::string> BrowseFolder(QWidget *owner, const std::string &title,
                                                    const std::string &startFolder = {}) = 0;
    // SaveFile that also tells which filter the user left chosen: its index
    // in `filters` in *chosenFilter (0 when the provider cannot tell).
    virtual std::optional<std::string> SaveFileWithFilter(QWidget *owner, const std::string &title,
                                                          const std::string &startFolder,
                                                          const std::string &defaultName,
                                                          const std::string &filters, int *chosenFilter);
    // SaveFile whose dialog takes an existing file's name without asking.
    virtual std::optional<std::string> SaveFileReplacing(QWidget *owner, const std::string &title,
                                                         const std::string &startFolder,
                                                         const std::string &defaultName,
                                                         const std::string &filters);
};

// The installed provider, or one that cancels every dialog. Never null.
FileDialogs &CurrentFileDialogs();
// Installs a provider (not owned; nullptr for the cancelling one). Returns the previous one.
FileDialogs *SetFileDialogs(FileDialogs *dialogs);

// One filter of the classic text: its label and its patterns.
struct FileFilter
{
    std::string label;                 // "Open Video File(*.mov)"
    std::vector<std::string> patterns; // {"*.mov"}
};
// Splits the classic text into filters. A trailing label without patterns and
// empty labels or patterns are dropped.
std::vector<FileFilter> ParseFileFilters(std::string_view filters);
// The same filters in Qt's form, "Label (*.mov *.MOV);;Label (*.avi *.AVI)".
// Each pattern is also given in lower and upper case, because names on Linux
// are case-sensitive and the camera writes ".MOV". A parenthesised pattern
// list already in a label is replaced by the full one.
std::string QtFileFilters(std::string_view filters);

// Answers dialogs from a queue and records every question; installs itself
// for its lifetime. An empty queue answers "cancelled". Thread-safe.
class ScriptedFileDialogs : public FileDialogs
{
public:
    enum class Kind { Open, Save, Folder };
    struct Asked
    {
        Kind kind;
        std::string title;
        std::string startFolder;
        std::string defaultName; // Save only
        std::string filters;     // empty for Folder
        bool hadOwner;
    };

    ScriptedFileDialogs();
    ~ScriptedFileDialogs() override;
    ScriptedFileDialogs(const ScriptedFileDialogs &) = delete;
    ScriptedFileDialogs &operator=(const ScriptedFileDialogs &) = delete;

    // Queues the next answer (nullopt: the user cancels).
    void push(std::optional<std::string> answer);
    // The filter index every later save dialog reports as chosen (default 0).
    void setChosenFilter(int index);
    std::vector<Asked> asked() const;
    int pending() const;

    std::optional<std::string> OpenFile(QWidget *owner, const std::string &title,
                                        const std::string &startFolder,
                                        const std::string &filters) override;
    std::optional<std::string> SaveFile(QWidget *owner, const std::string &title,
                                        const std::string &startFolder,
                                        const std::string &defaultName,
                                        const std::string &filters) override;
    std::optional<std::string> BrowseFolder(QWidget *owner, const std::string &title,
                                            const std::string &startFolder = {}) override;
    std::optional<std::string> SaveFileWithFilter(QWidget *owner, const std::string &title,
                                                  const std::string &startFolder, const std::string &defaultName,
                                                  const std::string &filters, int *chosenFilter) override;

private:
    std::optional<std::string> answer(Asked asked);

    mutable std::mutex m_mutex; // guards m_answers, m_asked and m_chosenFilter
    std::vector<std::optional<std::string>> m_answers;
    std::vector<Asked> m_asked;
    int m_chosenFilter = 0;
    FileDialogs *m_previous;
};

} // namespace platform
