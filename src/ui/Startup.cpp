/*
 * Builds the two working-folder paths, creates a folder with its parents, and tests whether a path
 * exists.
 */
#include "ui/Startup.h"

#include <QDir>

#include <sys/stat.h>

namespace trivex {

std::string documentsWorkingFolder(const std::string &documents)
{
    return documents + "/Trivex Orla Mk7";
}

std::string tempWorkingFolder(const std::string &temp)
{
    // "/tmp/" and "/tmp" both give "/tmp/Trivex".
    if (!temp.empty() && temp.back() == '/')
        return temp + "Trivex";
    return temp + "/Trivex";
}

void ensureFolder(const std::string &path)
{
    QDir().mkpath(QString::fromStdString(path));
}

bool fileExists(const std::string &path)
{
    // stat follows links and succeeds for folders too, so any existing entry counts.
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace trivex
