#include "widgets/CColorListBox.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace trivex {
namespace {

constexpr int kReferenceRole = Qt::UserRole;
constexpr int kColorRole = Qt::UserRole + 1;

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
        if (c.background.isValid())
            p->fillRect(option.rect, c.background);
        p->setFont(option.font);
        p->setPen(c.text);
        const QRect textRect = option.rect.adjusted(2, 0, -2, 0);
        p->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextExpandTabs,
                    index.data(Qt::DisplayRole).toString());
        if (option.state & QStyle::State_HasFocus) {
            QStyleOptionFocusRect focus;
            focus.QStyleOption::operator=(option);
            focus.backgroundColor = c.background;
            m_list->style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, p, m_list);
        }
        p->restore();
    }

private:
    CColorListBox *m_list;
};

} // namespace

CColorListBox::CColorListBox(QWidget *parent, int controlId) : QListWidget(parent), m_controlId(controlId)
{
    setItemDelegate(new EntryDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
}

int CColorListBox::addString(const QString &text)
{
    auto *item = new QListWidgetItem(text);
    item->setData(kReferenceRole, qint64(0));
    item->setData(kColorRole, 0u);
    addItem(item);
    return count() - 1;
}

void CColorListBox::setItemReference(int index, qint64 reference)
{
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
    for (int i = 0; i < count(); ++i)
        item(i)->setData(kColorRole, 0u);
    viewport()->update();
}

CColorListBox::EntryColors CColorListBox::entryColors(int index, bool selected, bool enabled) const
{
    const QPalette &pal = palette();
    const QRgb own = itemColor(index);
    EntryColors c;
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
        c.background = pal.color(QPalette::Active, QPalette::Highlight);
        c.text = pal.color(QPalette::Active, QPalette::HighlightedText);
    } else {
        c.background = pal.color(QPalette::Base);
        c.text = pal.color(QPalette::Text);
    }
    if (!enabled)
        c.text = pal.color(QPalette::Disabled, QPalette::Text);
    return c;
}

void CColorListBox::setListFont(const QFont &font)
{
    setFont(font);
    viewport()->update();
}

} // namespace trivex
