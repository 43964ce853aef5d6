/*
 * Routes every message box through one installed provider, falling back to standard error with the
 * default answer. The provider pointer and the default caption are process-wide, and the caption
 * is guarded by a mutex. CapturingMessageBoxes installs itself on construction and puts back the
 * previous provider on destruction.
 */
#include "platform/MessageBox.h"

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

// Atomic so that MessageBox on any thread can read it while another thread swaps providers; the
// pointee is not owned.
std::atomic<MessageBoxProvider *> g_provider{nullptr};
std::mutex g_captionMutex;
std::string g_caption = "Trivex viewer";

// The low four bits select the buttons; a yes/no box answers Yes, and every other set, OK/Cancel
// included, answers OK.
int defaultAnswer(unsigned type)
{
    switch (type & 0xF) {
    case MB_YESNO:
        return IDYES;
    default:
        return IDOK;
    }
}

} // namespace

MessageBoxProvider *SetMessageBoxProvider(MessageBoxProvider *provider)
{
    return g_provider.exchange(provider);
}

void SetDefaultMessageBoxCaption(const std::string &caption)
{
    std::lock_guard lock(g_captionMutex);
    g_caption = caption;
}

std::string DefaultMessageBoxCaption()
{
    std::lock_guard lock(g_captionMutex);
    return g_caption;
}

int MessageBox(const std::string &text, const std::string &caption, unsigned type)
{
    // The default caption is copied under its mutex, so a concurrent SetDefaultMessageBoxCaption
    // cannot change it mid-call.
    std::string title = caption.empty() ? DefaultMessageBoxCaption() : caption;
    if (MessageBoxProvider *p = g_provider.load())
        return p->show(text, title, type);
    std::fprintf(stderr, "[%s] %s\n", title.c_str(), text.c_str());
    return defaultAnswer(type);
}

CapturingMessageBoxes::CapturingMessageBoxes(int answer) : m_answer(answer)
{
    // The destructor restores this pointer, so nested captures must end in reverse order of
    // creation.
    m_previous = SetMessageBoxProvider(this);
}

CapturingMessageBoxes::~CapturingMessageBoxes()
{
    SetMessageBoxProvider(m_previous);
}

// Every box gets the same answer until setAnswer changes it.
int CapturingMessageBoxes::show(const std::string &text, const std::string &caption, unsigned type)
{
    std::lock_guard lock(m_mutex);
    m_shown.push_back({text, caption, type});
    return m_answer;
}

std::vector<CapturingMessageBoxes::Shown> CapturingMessageBoxes::shown() const
{
    std::lock_guard lock(m_mutex);
    return m_shown;
}

void CapturingMessageBoxes::setAnswer(int answer)
{
    std::lock_guard lock(m_mutex);
    m_answer = answer;
}

void CapturingMessageBoxes::clear()
{
    std::lock_guard lock(m_mutex);
    m_shown.clear();
}

} // namespace platform
