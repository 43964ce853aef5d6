/*
 * Holds the process-wide dialog provider and the filter-text helpers. CurrentFileDialogs reads an
 * atomic pointer and, when it is null, falls back to a static provider that cancels everything.
 * SetFileDialogs swaps the pointer and returns the old one, which ScriptedFileDialogs keeps so
 * that its destructor can restore it; scripted providers must therefore be destroyed in reverse
 * order of creation. ParseFileFilters splits the classic "label|patterns|" text, and QtFileFilters
 * rebuilds the result in Qt's ";;"-joined form.
 */
#include "platform/FileDialogs.h"

#include <algorithm>
#include <atomic>
#include <cctype>

namespace platform {
namespace {

// Fallback provider: every dialog answers as if the user cancelled, so callers never need a null
// check.
class CancellingFileDialogs : public FileDialogs
{
public:
    std::optional<std::string> OpenFile(QWidget *, const std::string &, const std::string &,
                                        const std::string &) override
    {
        return std::nullopt;
    }
    std::optional<std::string> SaveFile(QWidget *, const std::string &, const std::string &,
                                        const std::string &, const std::string &) override
    {
        return std::nullopt;
    }
    std::optional<std::string> BrowseFolder(QWidget *, const std::string &, const std::string &) override
    {
        return std::nullopt;
    }
};

CancellingFileDialogs g_cancelling;
// Null means no provider is installed; the atomic lets installing and looking up happen on
// different threads.
std::atomic<FileDialogs *> g_current{nullptr};

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

// Maps each byte through convert (tolower or toupper); the unsigned char cast keeps bytes above
// 127 from becoming negative arguments.
std::string withCase(std::string_view text, int (*convert)(int))
{
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(convert(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

FileDialogs &CurrentFileDialogs()
{
    FileDialogs *current = g_current.load();
    return current ? *current : g_cancelling;
}

FileDialogs *SetFileDialogs(FileDialogs *dialogs)
{
    // Returns the old pointer so the caller can restore it; nothing is owned or deleted here.
    return g_current.exchange(dialogs);
}

std::vector<FileFilter> ParseFileFilters(std::string_view filters)
{
    std::vector<std::string_view> fields;
    // Splits on every '|'. A trailing '|' empties the view and ends the loop, so it adds no empty
    // last field. Example: "A|*.a|B|*.b|" gives the fields A, *.a, B, *.b.
    while (!filters.empty()) {
        size_t bar = filters.find('|');
        fields.push_back(filters.substr(0, bar));
        if (bar == std::string_view::npos)
            break;
        filters.remove_prefix(bar + 1);
    }
    std::vector<FileFilter> out;
    // Fields are taken as label/pattern pairs, so an odd last field (a label with no patterns) is
    // never paired and is dropped.
    for (size_t i = 0; i + 1 < fields.size(); i += 2) {
        FileFilter filter;
        filter.label = std::string(trimmed(fields[i]));
        std::string_view patterns = fields[i + 1];
        while (!patterns.empty()) {
            size_t semi = patterns.find(';');
            std::string_view one = trimmed(patterns.substr(0, semi));
            if (!one.empty())
                filter.patterns.emplace_back(one);
            if (semi == std::string_view::npos)
                break;
            patterns.remove_prefix(semi + 1);
        }
        // A pair whose label is blank, or whose patterns all trim to empty, is dropped rather than
        // shown as an empty entry.
        if (!filter.label.empty() && !filter.patterns.empty())
            out.push_back(std::move(filter));
    }
    return out;
}

std::string QtFileFilters(std::string_view filters)
{
    std::string out;
    for (const FileFilter &filter : ParseFileFilters(filters)) {
        // Qt reads the patterns from the label's last parentheses, so the
        // label keeps none of its own.
        std::string_view label = filter.label;
        // Example: "Open Video File(*.mov)" becomes "Open Video File". A label that is only
        // "(*.mov)" trims to empty, and the check below then restores it whole.
        if (!label.empty() && label.back() == ')') {
            size_t open = label.rfind('(');
            if (open != std::string_view::npos)
                label = trimmed(label.substr(0, open));
        }
        if (label.empty())
            label = filter.label;
        std::vector<std::string> patterns;
        for (const std::string &pattern : filter.patterns) {
            // Each pattern is offered as given, in lower case and in upper case, skipping
            // duplicates across the whole filter. So "*.mov" yields "*.mov *.MOV", and a later
            // "*.MOV" adds nothing.
            for (std::string variant : {pattern, withCase(pattern, ::tolower), withCase(pattern, ::toupper)}) {
                if (std::find(patterns.begin(), patterns.end(), variant) == patterns.end())
                    patterns.push_back(std::move(variant));
            }
        }
        if (!out.empty())
            out += ";;";
        // For the header's sample this builds "Open Video File (*.mov *.MOV);;Open Video File
        // (*.avi *.AVI)".
        out += std::string(label) + " (";
        for (size_t i = 0; i < patterns.size(); ++i)
            out += (i ? " " : "") + patterns[i];
        out += ")";
    }
    return out;
}

std::optional<std::string> FileDialogs::SaveFileWithFilter(QWidget *owner, const std::string &title,
                                                           const std::string &startFolder,
                                                           const std::string &defaultName,
                                                           const std::string &filters, int *chosenFilter)
{
    // The base provider cannot tell which filter was chosen, so it reports 0 before delegating to
    // SaveFile.
    if (chosenFilter)
        *chosenFilter = 0;
    return SaveFile(owner, title, startFolder, defaultName, filters);
}

std::optional<std::string> FileDialogs::SaveFileReplacing(QWidget *owner, const std::string &title,
                                                          const std::string &startFolder,
                                                          const std::string &defaultName,
                                                          const std::string &filters)
{
    // A provider that does not override this falls back to SaveFile, whose dialog still asks
    // before overwriting.
    return SaveFile(owner, title, startFolder, defaultName, filters);
}

ScriptedFileDialogs::ScriptedFileDialogs()
{
    // Installs itself at construction and remembers the replaced provider for the destructor.
    m_previous = SetFileDialogs(this);
}

ScriptedFileDialogs::~ScriptedFileDialogs()
{
    SetFileDialogs(m_previous);
}

void ScriptedFileDialogs::push(std::optional<std::string> answer)
{
    std::lock_guard lock(m_mutex);
    m_answers.push_back(std::move(answer));
}

void ScriptedFileDialogs::setChosenFilter(int index)
{
    std::lock_guard lock(m_mutex);
    m_chosenFilter = index;
}

std::optional<std::string> ScriptedFileDialogs::SaveFileWithFilter(QWidget *owner, const std::string &title,
                                                                   const std::string &startFolder,
                                                                   const std::string &defaultName,
                                                                   const std::string &filters, int *chosenFilter)
{
    // The index is copied under the lock, and SaveFile then records the question and pops an
    // answer. The filter is reported even when the answer is a cancel.
    if (chosenFilter) {
        std::lock_guard lock(m_mutex);
        *chosenFilter = m_chosenFilter;
    }
    return SaveFile(owner, title, startFolder, defaultName, filters);
}

std::vector<ScriptedFileDialogs::Asked> ScriptedFileDialogs::asked() const
{
    std::lock_guard lock(m_mutex);
    return m_asked;
}

int ScriptedFileDialogs::pending() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_answers.size());
}

std::optional<std::string> ScriptedFileDialogs::OpenFile(QWidget *owner, const std::string &title,
                                                         const std::string &startFolder,
                                                         const std::string &filters)
{
    // Only whether an owner was given is recorded, not the widget pointer.
    return answer({Kind::Open, title, startFolder, {}, filters, owner != nullptr});
}

std::optional<std::string> ScriptedFileDialogs::SaveFile(QWidget *owner, const std::string &title,
                                                         const std::string &startFolder,
                                                         const std::string &defaultName,
                                                         const std::string &filters)
{
    return answer({Kind::Save, title, startFolder, defaultName, filters, owner != nullptr});
}

std::optional<std::string> ScriptedFileDialogs::BrowseFolder(QWidget *owner, const std::string &title,
                                                             const std::string &startFolder)
{
    return answer({Kind::Folder, title, startFolder, {}, {}, owner != nullptr});
}

// Each call is recorded first, even when the queue is empty and the answer is a cancel, so tests
// can check questions that got no scripted answer. Answers leave in push order.
std::optional<std::string> ScriptedFileDialogs::answer(Asked asked)
{
    std::lock_guard lock(m_mutex);
    m_asked.push_back(std::move(asked));
    if (m_answers.empty())
        return std::nullopt;
    std::optional<std::string> next = std::move(m_answers.front());
    m_answers.erase(m_answers.begin());
    return next;
}

} // namespace platform
