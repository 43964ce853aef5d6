// The skinned controls in a window: bitmap button images, hover and
// transparency; the slider's click-to-position, painting and its two
// notifications; list entry colours kept apart from their references; the
// font mapping; the resize frame's grips, minimum size and pass-through.
#include "widgets/CButtonST.h"
#include "widgets/CColorListBox.h"
#include "widgets/CNiceSliderCtrl.h"
#include "widgets/COptmizeFont.h"
#include "widgets/CResizeWnd.h"
#include "widgets/SkinImages.h"

#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace trivex;

namespace {

// A parent that paints itself in one colour, like the skin under a button.
class SolidParent : public QWidget
{
public:
    explicit SolidParent(QColor c) : m_color(c) { resize(200, 100); }

protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

QRgb rgb(const QImage &img, int x, int y)
{
    return img.pixel(x, y) | 0xff000000;
}

// The first pixel (in reading order) of the image whose colour is `key`.
QPoint findPixel(const QImage &img, QRgb key)
{
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (rgb(img, x, y) == key)
                return {x, y};
    return {-1, -1};
}

QPoint findOpaque(const QImage &keyed)
{
    for (int y = keyed.height() / 2; y < keyed.height(); ++y)
        for (int x = 0; x < keyed.width(); ++x)
            if (qAlpha(keyed.pixel(x, y)) == 255)
                return {x, y};
    return {-1, -1};
}

using Hits = QList<QList<QVariant>>;

} // namespace

class ControlsTest : public QObject
{
    Q_OBJECT
private slots:
    void buttonDrawsImagesOverTheParent()
    {
        // The parent is painted one solid red, so any pixel the button leaves unpainted shows
        // exactly qRgb(200, 30, 30) in a grab of the parent.
        SolidParent parent(QColor(200, 30, 30));
        CButtonST button(&parent, 1005);
        // The first pair is the mouse-over image (237) and the second the normal image (236), both
        // keyed on the skin's transparent colour; a true result means the images were accepted.
        QVERIFY(button.setBitmaps(237, skin::kTransparentColor, 236, skin::kTransparentColor));
        button.drawBorder(false, true);
        button.drawTransparent(false);
        button.setGeometry(10, 10, 101, 42);
        parent.show();
        // Grabbing before the window is exposed would not reflect real painting, so every grab
        // below waits for this.
        QVERIFY(QTest::qWaitForWindowExposed(&parent));

        const QImage normal = skin::bitmap(236), over = skin::bitmap(237);
        // keyAt is a pixel that the normal bitmap fills with the key colour, and ink is a pixel
        // that stays opaque after keying; both must exist or the two comparisons below would prove
        // nothing.
        const QPoint keyAt = findPixel(normal, skin::kTransparentColor);
        const QPoint ink = findOpaque(skin::keyedOut(normal, skin::kTransparentColor));
        QVERIFY(keyAt.x() >= 0 && ink.x() >= 0);

        // Grabbing exactly the button's rectangle makes shot coordinates equal image coordinates,
        // which holds only while the image is drawn unscaled from the button's top-left corner.
        QImage shot = parent.grab(button.geometry()).toImage();
        QCOMPARE(rgb(shot, keyAt.x(), keyAt.y()), qRgb(200, 30, 30)); // the skin shows through
        QCOMPARE(rgb(shot, ink.x(), ink.y()), rgb(normal, ink.x(), ink.y()));

        // Mouse over: the other image; leaving: back to normal.
        QTest::mouseMove(&button, QPoint(50, 20));
        // Hover arrives through window-system events, so the state is polled rather than checked
        // at once.
        QTRY_VERIFY(button.isMouseOver());
        // (50, 21) lies near the middle of the 101 x 42 button, inside the drawn image.
        const QPoint centre(50, 21);
        shot = parent.grab(button.geometry()).toImage();
        QCOMPARE(rgb(shot, centre.x(), centre.y()), rgb(over, centre.x(), centre.y()));
        // A Leave sent synchronously clears hover at once, and the current image returns to the
        // keyed normal bitmap.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        QVERIFY(!button.isMouseOver());
        QCOMPARE(button.currentImage(), skin::keyedOut(normal, skin::kTransparentColor));

        // A background handed over from the owner's back buffer is drawn under the image.
        QImage buffer(parent.size(), QImage::Format_RGB32);
        buffer.fill(QColor(20, 180, 40));
        button.setParentBackground(buffer);
        shot = parent.grab(button.geometry()).toImage();
        QCOMPARE(rgb(shot, keyAt.x(), keyAt.y()), qRgb(20, 180, 40));
        // Moving the button drops it: the parent shows through again.
        button.move(12, 10);
        shot = parent.grab(button.geometry()).toImage();
        QCOMPARE(rgb(shot, keyAt.x(), keyAt.y()), qRgb(200, 30, 30));
    }

    // An owner that gives its buttons their background while it paints must
    // not be made to paint again and again.
    void backgroundFromTheOwnersPaintSettles()
    {
        // Owner hands its buffer to the button from inside paintEvent; if that call scheduled
        // another paint of the owner, paints would keep climbing during the wait below.
        struct Owner : QWidget
        {
            CButtonST *button = nullptr;
            int paints = 0;
            void paintEvent(QPaintEvent *) override
            {
                ++paints;
                QImage buffer(size(), QImage::Format_RGB32);
                buffer.fill(QColor(40, 40, 90));
                QPainter(this).drawImage(0, 0, buffer);
                if (button)
                    button->setParentBackground(buffer);
            }
        } owner;
        owner.resize(200, 100);
        CButtonST b(&owner, 1007);
        b.setBitmaps(235, skin::kTransparentColor, 234);
        b.setGeometry(20, 20, 101, 42);
        owner.button = &b;
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        // After 300 ms of idle event processing, fewer than six paints means painting has settled;
        // the actual count is printed on failure.
        QTest::qWait(300);
        QVERIFY2(owner.paints < 6, qPrintable(QString::number(owner.paints)));
    }

    void buttonBitmapPairsAndTooltips()
    {
        // A parentless, unshown button is enough here, because only its state and images are read.
        CButtonST b;
        // One image serves both states.
        QVERIFY(b.setBitmaps(220));
        const QImage only = b.currentImage();
        // Local, scene and global positions are all (5, 5), which is inside the button's default
        // size.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&b, &enter);
        QVERIFY(b.isMouseOver());
        QCOMPARE(b.currentImage(), only);
        // A missing bitmap keeps the old pair.
        QVERIFY(!b.setBitmaps(184, skin::kTransparentColor, 236));
        QCOMPARE(b.overBitmap(), 220);
        QVERIFY(b.setBitmaps(222, skin::kTransparentColor, 221));
        QCOMPARE(b.overBitmap(), 222);
        QCOMPARE(b.normalBitmap(), 221);
        // The button is still hovered from the enter event above, so the current image is the
        // keyed mouse-over bitmap 222.
        QCOMPARE(b.currentImage(), skin::keyedOut(skin::bitmap(222), skin::kTransparentColor));
        // A disabled button shows its normal image.
        b.setEnabled(false);
        QVERIFY(!b.isMouseOver());
        QCOMPARE(b.currentImage(), skin::keyedOut(skin::bitmap(221), skin::kTransparentColor));

        // With true the text becomes the widget tooltip; with false the widget tooltip is cleared
        // while tooltipText still keeps the string.
        b.setTooltipText(QStringLiteral("Stop"), true);
        QCOMPARE(b.toolTip(), QStringLiteral("Stop"));
        b.setTooltipText(QStringLiteral("Stop"), false);
        QVERIFY(b.toolTip().isEmpty());
        QCOMPARE(b.tooltipText(), QStringLiteral("Stop"));
    }

    void buttonClickReachesTheOwner()
    {
        SolidParent parent(Qt::black);
        CButtonST b(&parent, 1006);
        b.setBitmaps(239, skin::kTransparentColor, 238);
        b.setGeometry(0, 0, 101, 42);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QSignalSpy clicked(&b, &QAbstractButton::clicked);
        // (50, 20) lies inside the 101 x 42 geometry, and exactly one clicked signal must result.
        QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(50, 20));
        QCOMPARE(clicked.count(), 1);
    }

    void sliderClickToPositionAndNotifications()
    {
        QWidget parent;
        CNiceSliderCtrl slider(&parent);
        // A 100-pixel-wide slider with range 0 to 100 maps x almost one to one onto values, so a
        // press at x = 50 gives 50.
        slider.setGeometry(0, 0, 100, 8);
        slider.setRange(0, 100);
        slider.setFillMaximum(100);
        parent.show();
        QVERIFY(QTest::qWaitForWindowExposed(&parent));
        QSignalSpy spy(&slider, &CNiceSliderCtrl::hScroll);
        QList<std::pair<platform::WPARAM, platform::LPARAM>> posted;
        // The registered callback records only WM_HSCROLL messages that reach this window handle,
        // and returns 0 for every message.
        const platform::HWND owner =
            platform::RegisterWindow([&](platform::UINT msg, platform::WPARAM w, platform::LPARAM l) {
                if (msg == CNiceSliderCtrl::WM_HSCROLL)
                    posted.append({w, l});
                return platform::LRESULT(0);
            });
        slider.setNotifyWindow(owner);

        // The value changes during the press itself, but hScroll is queued, so the spy is still
        // empty right after the press and receives the signal only once events are processed.
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(50, 4));
        QCOMPARE(slider.value(), 50);
        QCOMPARE(spy.count(), 0); // posted, not sent
        QTRY_COMPARE(spy.count(), 1);
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(50, 4));
        QTRY_COMPARE(spy.count(), 2);
        // Each hScroll carries the scroll code first and the position second: a track code on the
        // press and a position code on the release.
        QCOMPARE(spy.at(0), (QList<QVariant>{CNiceSliderCtrl::SB_THUMBTRACK, 50}));
        QCOMPARE(spy.at(1), (QList<QVariant>{CNiceSliderCtrl::SB_THUMBPOSITION, 50}));
        // The same two as window messages: code in the low word, position in the high word.
        QTRY_COMPARE(posted.size(), 2);
        // The first message packs code 5 with position 50 as 5 | (50 << 16) = 3276805, the second
        // uses code 4; they arrive in the same order as the two signals.
        QCOMPARE(posted.at(0), (std::pair<platform::WPARAM, platform::LPARAM>{5 | (50 << 16), 1001}));
        QCOMPARE(posted.at(1), (std::pair<platform::WPARAM, platform::LPARAM>{4 | (50 << 16), 1001}));
        slider.setNotifyWindow(0);
        platform::UnregisterWindow(owner);

        // Press and release where it already is: nothing.
        spy.clear();
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(50, 4));
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(50, 4));
        QTest::qWait(50);
        QCOMPARE(spy.count(), 0);

        // A drag tracks every change and ends with one position, even when
        // released far outside.
        QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(10, 4));
        QTest::mouseMove(&slider, QPoint(80, 4));
        QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(5000, 4));
        QTRY_COMPARE(spy.count(), 4);
        QCOMPARE(spy.at(0).at(1).toInt(), 10);
        QCOMPARE(spy.at(1).at(1).toInt(), 80);
        QCOMPARE(spy.at(2), (QList<QVariant>{CNiceSliderCtrl::SB_THUMBTRACK, 100}));
        QCOMPARE(spy.at(3), (QList<QVariant>{CNiceSliderCtrl::SB_THUMBPOSITION, 100}));
        // Releasing the button ends the drag even though the pointer left the control.
        QVERIFY(!slider.isDragging());
    }

    // The rows run on a 200-pixel-wide slider and fit a linear map of x across that width: 14 of
    // 200 pixels over a span of 10 is 0.7, which rounds to 1; 100 of 200 pixels over 20 to 30
    // gives 25; points beyond either end clamp to min or max.
    void sliderPositionFromPoint_data()
    {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("expected");
        QTest::newRow("left end") << 0 << 100 << 0 << 0;
        QTest::newRow("rounds to nearest") << 0 << 10 << 14 << 1;
        QTest::newRow("offset range") << 20 << 30 << 100 << 25;
        QTest::newRow("right end") << 0 << 179 << 200 << 179;
        QTest::newRow("left of the channel") << 5 << 100 << -40 << 5;
        QTest::newRow("far right") << 0 << 100 << 1000000 << 100;
    }

    void sliderPositionFromPoint()
    {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(int, x);
        QFETCH(int, expected);
        // positionFromPoint depends only on the size and the range, so the slider is never shown.
        CNiceSliderCtrl s;
        s.resize(200, 4);
        s.setRange(min, max);
        QCOMPARE(s.positionFromPoint(QPoint(x, 2)), expected);
    }

    void sliderPaintsBandsAndFill()
    {
        CNiceSliderCtrl s;
        s.resize(100, 20);
        s.setRange(0, 100);
        s.setValue(50);
        QImage img = s.grab().toImage();
        // No fill while the fill maximum is 0: five bands, darkest on top.
        QCOMPARE(rgb(img, 10, 0), qRgb(55, 60, 75));
        QCOMPARE(rgb(img, 10, 19), qRgb(128, 141, 176));
        QCOMPARE(rgb(img, 10, 10), qRgb(92, 101, 126));
        // A value of 50 out of a fill maximum of 200 fills a quarter of the 100-pixel width, 25
        // pixels, so x = 24 is filled and x = 26 shows the unfilled middle band.
        s.setFillMaximum(200); // half of it filled: a quarter of the width
        img = s.grab().toImage();
        QCOMPARE(rgb(img, 10, 0), qRgb(181, 242, 0));
        QCOMPARE(rgb(img, 10, 10), qRgb(173, 231, 0));
        QCOMPARE(rgb(img, 10, 19), qRgb(181, 242, 0));
        QCOMPARE(rgb(img, 24, 10), qRgb(173, 231, 0));
        QCOMPARE(rgb(img, 26, 10), qRgb(92, 101, 126));
    }

    void listColoursKeptApartFromReferences()
    {
        CColorListBox list;
        list.resize(300, 120);
        for (int i = 0; i < 3; ++i) {
            // addString returns the new entry's index, here 0, 1 and 2 in turn, and the references
            // set on them are 7, 8 and 9.
            QCOMPARE(list.addString(QStringLiteral("CLIP_%1.MOV").arg(i)), i);
            list.setItemReference(i, 7 + i);
        }
        const QRgb red = qRgb(255, 0, 0);
        list.setItemColor(1, red);
        QCOMPARE(list.itemColor(1), red);
        // An unmarked entry reads colour 0, and marking entry 1 red leaves its reference 8
        // unchanged.
        QCOMPARE(list.itemColor(0), QRgb(0));
        QCOMPARE(list.itemReference(1), qint64(8)); // marking keeps the path reference

        // Marked and enabled, the entry draws red text; marked and selected, the red becomes the
        // background and the text is cyan.
        auto c = list.entryColors(1, false, true);
        QCOMPARE(c.text, QColor(red));
        c = list.entryColors(1, true, true); // selected: red background, cyan text
        QCOMPARE(c.background, QColor(red));
        QCOMPARE(c.text, QColor(0, 255, 255));
        // A disabled entry takes the palette's disabled text colour even though it is marked red,
        // and an unmarked enabled entry takes the plain palette text colour.
        c = list.entryColors(1, false, false);
        QCOMPARE(c.text, list.palette().color(QPalette::Disabled, QPalette::Text));
        c = list.entryColors(0, false, true);
        QCOMPARE(c.text, list.palette().color(QPalette::Text));

        // The entry really is drawn red.
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        const QRect r = list.visualItemRect(list.item(1));
        const QImage shot = list.viewport()->grab(r).toImage();
        // Any strongly red pixel in the entry's rectangle counts, so the loose thresholds tolerate
        // antialiased glyph edges.
        bool redInk = false;
        for (int y = 0; y < shot.height() && !redInk; ++y)
            for (int x = 0; x < shot.width() && !redInk; ++x) {
                const QRgb p = shot.pixel(x, y);
                redInk = qRed(p) > 180 && qGreen(p) < 90 && qBlue(p) < 90;
            }
        QVERIFY(redInk);

        // clearColors resets every colour to 0 but keeps the references 7, 8 and 9.
        list.clearColors();
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(list.itemColor(i), QRgb(0));
            QCOMPARE(list.itemReference(i), qint64(7 + i));
        }
        // Entries that do not exist.
        list.setItemColor(9, red);
        QCOMPARE(list.itemColor(9), QRgb(0));
        QCOMPARE(list.itemReference(-1), qint64(0));
    }

    void fontMapping()
    {
        // Known faces map to a replacement family, and an unknown face name is returned unchanged.
        QCOMPARE(COptmizeFont::mapFace(QStringLiteral("Times New Roman")),
                 QStringLiteral("Liberation Serif"));
        QCOMPARE(COptmizeFont::mapFace(QStringLiteral("Arial")), QStringLiteral("Liberation Sans"));
        QCOMPARE(COptmizeFont::mapFace(QStringLiteral("Some Face")), QStringLiteral("Some Face"));

        COptmizeFont f;
        // A default-constructed font starts as MS Sans Serif with height 10.
        QCOMPARE(f.faceName(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(f.height(), 10);
        f.setFont(QStringLiteral("Times New Roman"), 12);
        // QFontInfo reports the family that was actually resolved, so this passes only when the
        // mapped family is really available.
        QCOMPARE(QFontInfo(f.font()).family(), QStringLiteral("Liberation Serif"));
        const int h = QFontMetrics(f.font()).height();
        // Rendered pixel height varies with the font, so any height from 10 to 12 is accepted and
        // the measured value is printed on failure.
        QVERIFY2(h <= 12 && h >= 10, qPrintable(QString::number(h)));
        QCOMPARE(f.font().weight(), QFont::Normal);
    }

    // On a 1000 x 600 owner, an edge band is five pixels wide, since x = 4 hits the left edge
    // while x = 5 is already inside; the corner points lie up to nine pixels from a corner. Grips
    // are 0 to 7 and -1 means no grip; opposite corners share a cursor code, as do left and right,
    // and top and bottom, while 0 means inside.
    void resizeFrameParts_data()
    {
        QTest::addColumn<QPoint>("point");
        QTest::addColumn<int>("grip");
        QTest::addColumn<int>("cursor");
        QTest::newRow("bottom-right corner") << QPoint(995, 595) << 0 << 3;
        QTest::newRow("bottom-left corner") << QPoint(3, 592) << 1 << 4;
        QTest::newRow("top-left corner") << QPoint(9, 0) << 2 << 3;
        QTest::newRow("top-right corner") << QPoint(992, 9) << 3 << 4;
        QTest::newRow("right edge") << QPoint(996, 300) << 4 << 5;
        QTest::newRow("bottom edge") << QPoint(500, 597) << 5 << 6;
        QTest::newRow("left edge") << QPoint(4, 300) << 6 << 5;
        QTest::newRow("top edge") << QPoint(500, 4) << 7 << 6;
        QTest::newRow("inside") << QPoint(500, 300) << -1 << 0;
        QTest::newRow("just inside the edge") << QPoint(5, 300) << -1 << 0;
    }

    void resizeFrameParts()
    {
        QFETCH(QPoint, point);
        QFETCH(int, grip);
        QFETCH(int, cursor);
        const QSize owner(1000, 600);
        // Both functions take only a point and the owner size, so no window is needed.
        QCOMPARE(CResizeWnd::gripAt(point, owner), grip);
        QCOMPARE(CResizeWnd::hitTest(point, owner), cursor);
    }

    // In the bottom-right outwards row the pointer at (1400, 800) becomes the new corner, giving
    // 1300 x 750. Inwards rows clamp to 995 x 559 while keeping the opposite side: dragging left
    // to 900 keeps the right side at 1300, so left becomes 1300 - 995 = 305; dragging top to 700
    // keeps the bottom at 750, so top becomes 750 - 559 = 191.
    void resizeFrameDragRect_data()
    {
        QTest::addColumn<int>("grip");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("expected");
        // Owner at (100, 50), 1200 x 700; minimum 995 x 559.
        QTest::newRow("bottom-right outwards") << 0 << QPoint(1400, 800) << QRect(100, 50, 1300, 750);
        QTest::newRow("bottom-right inwards stops") << 0 << QPoint(600, 300) << QRect(100, 50, 995, 559);
        QTest::newRow("left past minimum keeps right") << 6 << QPoint(900, 300) << QRect(305, 50, 995, 700);
        QTest::newRow("top past minimum keeps bottom") << 7 << QPoint(0, 700) << QRect(100, 191, 1200, 559);
        QTest::newRow("top-left inwards") << 2 << QPoint(1000, 600) << QRect(305, 191, 995, 559);
        QTest::newRow("top-right") << 3 << QPoint(1350, 0) << QRect(100, 0, 1250, 750);
        QTest::newRow("bottom-left") << 1 << QPoint(50, 760) << QRect(50, 50, 1250, 710);
    }

    void resizeFrameDragRect()
    {
        QFETCH(int, grip);
        QFETCH(QPoint, to);
        QFETCH(QRect, expected);
        QCOMPARE(CResizeWnd::dragRect(QRect(100, 50, 1200, 700), grip, to, QSize(995, 559)), expected);
    }

    void resizeFrameOnAWindow()
    {
        // A frameless owner leaves any resizing to the frame, with one button well inside and one
        // flush with its left edge.
        QWidget owner(nullptr, Qt::FramelessWindowHint);
        owner.setGeometry(60, 40, 1100, 650);
        QPushButton inner(QStringLiteral("inner"), &owner);
        inner.setGeometry(100, 100, 80, 30);
        QPushButton atEdge(QStringLiteral("edge"), &owner);
        atEdge.setGeometry(0, 200, 60, 30);
        owner.show();
        QVERIFY(QTest::qWaitForWindowExposed(&owner));
        const QRect start = owner.geometry();

        CResizeWnd frame;
        // create refuses a null owner and succeeds only once an owner is given.
        QVERIFY(!frame.create(nullptr));
        QVERIFY(frame.create(&owner));
        frame.setMinSize(995, 559);

        // Clicks inside the frame reach the owner's controls; a press in the
        // frame band belongs to the frame, even over a control.
        QSignalSpy innerClicks(&inner, &QPushButton::clicked), edgeClicks(&atEdge, &QPushButton::clicked);
        QTest::mouseClick(&inner, Qt::LeftButton, {}, QPoint(40, 15));
        QCOMPARE(innerClicks.count(), 1);
        // x = 2 inside atEdge is also x = 2 of the owner, inside the frame band, so the frame
        // takes the press: the button emits no click and, with no movement, the owner's geometry
        // is unchanged.
        QTest::mouseClick(&atEdge, Qt::LeftButton, {}, QPoint(2, 15));
        QCOMPARE(edgeClicks.count(), 0);
        QCOMPARE(owner.geometry(), start);

        // Dragging the bottom-right corner inwards stops at the minimum.
        const QPoint corner = owner.mapToGlobal(QPoint(owner.width() - 2, owner.height() - 2));
        QTest::mousePress(&owner, Qt::LeftButton, {}, owner.mapFromGlobal(corner));
        QVERIFY(frame.isDragging());
        // A corner at 700 x 350 would be below the minimum, so the owner clamps to 995 x 559 and
        // its top-left corner stays put.
        QTest::mouseMove(&owner, owner.mapFromGlobal(corner - QPoint(400, 300)));
        QTRY_COMPARE(owner.size(), QSize(995, 559));
        QCOMPARE(owner.pos(), start.topLeft());
        QTest::mouseRelease(&owner, Qt::LeftButton, {}, owner.mapFromGlobal(corner - QPoint(400, 300)));
        QVERIFY(!frame.isDragging());

        // Dragging the left edge outwards, then past the minimum: the right side stays.
        const int right = owner.geometry().right();
        const QPoint left = owner.mapToGlobal(QPoint(1, 200));
        QTest::mousePress(&owner, Qt::LeftButton, {}, owner.mapFromGlobal(left));
        QTest::mouseMove(&owner, owner.mapFromGlobal(left - QPoint(30, 0)));
        // The press was one pixel inside the left edge, and the edge is set to the pointer itself:
        // moving 30 left puts it 29 left of the old edge, so the width grows by 29.
        QTRY_COMPARE(owner.width(), 995 + 29); // the edge follows the pointer
        QTest::mouseMove(&owner, owner.mapFromGlobal(left + QPoint(300, 0)));
        // 300 pixels right of the press would be below the minimum width, so the width clamps to
        // 995 with the right side fixed.
        QTRY_COMPARE(owner.width(), 995);
        QCOMPARE(owner.geometry().right(), right);
        QTest::mouseRelease(&owner, Qt::LeftButton, {}, owner.mapFromGlobal(left + QPoint(300, 0)));

        // Over the frame the sizing arrow shows; inside, the owner's own cursor.
        QTest::mouseMove(&owner, QPoint(owner.width() - 2, owner.height() - 2));
        // (pointer moves reach the window through the X server: wait for them)
        auto shape = [] {
            // With no override cursor set, the lambda reports an arrow.
            return QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
        };
        // The corner shows the diagonal sizing cursor, the right edge the horizontal one, and
        // inside the override is removed entirely.
        QTRY_COMPARE(shape(), Qt::SizeFDiagCursor);
        QTest::mouseMove(&owner, QPoint(owner.width() - 2, 300));
        QTRY_COMPARE(shape(), Qt::SizeHorCursor);
        QTest::mouseMove(&owner, QPoint(300, 300));
        QTRY_VERIFY(!QApplication::overrideCursor());

        // A maximised owner cannot be resized through the frame.
        bool maximized = true;
        // The probe is consulted instead of the owner's real window state, so returning true makes
        // the frame treat the owner as maximised.
        frame.setMaximizedProbe([&] { return maximized; });
        const QRect before = owner.geometry();
        const QPoint br(owner.width() - 2, owner.height() - 2);
        // A press on the corner of a maximised owner starts no drag, so the following move and
        // release leave the geometry unchanged and set no sizing cursor.
        QTest::mousePress(&owner, Qt::LeftButton, {}, br);
        QVERIFY(!frame.isDragging());
        QTest::mouseMove(&owner, br + QPoint(50, 50));
        QTest::mouseRelease(&owner, Qt::LeftButton, {}, br + QPoint(50, 50));
        QCOMPARE(owner.geometry(), before);
        QVERIFY(!QApplication::overrideCursor());
    }
};

// QTEST_MAIN supplies main, creates the application object and runs every private slot in turn.
QTEST_MAIN(ControlsTest)
#include "ControlsTest.moc"
