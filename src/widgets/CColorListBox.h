// The clip list: a list whose entries may each carry a text colour. The
// colour is kept apart from the entry's reference value (the clip list's
// index into its path table), so marking an entry never touches its path.
// An entry may also carry columns (drawn under a header row of titles
// instead of its text) and a mark as the entry that plays.
#pragma once

#include <QListWidget>
#include <QRgb>

namespace trivex {

class CColorListBox : public QListWidget
{
    Q_OBJECT
public:
    explicit CColorListBox(QWidget *parent = nullptr, int controlId = 1014);

    int controlId() const { return m_controlId; }

    // Appends an entry and returns its index.
    int addString(const QString &text);
    // The entry's reference value (what the list box calls its item data).
    void setItemReference(int index, qint64 reference);
    qint64 itemReference(int index) const; // 0 when the entry does not exist
    // The entry's text colour; 0 restores the default look. Redraws at once.
    void setItemColor(int index, QRgb color);
    QRgb itemColor(int index) const; // 0 when none or no such entry
    // Removes every entry's colour (references stay as they are).
    void clearColors();

    // Colours an entry is drawn with: text and background, for its state.
    struct EntryColors
    {
        QColor text;
        QColor background; // invalid: nothing filled
    };
    EntryColors entryColors(int index, bool selected, bool enabled) const;

    // Attaches the font used for drawing entries.
    void setListFont(const QFont &font);

    // Column titles shown in a header row above the entries; the first
    // column takes the width the others leave. Empty: no header, no columns.
    void setColumnTitles(const QStringList &titles);
    const QStringList &columnTitles() const { return m_titles; }
    // An entry's column texts (one per title); drawn instead of its text.
    void setItemColumns(int index, const QStringList &columns);
    QStringList itemColumns(int index) const;
    // What shows when the pointer rests on an entry (a name cut to fit, whole).
    void setItemToolTip(int index, const QString &text);
    // Left edge and width of each column in the viewport, for the current font and width.
    QList<QPair<int, int>> columnSpans() const;
    // The entry that plays (-1: none): drawn with a mark before it.
    void setPlayingRow(int index);
    int playingRow() const;

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    void placeHeader();

    int m_controlId;
    QStringList m_titles;
    QWidget *m_header = nullptr;
};

} // namespace trivex
