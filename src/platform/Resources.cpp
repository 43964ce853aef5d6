/*
 * Reads files built into the program from Qt's resource system and copies them out; type "VIDEO"
 * with number 283, for example, opens ":/trivex/VIDEO/283".
 */
#include "platform/Resources.h"
#include "platform/SafeFile.h"

#include <QFile>

namespace platform {

std::optional<std::string> LoadResource(const std::string &type, int number)
{
    QFile file(QString::fromStdString(":/trivex/" + type + "/" + std::to_string(number)));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

bool ExtractResource(const std::string &type, int number, const std::string &path)
{
    auto bytes = LoadResource(type, number);
    if (!bytes)
        return false;
    // The 0600 mode and the one-step replace come from WriteFileAtomic.
    return WriteFileAtomic(path, *bytes, 0600);
}

} // namespace platform
