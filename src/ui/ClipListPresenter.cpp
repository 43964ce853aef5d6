/*
 * Builds the clip list's rows from the list model and a cache of details keyed by clip path, which
 * fills as the worker answers. ClipsToDescribe names the listed paths the cache still lacks.
 * TakeDetails stores the answers and rebuilds only the rows whose paths they cover. Forget drops a
 * path, so the next ClipsToDescribe asks for it again.
 */
#include "ui/ClipListPresenter.h"

#include "library/ClipNaming.h"
#include "telemetry/ClipLength.h"

#include <set>

namespace trivex {

QStringList ClipListPresenter::ColumnTitles()
{
    return {QStringLiteral("Clip"), QStringLiteral("Recorded"), QStringLiteral("Length"), QStringLiteral("GPS"),
            QStringLiteral("Events")};
}

// The name column is the file name, marked when the recording is protected, and the recorded
// column comes from the path and last write time; the three detail columns follow.
QStringList ClipListPresenter::columns(const library::ClipList::Entry &entry, const std::string &path) const
{
    QString name = QString::fromStdString(std::string(library::FileNameOf(path)));
    if (entry.protectedRecording)
        name += QStringLiteral(" [protected]");
    QStringList columns{name, QString::fromStdString(
                                  telemetry::RecordedText(path, entry.lastWrite, telemetry::RecordedForm::Column))};
    const auto it = m_details.find(path);
    if (it == m_details.end()) {
        // Three empty columns keep every row at five columns until the details arrive.
        columns << QString() << QString() << QString(); // still being read
    } else {
        columns << QString::fromStdString(telemetry::LengthText(it->second.lengthSeconds))
                << QString::fromStdString(telemetry::GpsText(it->second.gps)) << QString::number(it->second.events);
    }
    return columns;
}

std::vector<ClipListPresenter::Row> ClipListPresenter::Rows() const
{
    std::vector<Row> rows;
    rows.reserve(m_list.Rows().size());
    for (const library::ClipList::Entry &entry : m_list.Rows()) {
        Row row{QString::fromStdString(entry.text), entry.pathIndex, {}, {}};
        // An entry whose path index names no clip keeps empty columns and no tooltip.
        if (const std::optional<std::string> path = m_list.PathOfIndex(entry.pathIndex)) {
            row.columns = columns(entry, *path);
            row.toolTip = QString::fromStdString(*path);
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

int ClipListPresenter::RowToSelect(int selectRow, qint64 selectedReference) const
{
    const auto &rows = m_list.Rows();
    int row = selectRow;
    // The search runs only when selectRow is negative, and the first row holding the reference
    // wins.
    if (row < 0)
        for (int i = 0; i < static_cast<int>(rows.size()) && row < 0; ++i)
            if (rows[i].pathIndex == selectedReference)
                row = i;
    // An index past the end also gives -1, for example selectRow 7 with 5 rows.
    return row >= 0 && row < static_cast<int>(rows.size()) ? row : -1;
}

std::vector<std::string> ClipListPresenter::ClipsToDescribe() const
{
    std::vector<std::string> wanted;
    // seen keeps a path shown by several entries from being asked for twice.
    std::set<std::string> seen;
    for (const library::ClipList::Entry &row : m_list.Rows())
        if (const std::optional<std::string> path = m_list.PathOfIndex(row.pathIndex))
            if (!m_details.count(*path) && seen.insert(*path).second)
                wanted.push_back(*path);
    return wanted;
}

std::vector<std::pair<int, QStringList>>
ClipListPresenter::TakeDetails(const std::vector<telemetry::ClipDetailsResult> &results)
{
    // Results for clips that are no longer listed are still cached but change no row.
    std::set<std::string> fresh;
    for (const telemetry::ClipDetailsResult &r : results) {
        m_details[r.clip] = r.details;
        fresh.insert(r.clip);
    }
    std::vector<std::pair<int, QStringList>> changed;
    const auto &rows = m_list.Rows();
    // Each row whose path got fresh details is rebuilt, so a path listed twice updates both rows.
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const std::optional<std::string> path = m_list.PathOfIndex(rows[i].pathIndex);
        if (path && fresh.count(*path))
            changed.emplace_back(i, columns(rows[i], *path));
    }
    return changed;
}

} // namespace trivex
