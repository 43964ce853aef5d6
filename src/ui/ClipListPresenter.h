// What the main window's clip list shows of the listed clips: a row for each
// entry of the list model (library::ClipList) with its columns (clip,
// recorded, length, GPS, events) and tooltip, which row to select after the
// list changed, and which clips still wait for their details (length, GPS,
// events), which telemetry::ClipDetailsWorker reads off the window's thread.
// Plain: the window fills the list widget from the rows and hands the
// worker's answers back here. User-interface thread only.
#pragma once

#include "library/ClipList.h"
#include "telemetry/ClipDetails.h"

#include <QString>
#include <QStringList>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace trivex {

class ClipListPresenter
{
public:
    struct Row
    {
        QString text;        // the entry's text
        qint64 reference;    // the entry's path index in the list model
        QStringList columns; // empty when the path index names no clip
        QString toolTip;     // the clip's path
    };

    // `list` outlives the presenter (both are the window's).
    explicit ClipListPresenter(const library::ClipList &list) : m_list(list) {}

    static QStringList ColumnTitles();

    // Every entry of the list model, in its order.
    std::vector<Row> Rows() const;
    // The row to select after the list changed: `selectRow` when it is one
    // (>= 0), else the row of the clip selected before (its reference; -1:
    // none); -1 when neither is a row now.
    int RowToSelect(int selectRow, qint64 selectedReference) const;

    // The listed clips whose details were not read yet, in list order (the
    // rows in view fill first), each once; empty when none waits.
    std::vector<std::string> ClipsToDescribe() const;
    // Keeps the worker's details; returns the rows whose columns changed,
    // with their new columns.
    std::vector<std::pair<int, QStringList>> TakeDetails(const std::vector<telemetry::ClipDetailsResult> &results);
    // A clip that left its place (moved to the trash): read again if it is
    // listed again.
    void Forget(const std::string &clip) { m_details.erase(clip); }

private:
    QStringList columns(const library::ClipList::Entry &entry, const std::string &path) const;

    const library::ClipList &m_list;
    std::unordered_map<std::string, telemetry::ClipDetails> m_details; // by clip path
};

} // namespace trivex
