#include "platform/Resources.h"

#include <QFile>
#include <cstdio>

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
    FILE *out = std::fopen(path.c_str(), "wbe");
    if (!out)
        return false;
    bool ok = std::fwrite(bytes->data(), 1, bytes->size(), out) == bytes->size();
    ok = (std::fclose(out) == 0) && ok;
    return ok;
}

} // namespace platform
