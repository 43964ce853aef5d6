// Sets (or, with a null value, removes) an environment variable for one
// scope, and puts back what was there before.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <string>

class ScopedEnv
{
public:
    ScopedEnv(const char *name, const char *value) : m_name(name)
    {
        const char *old = std::getenv(name);
        m_had = old != nullptr;
        if (old)
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ScopedEnv(const char *name, std::nullptr_t) : ScopedEnv(name, static_cast<const char *>(nullptr)) {}
    ScopedEnv(const char *name, const std::string *value) : ScopedEnv(name, value ? value->c_str() : nullptr) {}
    ~ScopedEnv()
    {
        if (m_had)
            ::setenv(m_name.c_str(), m_old.c_str(), 1);
        else
            ::unsetenv(m_name.c_str());
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string m_name, m_old;
    bool m_had = false;
};
