// A private folder for one test, with the XDG folders pointed into it.
#pragma once

#include "ScopedEnv.h"
#include "ScratchFolder.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TempHome
{
public:
    // m_root is taken from m_scratch, which works because m_scratch is declared first and members
    // are built in declaration order.
    TempHome() : m_scratch("tvxp", "/tmp"), m_root(m_scratch.path())
    {
        std::filesystem::create_directories(m_root + "/config");
        std::filesystem::create_directories(m_root + "/data");
        std::filesystem::create_directories(m_root + "/home");
        std::filesystem::create_directory(m_root + "/run");
        // The runtime folder is owner-only, 0700, as the window link tests expect it.
        std::filesystem::permissions(m_root + "/run", std::filesystem::perms::owner_all);
        // Each variable is set through a ScopedEnv kept in m_env until the destructor clears it.
        for (const auto &[var, folder] : {std::pair{"XDG_CONFIG_HOME", "/config"}, std::pair{"XDG_DATA_HOME", "/data"},
                                          std::pair{"XDG_RUNTIME_DIR", "/run"}, std::pair{"HOME", "/home"}})
            m_env.push_back(std::make_unique<ScopedEnv>(var, (m_root + folder).c_str()));
    }
    ~TempHome()
    {
        m_env.clear(); // the old values back; the folder goes with m_scratch
    }
    const std::string &root() const { return m_root; }
    // Joins with a slash and nothing more; rel is not checked or normalised.
    std::string path(const std::string &rel) const { return m_root + "/" + rel; }

private:
    testsupport::ScratchFolder m_scratch;
    std::string m_root;
    std::vector<std::unique_ptr<ScopedEnv>> m_env;
};
