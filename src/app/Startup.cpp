/*
 * Start-up helpers over Qt and POSIX. They resolve the Documents and temporary folders and the
 * working folders under them, create folders, and copy an embedded Qt resource into a file. They
 * also map the locale environment to a numeric language id and write trace lines to stderr when
 * TRIVEX_TRACE is set.
 */
#include "app/Startup.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

namespace trivex {

std::string userDocumentsFolder()
{
    QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // With no Documents location, the home folder is used.
    if (docs.isEmpty())
        docs = QDir::homePath();
    return QDir::cleanPath(docs).toStdString();
}

std::string userTempFolder()
{
    return QDir::cleanPath(QDir::tempPath()).toStdString();
}

std::string documentsWorkingFolder(const std::string &documents)
{
    return documents + "/Trivex Orla Mk7";
}

std::string tempWorkingFolder(const std::string &temp)
{
    return temp + "/Trivex";
}

void ensureFolder(const std::string &path)
{
    // The result of mkpath is not checked.
    QDir().mkpath(QString::fromStdString(path));
}

bool fileExists(const std::string &path)
{
    struct stat st;
    // Any existing entry counts, a folder included; a stat failure for any reason reads as absent.
    return ::stat(path.c_str(), &st) == 0;
}

bool extractResource(const char *type, int number, const std::string &path)
{
    // Resources are looked up as :/trivex/<type>/<number>, e.g. :/trivex/STRING/286.
    QFile res(QStringLiteral(":/trivex/%1/%2").arg(QLatin1String(type)).arg(number));
    if (!res.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = res.readAll();
    QFile out(QString::fromStdString(path));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write returns false and leaves the partly written file in place.
    return out.write(bytes) == bytes.size();
}

uint16_t languageIdFromLocale(const std::string &locale)
{
    // Primary language and region of "ll_CC.codeset@modifier".
    const std::string name = locale.substr(0, locale.find_first_of(".@"));
    struct Entry
    {
        const char *name;
        uint16_t id;
    };
    static const Entry table[] = {
        {"ja_JP", 0x0411}, {"ja", 0x0411},    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"de_DE", 0x0407},
        {"fr_FR", 0x040C}, {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"ko_KR", 0x0412}, {"it_IT", 0x0410},
        {"es_ES", 0x0C0A},
    };
    // The match is exact and case-sensitive on the part before '.' or '@': "ja_JP.UTF-8" becomes
    // "ja_JP". A bare "ja" also matches, but "en" or "de_AT" fall back to 0x0409.
    for (const Entry &e : table)
        if (name == e.name)
            return e.id;
    return 0x0409;
}

uint16_t systemDefaultLanguageId()
{
    // The first non-empty variable decides, even when its locale is not in the table.
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char *v = std::getenv(var);
        if (v && *v)
            return languageIdFromLocale(v);
    }
    return 0x0409;
}

void trace(const std::string &line)
{
    // The environment is read once, on the first call; setting TRIVEX_TRACE later has no effect.
    static const bool enabled = std::getenv("TRIVEX_TRACE") != nullptr;
    if (enabled)
        std::fprintf(stderr, "%s\n", line.c_str());
}

} // namespace trivex
