// A private folder for one test, with the XDG folders pointed into it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class TempHome
{
public:
    TempHome()
    {
        char tmpl[] = "/tmp/tvxp.XXXXXX";
        m_root = ::mkdtemp(tmpl);
        for (const char *var : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR", "HOME"}) {
            const char *old = std::getenv(var);
            m_saved.emplace_back(var, old ? std::optional<std::string>(old) : std::nullopt);
        }
        std::filesystem::create_directories(m_root + "/config");
        std::filesystem::create_directories(m_root + "/data");
        std::filesystem::create_directories(m_root + "/home");
        std::filesystem::create_directory(m_root + "/run");
        std::filesystem::permissions(m_root + "/run", std::filesystem::perms::owner_all);
        ::setenv("XDG_CONFIG_HOME", (m_root + "/config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (m_root + "/run").c_str(), 1);
        ::setenv("HOME", (m_root + "/home").c_str(), 1);
    }
    ~TempHome()
    {
        for (auto &[var, value] : m_saved) {
            if (value)
                ::setenv(var.c_str(), value->c_str(), 1);
            else
                ::unsetenv(var.c_str());
        }
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    const std::string &root() const { return m_root; }
    std::string path(const std::string &rel) const { return m_root + "/" + rel; }

private:
    std::string m_root;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};
