// Message boxes behind one interface. Programs install the windowed provider
// (MessageBoxQt.h, library trivex_platform_gui); tests install a
// CapturingMessageBoxes and read what would have been shown. Without any
// provider the text goes to standard error and the answer is the default button.
// Texts are UTF-8.
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Buttons and icons (the classic flag values).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

class MessageBoxProvider
{
public:
    virtual ~MessageBoxProvider() = default;
    // Shows the box and returns the answer. May be called from any thread.
    virtual int show(const std::string &text, const std::string &caption, unsigned type) = 0;
};

// Installs a provider (not owned; nullptr for the fallback). Returns the previous one.
MessageBoxProvider *SetMessageBoxProvider(MessageBoxProvider *provider);

// Shows a box through the installed provider. An empty caption means the
// program's default caption (see SetDefaultMessageBoxCaption).
int MessageBox(const std::string &text, const std::string &caption = {}, unsigned type = MB_OK);
void SetDefaultMessageBoxCaption(const std::string &caption);
std::string DefaultMessageBoxCaption();

// Records every box instead of showing it; installs itself for its lifetime.
class CapturingMessageBoxes : public MessageBoxProvider
{
public:
    struct Shown
    {
        std::string text;
        std::string caption;
        unsigned type;
    };
    explicit CapturingMessageBoxes(int answer = IDOK);
    ~CapturingMessageBoxes() override;
    int show(const std::string &text, const std::string &caption, unsigned type) override;
    std::vector<Shown> shown() const;
    void setAnswer(int answer);
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<Shown> m_shown;
    int m_answer;
    MessageBoxProvider *m_previous;
};

} // namespace platform
