/*
 * Implements the clip list on top of QListWidget: each item keeps its reference, colour, column
 * texts and playing flag under separate user roles, so writing one never disturbs another.
 * EntryDelegate paints every row, asking the list for the row's colours through entryColors() and
 * for column geometry through columnSpans(). ListHeader paints the titles from the same spans, so
 * header and cells line up. setColumnTitles() creates or deletes the header, and placeHeader(),
 * run again on font change and resize, reserves a top viewport margin for it. setItemColor,
 * clearColors and setPlayingRow repaint the viewport themselves; setItemReference and
 * setItemColumns do not.
 */
#include "widgets/CColorListBox.h"

#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace trivex {
namespace {

// The roles start at Qt::UserRole, so they stay clear of the display text and tooltip that
// QListWidgetItem keeps in its standard roles.
constexpr int kReferenceRole = Qt::UserRole;
constexpr int kColorRole = Qt::UserRole + 1;
constexpr int kColumnsRole = Qt::UserRole + 2;
constexpr int kPlayingRole = Qt::UserRole + 3;
// columnSpans() always reserves this room before the first column, playing or not, so that columns
// line up across rows; plain-text rows add it only while they play.
constexpr int kMarkWidth = 11; // the playing mark's room left of the first column
constexpr int kColumnGap = 6;

// Widest texts the columns after the first are sized for, by title.
QString sampleText(const QString &title)
{
    // Any other title sizes its column by the title itself; the bold width of each title is
    // measured separately in columnSpans().
    if (title == QLatin1String("Recorded"))
        return QStringLiteral("00-00 00:00");
    if (title == QLatin1String("Length"))
        return QStringLiteral("00:00");
    return title;
}

// Placed by placeHeader() in the list's top viewport margin; it keeps no state of its own and
// repaints from the list's titles, spans and palette on each paint.
class ListHeader : public QWidget
{
public:
    explicit ListHeader(CColorListBox *list) : QWidget(list), m_list(list) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(rect(), m_list->palette().color(QPalette::Button));
        p.setPen(m_list->palette().color(QPalette::ButtonText));
        QFont f = m_list->font();
        f.setBold(true);
        p.setFont(f);
        const QList<QPair<int, int>> spans = m_list->columnSpans();
        const QStringList &titles = m_list->columnTitles();
        // The spans are in viewport coordinates; this maps them onto the header. For example, a
        // viewport at x 1 and a header at x 1 give x0 = 0.
        const int x0 = m_list->viewport()->x() - x();
        for (int i = 0; i < titles.size() && i < spans.size(); ++i)
            p.drawText(QRect(x0 + spans[i].first, 0, spans[i].second, height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                       p.fontMetrics().elidedText(titles[i], Qt::ElideRight, spans[i].second));
    }

private:
    CColorListBox *m_list;
};

// Draws rows itself rather than through the style: a background fill, an optional play triangle,
// then either the plain text or the column cells, then a focus frame.
class EntryDelegate : public QStyledItemDelegate
{
public:
    explicit EntryDelegate(CColorListBox *list) : QStyledItemDelegate(list), m_list(list) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!index.isValid() || index.row() < 0)
            return;
        const bool selected = option.state & QStyle::State_Selected;
        const bool enabled = option.state & QStyle::State_Enabled;
        const CColorListBox::EntryColors c = m_list->entryColors(index.row(), selected, enabled);
        p->save();
        // An invalid background leaves the area beneath unpainted.
        if (c.background.isValid())
            p->fillRect(option.rect, c.background);
        const bool playing = index.data(kPlayingRole).toBool();
        p->setFont(option.font);
        p->setPen(c.text);
        const QStringList columns = index.data(kColumnsRole).toStringList();
        if (playing) {
            // A small triangle pointing right, as on a play button.
            const QRect r = option.rect;
            // Worked example: an 18 px row gives h = max(4, 8) = 8 and top = row top + 5, with the
            // tip at left + 8, inside the 11 px of kMarkWidth.
            const int h = std::max(4, r.height() / 2 - 1);
            const int top = r.top() + (r.height() - h) / 2;
            const QPoint tri[3] = {{r.left() + 2, top}, {r.left() + 2, top + h}, {r.left() + 2 + h * 3 / 4, top + h / 2}};
            p->setBrush(c.text);
            // With no pen, the outline does not grow the triangle; the text pen is set back on the
            // next line.
            p->setPen(Qt::NoPen);
            p->drawPolygon(tri, 3);
            p->setPen(c.text);
        }
        if (columns.isEmpty()) {
            // Plain rows get 2 px padding on each side and skip the mark's room unless they play,
            // so their text does not shift when no row plays.
            const QRect textRect = option.rect.adjusted(2 + (playing ? kMarkWidth : 0), 0, -2, 0);
            p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs,
                        index.data(Qt::DisplayRole).toString());
        } else {
            const QList<QPair<int, int>> spans = m_list->columnSpans();
            for (int i = 0; i < columns.size() && i < spans.size(); ++i) {
                // The cell's x comes from the span alone, because spans and option.rect are both
                // in viewport coordinates.
                const QRect cell(spans[i].first, option.rect.top(), spans[i].second, option.rect.height());
                p->drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                            p->fontMetrics().elidedText(columns[i], i == 0 ? Qt::ElideMiddle : Qt::ElideRight,
                                                        cell.width()));
            }
        }
        // The focus frame is drawn last, over the text, and gets the row's background so the style
        // can pick a contrasting frame.
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.backgroundColor = c.background;
            m_list->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, m_list);
        }
        p->restore();
    }

    // Rows as tall as the font, so a short list still shows eight of them.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QSize hint = QStyledItemDelegate::sizeHint(option, index);
        // Only the height is replaced: a 13 px font gives 15 px rows. The header uses the same
        // font height plus 2.
        return {hint.width(), QFontMetrics(option.font).height() + 2};
    }

private:
    CColorListBox *m_list;
};

} // namespace

// Uniform item sizes are set because a row's height depends on the font alone, so the view can
// measure one row for all.
CColorListBox::CColorListBox(QWidget *parent, int controlId) : QListWidget(parent), m_controlId(controlId)
{
    setItemDelegate(new EntryDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
}

int CColorListBox::addString(const QString &text)
{
    auto *item = new QListWidgetItem(text);
    // A new entry gets reference 0 and colour 0 explicitly, the same values the getters return for
    // an entry that does not exist.
    item->setData(kReferenceRole, qint64(0));
    item->setData(kColorRole, 0u);
    addItem(item);
    return count() - 1;
}

void CColorListBox::setItemReference(int index, qint64 reference)
{
    // An index out of range is ignored, since item() then yields null. Nothing is redrawn, because
    // the reference is never drawn.
    if (QListWidgetItem *it = item(index))
        it->setData(kReferenceRole, reference);
}

qint64 CColorListBox::itemReference(int index) const
{
    const QListWidgetItem *it = item(index);
    return it ? it->data(kReferenceRole).toLongLong() : 0;
}

void CColorListBox::setItemColor(int index, QRgb color)
{
    QListWidgetItem *it = item(index);
    if (!it)
        return;
    // Stored as an unsigned integer; the value 0 is read everywhere as "no own colour".
    it->setData(kColorRole, uint(color));
    viewport()->update();
}

QRgb CColorListBox::itemColor(int index) const
{
    const QListWidgetItem *it = item(index);
    return it ? QRgb(it->data(kColorRole).toUInt()) : 0;
}

void CColorListBox::clearColors()
{
    // Only the colour role is reset; references, columns and the playing mark stay as they are.
    for (int i = 0; i < count(); ++i)
        item(i)->setData(kColorRole, 0u);
    viewport()->update();
}

CColorListBox::EntryColors CColorListBox::entryColors(int index, bool selected, bool enabled) const
{
    const QPalette &pal = palette();
    const QRgb own = itemColor(index);
    EntryColors c;
    // Worked example: own 0x00ff0000 turns opaque red; selected, the background is red and the
    // text is the inverse (0, 255, 255).
    if (own != 0) {
        // An entry's own colour: its text colour, or its background while
        // selected, with the inverse colour for the text.
        const QColor col = QColor::fromRgb(own | 0xff000000);
        if (selected) {
            c.background = col;
            c.text = QColor(255 - col.red(), 255 - col.green(), 255 - col.blue());
        } else {
            c.background = pal.color(QPalette::Base);
            c.text = col;
        }
    } else if (selected) {
        // The Active group is used even when the window is inactive, so a selection looks the same
        // with or without focus.
        c.background = pal.color(QPalette::Active, QPalette::Highlight);
        c.text = pal.color(QPalette::Active, QPalette::HighlightedText);
    } else {
        c.background = pal.color(QPalette::Base);
        c.text = pal.color(QPalette::Text);
    }
    // A disabled list changes only the text colour; the background chosen above stays.
    if (!enabled)
        c.text = pal.color(QPalette::Disabled, QPalette::Text);
    return c;
}

void CColorListBox::setListFont(const QFont &font)
{
    // placeHeader() follows because the header's height and the viewport margin depend on the
    // font's metrics.
    setFont(font);
    if (m_header)
        m_header->setFont(font);
    placeHeader();
    viewport()->update();
}

void CColorListBox::setColumnTitles(const QStringList &titles)
{
    m_titles = titles;
    // placeHeader() returns early without a header, so the margin it reserved has to be cleared
    // here.
    if (titles.isEmpty()) {
        delete m_header;
        m_header = nullptr;
        setViewportMargins(0, 0, 0, 0);
    } else if (!m_header) {
        m_header = new ListHeader(this);
        // A child created after its parent is already visible stays hidden until shown.
        m_header->show();
    }
    placeHeader();
    viewport()->update();
}

void CColorListBox::placeHeader()
{
    if (!m_header)
        return;
    // The header is as tall as a row (font height + 2) and sits inside the frame at the top of
    // contentsRect(), over the margin just reserved.
    const int h = fontMetrics().height() + 2;
    setViewportMargins(0, h, 0, 0);
    const QRect inner = contentsRect();
    m_header->setGeometry(inner.left(), inner.top(), inner.width(), h);
    m_header->update();
}

void CColorListBox::resizeEvent(QResizeEvent *e)
{
    // The base class runs first, so contentsRect() and the viewport width are current when the
    // header is placed.
    QListWidget::resizeEvent(e);
    placeHeader();
}

// Worked example: titles Name, Recorded, Length in a 300 px viewport, with widths of 72 and 47 for
// the last two: others = 131, left = 13, first = max(40, 300 − 2 − 13 − 131) = 154, which gives
// spans (13,154), (173,72) and (251,47), ending at 298.
QList<QPair<int, int>> CColorListBox::columnSpans() const
{
    QList<QPair<int, int>> spans;
    if (m_titles.isEmpty())
        return spans;
    // Wide enough for a sample value and the bold title, with pixels to
    // spare for the elision.
    QFont bold = font();
    bold.setBold(true);
    // Sample values are measured in the regular font and titles in bold, because the header draws
    // its titles bold.
    const QFontMetrics fm(font());
    QList<int> widths;
    int others = 0;
    for (int i = 1; i < m_titles.size(); ++i) {
        const int w = std::max(fm.horizontalAdvance(sampleText(m_titles[i])),
                               QFontMetrics(bold).horizontalAdvance(m_titles[i])) + 2;
        widths << w;
        others += w + kColumnGap;
    }
    const int left = 2 + kMarkWidth;
    // The first column never drops below 40 px, so in a narrow viewport the later columns run past
    // the right edge.
    const int first = std::max(40, viewport()->width() - 2 - left - others);
    spans << qMakePair(left, first);
    int x = left + first;
    for (int w : widths) {
        x += kColumnGap;
        spans << qMakePair(x, w);
        x += w;
    }
    return spans;
}

void CColorListBox::setItemColumns(int index, const QStringList &columns)
{
    // No redraw here; the row shows its new columns at its next paint.
    if (QListWidgetItem *it = item(index))
        it->setData(kColumnsRole, columns);
}

void CColorListBox::setItemToolTip(int index, const QString &text)
{
    if (QListWidgetItem *it = item(index))
        it->setToolTip(text);
}

QStringList CColorListBox::itemColumns(int index) const
{
    const QListWidgetItem *it = item(index);
    return it ? it->data(kColumnsRole).toStringList() : QStringList();
}

void CColorListBox::setPlayingRow(int index)
{
    for (int i = 0; i < count(); ++i) {
        const bool playing = i == index;
        if (item(i)->data(kPlayingRole).toBool() != playing)
            item(i)->setData(kPlayingRole, playing);
    }
    viewport()->update();
}

// Returns the first marked row, or -1 when none is marked.
int CColorListBox::playingRow() const
{
    for (int i = 0; i < count(); ++i)
        if (item(i)->data(kPlayingRole).toBool())
            return i;
    return -1;
}

} // namespace trivex
