// Draws the artwork of the editor page, the job page and the dialogs, in the
// look of the skin "17rd" (blues #0076D2, #498FC4, #91E1FE on white), into
// <images>/Video/ and <images>/Common/, and the application's icon into
// <images>/Icons/hicolor/ as an icon theme lays it out (48, 128 and 256 px
// pictures and a scalable SVG drawn by the same code).
// Usage: varnek-artwork-gen <images folder>.
// Exits with 1 when a folder or file cannot be written.

#include <QDir>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSvgGenerator>
#include <cstdio>
#include <functional>

#include "common/PageColors.h"

namespace {

// Geometry the pages rely on.
constexpr int kMarkerW = 10, kMarkerH = 25;
constexpr int kSlipSize = 20;
constexpr int kTrackH = 2;
constexpr int kIconSize = 25;
constexpr int kBarW = 707, kBarH = 90;
constexpr int kDialogW = 427, kDialogH = 180;
constexpr int kDialogHeaderH = 48;
constexpr int kDialogInset = 2;  // the dialogs place the picture at (-2, -2)
// The bottom of the header's gradient: the palest tint of the skin's blue on
// which the page blue still reads at 4.5:1.
const QColor kDialogHeaderTint(0xFB, 0xFD, 0xFF);
constexpr int kSplitW = 230, kSplitH = 3;
// The time editor: fields start 5 px in, four fields (16, 16, 16, 22 px)
// with three ":" labels between them, then the 19 px spin buttons.
constexpr int kEditorFieldsLeft = 5, kEditorFieldsW = 16 * 3 + 22, kSpinW = 19;
constexpr int kEditorH = 20;

using Painter = std::function<void(QPainter&, const QSize&)>;

// Runs one drawing function on a fresh picture. Antialiasing is on when the function starts, and
// those that need hard pixel edges turn it off themselves. Pixels the function leaves alone stay
// transparent, which gives the round shapes their clear corners.
QImage Draw(QSize size, const Painter& paint) {
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it must be cleared before anything is blended onto
    // it.
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p, size);
    return img;
}

void Marker(QPainter& p, const QSize& s, const QColor& body) {
    QLinearGradient g(0, 0, s.width(), 0);
    g.setColorAt(0, body.lighter(125));
    g.setColorAt(1, body);
    p.setPen(QPen(body.darker(130), 1));
    p.setBrush(g);
    // A one-pixel pen is centred on its path, so the half-pixel inset makes the outline fill whole
    // pixels: at width 10 the path runs from 0.5 to 9.5 and the stroke covers 0 to 10.
    p.drawRoundedRect(QRectF(0.5, 0.5, s.width() - 1, s.height() - 1), 3, 3);
    p.setPen(QPen(Qt::white, 1));
    // At width 10 the centre is 5.0, on the boundary between two pixels, so the antialiased line
    // spreads evenly over columns 4 and 5.
    const qreal cx = s.width() / 2.0;
    p.drawLine(QPointF(cx, 5), QPointF(cx, s.height() - 5));
}

void Slider(QPainter& p, const QSize& s, const QColor& body) {
    const QRectF r(1, 1, s.width() - 2, s.height() - 2);
    QRadialGradient g(r.center(), r.width() / 2);
    g.setColorAt(0, body.lighter(140));
    g.setColorAt(1, body);
    p.setPen(QPen(Qt::white, 2));
    p.setBrush(g);
    // The two-pixel pen needs a further inset of one. In a 20-pixel picture the ellipse runs from
    // 2 to 18 and its ring covers 1 to 19, which leaves a clear pixel all round.
    p.drawEllipse(r.adjusted(1, 1, -1, -1));
    // With the ring's pen still set, the centre dot would be stroked too and grow from 5 to 7
    // pixels across.
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(r.center(), 2.5, 2.5);
}

void AddIcon(QPainter& p, const QSize& s, const QColor& body) {
    const QRectF r(1.5, 1.5, s.width() - 3, s.height() - 3);
    QLinearGradient g(0, 0, 0, s.height());
    g.setColorAt(0, body.lighter(130));
    g.setColorAt(1, body);
    p.setPen(QPen(body.darker(125), 1));
    p.setBrush(g);
    p.drawEllipse(r);
    p.setPen(QPen(Qt::white, 3, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = r.center();
    // The arms have fixed lengths and do not follow the picture's size. At 25 pixels the centre is
    // 12.5, so they run from 6.5 to 18.5, and the round caps of the 3-pixel pen extend them to 5
    // and 20, inside the disc.
    p.drawLine(QPointF(c.x() - 6, c.y()), QPointF(c.x() + 6, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - 6), QPointF(c.x(), c.y() + 6));
}

// Paints the colours from the top down, one pixel row each, across the full width. The picture's
// height is not consulted, so the caller must match it to the number of colours.
void Rows(QPainter& p, const QSize& s, std::initializer_list<QColor> rows) {
    p.setRenderHint(QPainter::Antialiasing, false);
    int y = 0;
    for (const QColor& c : rows) p.fillRect(0, y++, s.width(), 1, c);
}

void ControlBar(QPainter& p, const QSize& s) {
    p.setRenderHint(QPainter::Antialiasing, false);
    QLinearGradient g(0, 0, 0, s.height());
    g.setColorAt(0, kPagePaleBlue);
    g.setColorAt(1, kPageLightBlue.lighter(112));
    p.fillRect(QRect(QPoint(0, 0), s), g);
    p.setPen(kPageMidBlue);
    // With a one-pixel pen drawRect reaches one pixel beyond the width and height it is given,
    // hence the minus one: on the 707 by 90 bar the border falls on column 706 and row 89.
    p.drawRect(0, 0, s.width() - 1, s.height() - 1);
    // A half-transparent white line just under the top border lets the gradient show through. It
    // starts and ends one pixel in, so the side borders keep their colour.
    p.setPen(QColor(255, 255, 255, 160));
    p.drawLine(1, 1, s.width() - 2, 1);
}

void TimeEditorBack(QPainter& p, const QSize& s) {
    p.setPen(QPen(kPageMidBlue, 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(0.5, 0.5, s.width() - 1, s.height() - 1), 3, 3);
}

// The dialogs' background: a light header, where the dialogs put their
// titles in the page blue, over a white body. The header stays white enough
// for that blue to keep a contrast of 4.5:1 (WCAG AA for normal text), and
// two rules in the skin's blues set it off from the body. The dialogs show
// the picture from (kDialogInset, kDialogInset) on, so the frame that sets
// them off from the white pages behind them is drawn there.
void DialogBack(QPainter& p, const QSize& s) {
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRect(QPoint(0, 0), s), Qt::white);
    QLinearGradient band(0, 0, 0, kDialogHeaderH);
    band.setColorAt(0, Qt::white);
    band.setColorAt(1, kDialogHeaderTint);
    p.fillRect(0, 0, s.width(), kDialogHeaderH, band);
    p.fillRect(0, kDialogHeaderH, s.width(), 2, kPageMidBlue);
    p.fillRect(0, kDialogHeaderH + 2, s.width(), 1, kPageLightBlue);
    const QRect shown(kDialogInset, kDialogInset, s.width() - 2 * kDialogInset,
                      s.height() - 2 * kDialogInset);
    p.setPen(QPen(kPageMidBlue, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRect(shown.adjusted(1, 1, -1, -1));
}

// Width of the time editor's background: its fields and separators in the
// page's font, the spin buttons, and a pixel on either side.
int TimeEditorWidth() {
    // Font metrics need a running QGuiApplication. Where this font is not installed Qt picks a
    // substitute, so the width can differ between machines.
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(11);
    const int separator = QFontMetrics(f).horizontalAdvance(QLatin1Char(':'));
    // With a colon 3 pixels wide this gives 5 + 70 + 9 + 19 + 2 = 105.
    return kEditorFieldsLeft + kEditorFieldsW + 3 * separator + kSpinW + 2;
}

// Writes one picture, replacing a file of the same name. The folder must exist already, because
// QImage::save does not create it. A failure is reported here with its path, so callers only need
// to combine the results.
bool Save(const QString& folder, const QString& name, const QImage& img) {
    const QString path = folder + QLatin1Char('/') + name;
    if (img.save(path, "PNG")) return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// The application's icon in a 256-unit square: a blue tile with a waveform
// whose selected range, between two markers, is lit.
constexpr qreal kAppIconUnits = 256;

// Works in 256 units whatever the target size; at 48 pixels the scale is 0.1875. The painter is
// left scaled, so each call needs a fresh one.
void AppIcon(QPainter& p, const QSize& s) {
    p.scale(s.width() / kAppIconUnits, s.height() / kAppIconUnits);
    const QRectF tile(12, 12, 232, 232);
    QLinearGradient g(0, tile.top(), 0, tile.bottom());
    g.setColorAt(0, kPageBlue.lighter(118));
    g.setColorAt(1, kPageDarkBlue);
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(tile, 48, 48);

    constexpr qreal kRangeLeft = 79, kRangeRight = 177, kMid = 128;  // markers between bars
    p.setBrush(QColor(kPageLightBlue.red(), kPageLightBlue.green(), kPageLightBlue.blue(), 80));
    p.drawRect(QRectF(kRangeLeft, 52, kRangeRight - kRangeLeft, 152));

    // Half-heights of the waveform's bars, left to right.
    constexpr qreal kBars[] = {14, 30, 22, 46, 34, 62, 50, 70, 40, 56, 26, 38, 18};
    // Six steps lie on either side of the middle, so the bars' centres run from 44 to 212.
    // Changing the number of bars means changing this 6 and the loop's 13 as well.
    constexpr qreal kStep = 14, kFirst = kMid - kStep * 6;
    for (int i = 0; i < 13; ++i) {
        const qreal x = kFirst + kStep * i;
        // The range's edges, 79 and 177, fall midway between bars, so no bar is cut by a marker.
        // The bars from 86 to 170 are lit, seven in all.
        const bool lit = x > kRangeLeft && x < kRangeRight;
        p.setPen(QPen(lit ? QColor(Qt::white) : QColor(255, 255, 255, 150), 8, Qt::SolidLine,
                      Qt::RoundCap));
        p.drawLine(QPointF(x, kMid - kBars[i]), QPointF(x, kMid + kBars[i]));
    }

    for (const qreal x : {kRangeLeft, kRangeRight}) {
        // Set again on every pass, because drawing the marker's head below turns the pen off.
        p.setPen(QPen(kPageLightBlue, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(x, 60), QPointF(x, 196));
        p.setPen(Qt::NoPen);
        p.setBrush(kPageLightBlue);
        p.drawRoundedRect(QRectF(x - 9, 44, 18, 22), 5, 5);
    }
}

bool SaveAppIcons(const QString& hicolor) {
    bool ok = true;
    for (const int px : {48, 128, 256}) {
        const QString folder = hicolor + QStringLiteral("/%1x%1/apps").arg(px);
        // The folder is made first and Save is skipped if that fails. The &= does not stop the
        // loop, so the other sizes are still tried.
        ok &= QDir().mkpath(folder) &&
              Save(folder, QStringLiteral("varnek.png"), Draw({px, px}, AppIcon));
    }
    const QString scalable = hicolor + QStringLiteral("/scalable/apps");
    if (!QDir().mkpath(scalable)) return false;
    QSvgGenerator svg;
    svg.setFileName(scalable + QStringLiteral("/varnek.svg"));
    // Size and view box both equal the icon's 256 units, so AppIcon scales by 1 and its
    // coordinates go into the SVG unchanged.
    svg.setSize(QSize(256, 256));
    svg.setViewBox(QRect(0, 0, 256, 256));
    svg.setTitle(QStringLiteral("Varnek"));
    QPainter painter;
    if (!painter.begin(&svg)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(svg.fileName()));
        return false;
    }
    // This painter does not come from Draw, so antialiasing has to be asked for here.
    painter.setRenderHint(QPainter::Antialiasing);
    AppIcon(painter, QSize(256, 256));
    return painter.end() && ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before TimeEditorWidth measures text. It also takes Qt's own options out of argc
    // and argv, so the count below sees just what is left.
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <images folder>\n", argv[0]);
        return 1;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString video = root + QStringLiteral("/Video");
    const QString common = root + QStringLiteral("/Common");
    if (!QDir().mkpath(video) || !QDir().mkpath(common)) {
        std::fprintf(stderr, "cannot create the folders under %s\n", argv[1]);
        return 1;
    }
    const QSize marker(kMarkerW, kMarkerH), slip(kSlipSize, kSlipSize), icon(kIconSize, kIconSize);
    // Binds a colour to a three-argument drawing function so that it fits Painter. Function and
    // colour are captured by value, so the result does not depend on the lambda's arguments
    // staying alive.
    auto with = [](auto fn, QColor c) {
        return [fn, c](QPainter& p, const QSize& s) { fn(p, s, c); };
    };

    bool ok = true;
    // The right side of &= is always evaluated, so one failed picture does not stop the others.
    // Each failure prints its own line and the exit code is decided at the end.
    ok &= Save(video, QStringLiteral("Cut_PlayerCtrl_Background.png"),
               Draw({kBarW, kBarH}, ControlBar));
    ok &= Save(video, QStringLiteral("btnSlip_Normal.png"), Draw(slip, with(Slider, kPageBlue)));
    ok &= Save(video, QStringLiteral("btnSlip_On.png"), Draw(slip, with(Slider, kPageMidBlue)));
    ok &= Save(video, QStringLiteral("btnSlip_Down.png"), Draw(slip, with(Slider, kPageDarkBlue)));
    ok &= Save(video, QStringLiteral("TrackBar_Bottom.png"),
               Draw({230, kTrackH}, [](QPainter& p, const QSize& s) {
                   Rows(p, s, {kPageDisabledGrey, kPageMidBlue});
               }));
    ok &= Save(video, QStringLiteral("TrackBar_Top.png"),
               Draw({70, kTrackH}, [](QPainter& p, const QSize& s) {
                   Rows(p, s, {kPageBlue, kPageDarkBlue});
               }));
    ok &=
        Save(video, QStringLiteral("Cut_btnCut_Normal.png"), Draw(marker, with(Marker, kPageBlue)));
    ok &=
        Save(video, QStringLiteral("Cut_btnCut_On.png"), Draw(marker, with(Marker, kPageMidBlue)));
    ok &= Save(video, QStringLiteral("Cut_btnCut_Down.png"),
               Draw(marker, with(Marker, kPageDarkBlue)));
    ok &= Save(video, QStringLiteral("Cut_DateTime_Bottom.png"),
               Draw({TimeEditorWidth(), kEditorH}, TimeEditorBack));

    ok &= Save(common, QStringLiteral("imgSplit_Common.png"),
               Draw({kSplitW, kSplitH}, [](QPainter& p, const QSize& s) {
                   Rows(p, s, {kPageLightBlue, kPageMidBlue, kPageLightBlue});
               }));
    ok &= Save(common, QStringLiteral("SmallIcon_Add_Normal.png"),
               Draw(icon, with(AddIcon, kPageBlue)));
    ok &= Save(common, QStringLiteral("SmallIcon_Add_On.png"),
               Draw(icon, with(AddIcon, kPageMidBlue)));
    ok &= Save(common, QStringLiteral("SmallIcon_Add_Down.png"),
               Draw(icon, with(AddIcon, kPageDarkBlue)));
    ok &= Save(common, QStringLiteral("SmallIcon_Add_Disable.png"),
               Draw(icon, with(AddIcon, kPageDisabledGrey)));
    ok &= Save(common, QStringLiteral("LoadFile.png"), Draw({kDialogW, kDialogH}, DialogBack));
    ok &= SaveAppIcons(root + QStringLiteral("/Icons/hicolor"));
    return ok ? 0 : 1;
}
